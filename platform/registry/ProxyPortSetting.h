#pragma once
// The port of the capture service's proxy: the service listens on it, and
// the desktop program's own requests are sent to it to be captured.

#include <cstdint>

namespace corvane {

inline constexpr char kProxySettingsKey[] = "SOFTWARE\\Quorbit\\Corvane\\Settings";
inline constexpr char kProxyPortValue[] = "ProxyPort";
inline constexpr uint16_t kDefaultProxyPort = 8866;

// The user's "ProxyPort" setting, else the machine's, else the default; a
// value outside 1 to 65535 counts as absent.
uint16_t ReadProxyPortSetting();

}  // namespace corvane
