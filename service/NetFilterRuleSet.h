#pragma once
// The kit's rule list in its two forms (desktop program running or not) and
// the program-name lists the engine commands use.

#include <span>
#include <string_view>

#include "platform/capturekit/driver/KitRule.h"

namespace corvane {

// Browsers whose connections command 2 resets, compared ignoring ASCII case.
// The Windows image names stay as data; the Linux executable names follow.
std::span<const std::string_view> BrowserProcessNames();
bool IsBrowserProcessName(std::string_view processFileName);

// VPN and tunnel clients whose traffic is never captured, in rule order.
std::span<const std::string_view> TunnelProcessNames();

// Only a workstation keeps its IPv6 loopback out of the capture; this system
// has no server edition.
bool IsServerOs();

// 1. all TCP: filter + report (18) when running, report only (528) otherwise;
// 2. running: UDP to ports 80 and 443 blocked (no QUIC around the proxy);
// 3. per tunnel program: a TCP and a UDP allow rule;
// 4. not a server: TCP from local ::1 allowed.
kit::KitRuleList BuildNetFilterRuleSet(bool uiRunning, bool serverOs);

}  // namespace corvane
