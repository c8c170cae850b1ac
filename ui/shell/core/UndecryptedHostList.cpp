#include "ui/shell/core/UndecryptedHostList.h"

#include <algorithm>

#include "ui/model/TextUtil.h"
#include "ui/model/capture/CaptureSink.h"

namespace corvane {
namespace {

int32_t Since(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then); }

// A host the list keeps: a name or an address literal (IPv4, or IPv6 bare or
// in brackets), but not one that still carries a port.
bool IsReportedHost(const std::string& host) {
    if (host.empty()) return false;
    if (host.front() == '[') return host.size() > 2 && host.back() == ']' && host.find(']') == host.size() - 1;
    // One colon is a name or IPv4 address with its port; IPv6 has two or more.
    return std::count(host.begin(), host.end(), ':') != 1;
}

}  // namespace

bool UndecryptedHostList::AddUndecryptedHost(const std::string& application, const std::string& host, uint32_t tick,
                                             const UndecryptedCause& cause) {
    if (!IsReportedHost(host)) return false;
    const std::string normalized = NormalizeHostName(host);
    const std::string lowerApplication = modeltext::Lower(application);
    for (UndecryptedHostEntry& entry : entries_) {
        if (entry.normalizedHost == normalized && entry.lowerApplication == lowerApplication) {
            entry.lastSeen = tick;
            entry.cause = cause;
            return true;
        }
    }
    if (entries_.size() >= kMaxUndecryptedHosts) entries_.erase(entries_.begin());
    entries_.push_back(UndecryptedHostEntry{application, host, normalized, lowerApplication, tick, tick, cause});
    return true;
}

void UndecryptedHostList::NoteDecryptedHost(const std::string& normalizedHost, uint32_t tick) {
    if (normalizedHost.empty()) return;
    auto found = decrypted_.find(normalizedHost);
    if (found == decrypted_.end() && decrypted_.size() >= kMaxUndecryptedHosts) {
        auto oldest = std::min_element(decrypted_.begin(), decrypted_.end(), [tick](const auto& a, const auto& b) {
            return Since(tick, a.second) > Since(tick, b.second);
        });
        decrypted_.erase(oldest);
    }
    decrypted_[normalizedHost] = tick;
}

bool UndecryptedHostList::IsUndecrypted(const UndecryptedHostEntry& entry, uint32_t now) const {
    if (Since(now, entry.firstSeen) < static_cast<int32_t>(kUndecryptedQualifyMs)) return false;
    auto found = decrypted_.find(entry.normalizedHost);
    if (found == decrypted_.end()) return true;
    return Since(found->second, entry.lastSeen) < 0;
}

std::vector<UndecryptedHostSample> UndecryptedHostList::Snapshot(uint32_t now) const {
    std::vector<UndecryptedHostSample> out;
    out.reserve(entries_.size());
    for (const UndecryptedHostEntry& entry : entries_)
        out.push_back(UndecryptedHostSample{entry.application, entry.host, IsUndecrypted(entry, now), entry.cause});
    return out;
}

void UndecryptedHostList::ForgetPassThroughs() {
    std::erase_if(entries_, [](const UndecryptedHostEntry& entry) { return IsPassThrough(entry.cause); });
}

void UndecryptedHostList::Clear() {
    entries_.clear();
    decrypted_.clear();
}

}  // namespace corvane
