#include "service/NetFilterRuleSet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace corvane {

namespace {

constexpr std::array<std::string_view, 40> kBrowserProcessNames = {
    "avastbrowser.exe", "avgbrowser.exe", "brave.exe", "browser.exe", "ccleanerbrowser.exe",
    "chrome.exe", "chromium.exe", "firefox.exe", "iexplore.exe", "librewolf.exe",
    "microsoftedge.exe", "msedge.exe", "msedgewebview2.exe", "opera.exe", "opera_gx.exe",
    "tor.exe", "vivaldi.exe", "waterfox.exe", "windsurf.exe", "yandexbrowser.exe",
    // Linux executables of the same browsers.
    "brave", "chrome", "chromium", "chromium-browser", "firefox", "firefox-esr", "firefox-bin", "librewolf",
    "msedge", "opera", "vivaldi-bin", "waterfox", "windsurf", "yandex_browser", "google-chrome",
    "brave-browser", "microsoft-edge", "vivaldi", "firefox.real", "yandex-browser",
};

constexpr std::array<std::string_view, 72> kTunnelProcessNames = {
    "openvpn.exe", "openvpn-gui.exe", "openvpnserv.exe", "openvpnserv2.exe", "OpenVPNConnect.exe",
    "agent_ovpnconnect.exe", "ovpnhelper_service.exe", "ovpnconnect.exe", "ovpnagent.exe", "wireguard.exe",
    "wg.exe", "vpnagent.exe", "vpnui.exe", "PanGPS.exe", "PanGPA.exe",
    "FortiClient.exe", "FortiSSLVPNdaemon.exe", "ZSATunnel.exe", "ZSAService.exe", "nsepa.exe",
    "vpnclient.exe", "nordvpn.exe", "nordvpn-service.exe", "ExpressVPN.exe", "expressvpnd.exe",
    "ProtonVPN.exe", "ProtonVPNService.exe", "Surfshark.exe", "SurfsharkService.exe", "mullvad-daemon.exe",
    "pia-client.exe", "pia-service.exe", "windscribe.exe", "WindscribeService.exe", "warp-svc.exe",
    "tailscaled.exe", "tailscale-ipn.exe", "zerotier-one_x64.exe", "AmneziaVPN.exe", "AmneziaVPN-service.exe",
    "xray.exe", "v2ray.exe", "sing-box.exe", "tun2socks.exe", "psiphon3.exe",
    "sslocal.exe",
    // Linux executables of the same clients.
    "openvpn", "openvpn3-service-client", "wireguard-go", "vpnagentd", "vpnui", "PanGPS", "PanGPA",
    "openfortivpn", "forticlient", "nordvpnd", "expressvpnd", "protonvpn", "mullvad-daemon",
    "pia-daemon", "windscribe", "warp-svc", "tailscaled", "zerotier-one", "AmneziaVPN", "xray",
    "v2ray", "sing-box", "tun2socks", "sslocal", "openconnect", "surfsharkd",
};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

kit::KitRule Rule(int32_t protocol, uint32_t flag) {
    kit::KitRule rule;
    rule.protocol = protocol;
    rule.direction = kit::kDirectionBoth;
    rule.filteringFlag = flag;
    return rule;
}

}  // namespace

std::span<const std::string_view> BrowserProcessNames() { return kBrowserProcessNames; }
std::span<const std::string_view> TunnelProcessNames() { return kTunnelProcessNames; }

bool IsBrowserProcessName(std::string_view processFileName) {
    return std::any_of(kBrowserProcessNames.begin(), kBrowserProcessNames.end(),
                       [&](std::string_view name) { return EqualsIgnoringAsciiCase(name, processFileName); });
}

bool IsServerOs() { return false; }

kit::KitRuleList BuildNetFilterRuleSet(bool uiRunning, bool serverOs) {
    kit::KitRuleList rules;
    rules.push_back(Rule(kit::kProtocolTcp, uiRunning ? kit::kFilterAndReport : kit::kReportOnly));
    if (uiRunning) {
        for (uint16_t port : {80, 443}) {
            kit::KitRule udp = Rule(kit::kProtocolUdp, kit::kFilterBlock);
            udp.remotePort = htons(port);
            rules.push_back(udp);
        }
    }
    for (std::string_view name : kTunnelProcessNames) {
        if (name.empty()) continue;
        for (int32_t protocol : {kit::kProtocolTcp, kit::kProtocolUdp}) {
            kit::KitRule allow = Rule(protocol, kit::kFilterAllow);
            allow.processName = std::string(name.substr(0, kit::kMaxProcessNameChars));
            rules.push_back(allow);
        }
    }
    if (!serverOs) {
        kit::KitRule loopback;
        loopback.protocol = kit::kProtocolTcp;
        loopback.addressFamily = kit::kFamilyIPv6;
        loopback.localIpAddress[15] = 1;
        loopback.filteringFlag = kit::kFilterAllow;
        rules.push_back(loopback);
    }
    return rules;
}

}  // namespace corvane
