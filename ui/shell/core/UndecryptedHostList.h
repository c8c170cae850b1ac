#pragma once
// Hosts whose HTTPS traffic the engine passed through without decrypting it,
// and hosts whose decrypted records did arrive. A host counts as undecrypted
// once it was reported at least 5 s ago and nothing decrypted of it came
// after its last report. Ticks are 32-bit milliseconds compared by signed
// difference, so a wrap of the tick count changes nothing.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ipc/IpcRecords.h"

namespace corvane {

inline constexpr uint32_t kUndecryptedQualifyMs = 5000;
// Both lists are bounded: past this many hosts the oldest report (or the
// oldest decrypted host) leaves first.
inline constexpr size_t kMaxUndecryptedHosts = 1024;

// A client refused the root and the engine passes it through for a while.
inline bool IsPassThrough(const UndecryptedCause& cause) {
    return cause.Kind == kUndecryptedClientRefused && cause.PassMs != 0;
}

struct UndecryptedHostEntry {
    std::string application;
    std::string host;
    std::string normalizedHost;
    std::string lowerApplication;
    uint32_t firstSeen = 0;
    uint32_t lastSeen = 0;
    UndecryptedCause cause;  // of the latest report
};

struct UndecryptedHostSample {
    std::string application;
    std::string host;
    bool qualifies = false;
    UndecryptedCause cause;
    bool operator==(const UndecryptedHostSample&) const = default;
};

class UndecryptedHostList {
public:
    // False for a report that names no host the list keeps: empty, or a name
    // or address that still carries a port. Address literals are kept: the
    // engine passes a client of an address through as it does one of a name.
    bool AddUndecryptedHost(const std::string& application, const std::string& host, uint32_t tick,
                            const UndecryptedCause& cause = {});
    // A decrypted HTTPS record of the (already normalized) host arrived.
    void NoteDecryptedHost(const std::string& normalizedHost, uint32_t tick);
    bool IsUndecrypted(const UndecryptedHostEntry& entry, uint32_t now) const;
    std::vector<UndecryptedHostSample> Snapshot(uint32_t now) const;
    // The engine's pass-throughs were ended: their hosts are news again only
    // when a client is passed through anew.
    void ForgetPassThroughs();
    void Clear();

    bool empty() const { return entries_.empty(); }
    const std::vector<UndecryptedHostEntry>& entries() const { return entries_; }
    size_t DecryptedHostCount() const { return decrypted_.size(); }

private:
    std::vector<UndecryptedHostEntry> entries_;
    std::map<std::string, uint32_t> decrypted_;
};

}  // namespace corvane
