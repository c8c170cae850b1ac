#pragma once
// The rules for keeping named composer requests: what one stored request may
// hold, and the merge that adds requests to a list without duplicates and
// under unique names. Used by the composer's save and by the import, so no
// toolkit here.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rules/RuleRecords.h"

namespace corvane {

struct SavedRequestLimits {
    uint32_t MaxCount = 10000;
    uint32_t MaxNameBytes = 128;
    uint32_t MaxUrlBytes = 16384;
    uint32_t MaxHeaderBytes = 1048576;
    uint32_t MaxContentBytes = 4096;
    // Bounds the bytes (name, method, URL, header, content, file) that one
    // merge adds, whatever the list held before.
    uint64_t MaxTotalBytes = 33554432;
};

// The composer's own limits for its Save button.
inline constexpr SavedRequestLimits kComposerSavedRequestLimits{};

// Outcome of one incoming request; the numbers are kept with imported plans.
enum class SavedRequestStatus : int {
    Added = 0,
    Duplicate = 1,
    EmptyName = 2,
    NameTooLong = 3,  // also: no unique name could be made
    UrlTooLong = 4,
    HeaderTooLong = 5,
    ContentTooLong = 6,
    FileNotEmpty = 7,
};

struct SavedRequestMerge {
    std::vector<SavedRequest> Merged;
    std::vector<std::pair<uint32_t, SavedRequestStatus>> Outcomes;  // input index, status
    uint32_t Added = 0;
    uint32_t Duplicates = 0;
    uint32_t Rejected = 0;
};

// Blanks, TABs, CRs and LFs dropped at both ends.
std::string TrimSavedRequestName(std::string_view name);

// The first failing check of the request with its name trimmed, or Added.
SavedRequestStatus CheckSavedRequestLimits(const SavedRequestLimits& limits, const SavedRequest& request);

// FNV-1a of method, URL, header, content and file, folded together; name and
// Enabled do not take part.
uint32_t SavedRequestFingerprint(const SavedRequest& request);

// The name with ASCII letters lower-cased: names that differ only so collide.
std::string SavedRequestNameKey(std::string_view name);

// The name itself when its key is free, else the name cut to fit followed by
// " (2)", " (3)" and so on. A cut never splits a UTF-8 character. False when
// no such name fits.
bool MakeUniqueName(const SavedRequestLimits& limits, const std::unordered_set<std::string>& keys,
                    const std::string& name, std::string& out);

// Adds the incoming requests after the existing ones. False (out unusable)
// when either list is longer than MaxCount, when the list would pass
// MaxCount, when the added bytes would pass MaxTotalBytes, or out of memory.
bool MergeSavedRequests(const SavedRequestLimits& limits, const std::vector<SavedRequest>& existing,
                        const std::vector<SavedRequest>& incoming, SavedRequestMerge& out);

}  // namespace corvane
