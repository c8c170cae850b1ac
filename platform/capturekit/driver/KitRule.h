#pragma once
// One entry of the kit's rule list: which connections the kit intercepts,
// reports, blocks or leaves alone. The engine builds the list; the driver
// translates it into its redirection table; the proxy consults it per
// connection. Numbers are the kit's own (protocol numbers, family 23 = IPv6).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::kit {

inline constexpr int32_t kProtocolTcp = 6;
inline constexpr int32_t kProtocolUdp = 17;

inline constexpr int32_t kDirectionIn = 1;
inline constexpr int32_t kDirectionOut = 2;
inline constexpr int32_t kDirectionBoth = 3;

inline constexpr int16_t kFamilyIPv4 = 2;
inline constexpr int16_t kFamilyIPv6 = 23;

// Filtering flags, as bits the connect request may read and rewrite.
inline constexpr uint32_t kFilterAllow = 0;               // pass untouched
inline constexpr uint32_t kFilterBlock = 1;               // refuse the traffic
inline constexpr uint32_t kFilterData = 2;                // run the data through the kit's filters
inline constexpr uint32_t kFilterIndicateConnect = 16;    // report the connect request to the engine
inline constexpr uint32_t kFilterNoData = 512;            // leave the data unfiltered
inline constexpr uint32_t kFilterAndReport = kFilterData | kFilterIndicateConnect;      // 18
inline constexpr uint32_t kReportOnly = kFilterNoData | kFilterIndicateConnect;         // 528

inline constexpr size_t kMaxProcessNameChars = 260;

struct KitRule {
    int32_t protocol = 0;         // 0 any, kProtocolTcp, kProtocolUdp
    int32_t direction = 0;        // 0 any, kDirectionIn/Out/Both
    uint16_t remotePort = 0;      // network byte order; 0 any
    int16_t addressFamily = 0;    // 0 any, kFamilyIPv4, kFamilyIPv6
    std::array<uint8_t, 16> localIpAddress{};  // all zero: any
    uint32_t filteringFlag = kFilterAllow;
    std::string processName;      // empty: any process; at most kMaxProcessNameChars

    bool operator==(const KitRule&) const = default;
};

using KitRuleList = std::vector<KitRule>;

}  // namespace corvane::kit
