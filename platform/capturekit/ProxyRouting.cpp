#include "platform/capturekit/ProxyRouting.h"

#include "platform/capturekit/PFHeader.h"
#include "platform/capturekit/h2ws/Http2Layer.h"

namespace corvane::kit {

using ProtocolFilters::StartsWithIgnoreCase;

bool SplitAuthority(std::string_view authority, uint16_t defaultPort, std::string& host, uint16_t& port) {
    port = defaultPort;
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portText = rest.substr(1);
        }
    } else {
        size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            portText = authority.substr(colon + 1);
        } else {
            host = authority;
        }
    }
    if (host.empty() || host.find_first_of(" /\\@\r\n\t") != std::string::npos) return false;
    if (!portText.empty()) {
        if (portText.size() > 5) return false;
        unsigned value = 0;
        for (char c : portText) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
    }
    return true;
}

bool SplitAbsoluteTarget(std::string_view target, std::string& authority, std::string& path) {
    if (!StartsWithIgnoreCase(target, "http://")) return false;
    target.remove_prefix(7);
    size_t slash = target.find_first_of("/?#");
    authority = target.substr(0, slash);
    path = slash == std::string_view::npos ? "/" : std::string(target.substr(slash));
    if (!path.empty() && path.front() != '/') path.insert(0, "/");
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);  // user info never goes upstream
    return !authority.empty();
}

bool PeekTarget(std::string_view bytes, std::string_view& target) {
    size_t eol = bytes.find_first_of("\r\n");
    // A CR as the last byte waits for the next one to tell.
    if (eol == std::string_view::npos || (bytes[eol] == '\r' && eol + 1 == bytes.size())) return false;
    std::string_view line = bytes.substr(0, eol);
    target = {};
    size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos) return true;
    size_t sp2 = line.find(' ', sp1 + 1);
    target = line.substr(sp1 + 1, sp2 == std::string_view::npos ? std::string_view::npos : sp2 - sp1 - 1);
    return true;
}

bool MaySettleAsHttp2Settings(std::string_view bytes) {
    if (bytes.size() > 64 * 1024) return false;
    const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() > 3 && at(3) != 4) return false;
    if (bytes.size() > 4 && at(4) != 0) return false;
    for (size_t i = 5; i < 9 && i < bytes.size(); ++i)
        if (at(i) != 0) return false;
    if (bytes.size() >= 3) {
        uint32_t length = (at(0) << 16) | (at(1) << 8) | at(2);
        if (length % 6 != 0 || length > 16384) return false;
    }
    return true;
}

TunnelProtocol ChooseTunnelProtocol(std::string_view fromClient, const TunnelFacts& facts) {
    // A ClientHello starts with a handshake record; a server that spoke first
    // does not wait for one, and a tunnel looked at once is not looked at again.
    bool looksLikeTls = !fromClient.empty() && static_cast<unsigned char>(fromClient.front()) == 0x16;
    if (looksLikeTls && !facts.serverSpoke && !facts.tlsDecided && facts.interceptTls) return TunnelProtocol::Tls;
    if (!looksLikeTls && facts.http2) {
        // HTTP/2 with prior knowledge starts with the connection preface.
        PrefaceMatch match = MatchHttp2Preface(fromClient);
        if (match == PrefaceMatch::NeedMore) return TunnelProtocol::Undecided;
        if (match == PrefaceMatch::Yes) return TunnelProtocol::Http2;
    }
    if (!looksLikeTls && facts.reportHttp && !facts.serverSpoke) return TunnelProtocol::Http1;
    return TunnelProtocol::Raw;
}

}  // namespace corvane::kit
