#include "ui/shell/core/UndecryptedHostList.h"

#include <algorithm>

#include "ui/model/TextUtil.h"
#include "ui/model/capture/CaptureSink.h"

namespace corvane {
namespace {

int32_t Since(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then); }

bool IsDottedIpv4Literal(const std::string& host) {
    return host.find('.') != std::string::npos &&
           std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace

bool UndecryptedHostList::AddUndecryptedHost(const std::string& application, const std::string& host, uint32_t tick,
                                             const UndecryptedCause& cause) {
    if (host.empty() || host.front() == '[' || host.find(':') != std::string::npos || IsDottedIpv4Literal(host))
        return false;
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

void UndecryptedHostList::Clear() {
    entries_.clear();
    decrypted_.clear();
}

}  // namespace corvane
