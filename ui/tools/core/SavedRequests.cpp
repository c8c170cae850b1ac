#include "ui/tools/core/SavedRequests.h"
#include "ui/model/TextUtil.h"

#include <cstdio>
#include <limits>
#include <new>
#include <unordered_map>

namespace corvane {

namespace {

uint32_t Fnv1a(std::string_view bytes) {
    uint32_t hash = 0x811C9DC5u;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

bool SameContent(const SavedRequest& a, const SavedRequest& b) {
    return a.Method == b.Method && a.Url == b.Url && a.Header == b.Header && a.Content == b.Content &&
           a.File == b.File;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string TrimSavedRequestName(std::string_view name) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    return std::string(name);
}

SavedRequestStatus CheckSavedRequestLimits(const SavedRequestLimits& limits, const SavedRequest& request) {
    const std::string name = TrimSavedRequestName(request.Name);
    if (name.empty()) return SavedRequestStatus::EmptyName;
    if (name.size() > limits.MaxNameBytes) return SavedRequestStatus::NameTooLong;
    if (request.Url.size() > limits.MaxUrlBytes) return SavedRequestStatus::UrlTooLong;
    if (request.Header.size() > limits.MaxHeaderBytes) return SavedRequestStatus::HeaderTooLong;
    if (request.Content.size() > limits.MaxContentBytes) return SavedRequestStatus::ContentTooLong;
    if (!request.File.empty()) return SavedRequestStatus::FileNotEmpty;
    return SavedRequestStatus::Added;
}

uint32_t SavedRequestFingerprint(const SavedRequest& request) {
    uint32_t r = 0;
    for (const std::string* part : {&request.Method, &request.Url, &request.Header, &request.Content, &request.File})
        r ^= Fnv1a(*part) + 0x9E3779B9u + (r << 6) + (r >> 2);
    return r;
}

std::string SavedRequestNameKey(std::string_view name) { return modeltext::Lower(name); }

bool MakeUniqueName(const SavedRequestLimits& limits, const std::unordered_set<std::string>& keys,
                    const std::string& name, std::string& out) {
    if (!keys.count(SavedRequestNameKey(name))) {
        out = name;
        return true;
    }
    for (uint64_t n = 2; n <= std::numeric_limits<uint32_t>::max(); ++n) {
        char suffix[24];
        const int length = std::snprintf(suffix, sizeof suffix, " (%u)", static_cast<unsigned>(n));
        if (length < 0 || static_cast<uint64_t>(length) >= limits.MaxNameBytes) return false;
        size_t keep = std::min<size_t>(name.size(), limits.MaxNameBytes - static_cast<size_t>(length));
        // A name cut inside a UTF-8 character would store a broken one.
        if (keep < name.size())
            while (keep > 0 && IsContinuationByte(name[keep])) --keep;
        std::string candidate = name.substr(0, keep) + suffix;
        if (!keys.count(SavedRequestNameKey(candidate))) {
            out = std::move(candidate);
            return true;
        }
    }
    return false;
}

bool MergeSavedRequests(const SavedRequestLimits& limits, const std::vector<SavedRequest>& existing,
                        const std::vector<SavedRequest>& incoming, SavedRequestMerge& out) {
    out = SavedRequestMerge{};
    if (limits.MaxCount < existing.size() || limits.MaxCount < incoming.size()) return false;
    try {
        SavedRequestMerge merge;
        merge.Merged = existing;
        std::unordered_set<std::string> keys;
        std::unordered_multimap<uint32_t, size_t> byFingerprint;
        for (size_t i = 0; i < merge.Merged.size(); ++i) {
            keys.insert(SavedRequestNameKey(merge.Merged[i].Name));
            byFingerprint.emplace(SavedRequestFingerprint(merge.Merged[i]), i);
        }
        uint64_t total = 0;
        for (size_t index = 0; index < incoming.size(); ++index) {
            const auto at = static_cast<uint32_t>(index);
            SavedRequest copy = incoming[index];
            copy.Name = TrimSavedRequestName(copy.Name);
            if (SavedRequestStatus status = CheckSavedRequestLimits(limits, copy); status != SavedRequestStatus::Added) {
                ++merge.Rejected;
                merge.Outcomes.emplace_back(at, status);
                continue;
            }
            const uint32_t fingerprint = SavedRequestFingerprint(copy);
            bool duplicate = false;
            for (auto [it, end] = byFingerprint.equal_range(fingerprint); it != end && !duplicate; ++it)
                duplicate = SameContent(merge.Merged[it->second], copy);
            if (duplicate) {
                ++merge.Duplicates;
                merge.Outcomes.emplace_back(at, SavedRequestStatus::Duplicate);
                continue;
            }
            std::string unique;
            if (!MakeUniqueName(limits, keys, copy.Name, unique)) {
                ++merge.Rejected;
                merge.Outcomes.emplace_back(at, SavedRequestStatus::NameTooLong);
                continue;
            }
            copy.Name = std::move(unique);
            total += copy.Name.size() + copy.Method.size() + copy.Url.size() + copy.Header.size() +
                     copy.Content.size() + copy.File.size();
            if (total > limits.MaxTotalBytes) return false;
            if (merge.Merged.size() >= limits.MaxCount) return false;
            keys.insert(SavedRequestNameKey(copy.Name));
            byFingerprint.emplace(fingerprint, merge.Merged.size());
            merge.Merged.push_back(std::move(copy));
            ++merge.Added;
            merge.Outcomes.emplace_back(at, SavedRequestStatus::Added);
        }
        out = std::move(merge);
        return true;
    } catch (const std::bad_alloc&) {
        out = SavedRequestMerge{};
        return false;
    }
}

}  // namespace corvane
