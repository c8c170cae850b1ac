#pragma once
// Live header edits of the HTTP modifier rules, applied to header texts as the
// capture kit carries them, and the auto responder's rule choice. The engine
// reads the object's streams into KitHeaderTexts, calls these functions and,
// when they report a change, writes the texts back (see the report of each).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RuleRecords.h"

namespace corvane {

class RuleSetSnapshot;

// Object types of the kit whose headers can be edited.
inline constexpr int32_t kKitHttpRequest = 200;
inline constexpr int32_t kKitHttpResponse = 201;
inline constexpr int32_t kKitHttp2Request = 1300;
inline constexpr int32_t kKitHttp2Response = 1301;

// The header texts of one kit object.
// HTTP/1 (200, 201): startLine = stream 0 (start line with its CR LF),
//                    fields = stream 1 (field lines, each ending in CR LF).
// HTTP/2 (1300, 1301): fields = stream 1 (the header block); startLine unused.
struct KitHeaderTexts {
    std::string startLine;
    std::string fields;
};

// True for a header field name as HTTP writes it: one or more token
// characters (letters, digits and !#$%&'*+-.^_`|~), nothing else.
bool IsHttpTokenName(std::string_view name);
// A name a header edit may carry: a token, or an HTTP/2 pseudo-header (one
// colon, then a token).
bool IsHeaderEditName(std::string_view name);

// True when the entry may be applied: a name that is not a token (a blank, a
// colon) would write a malformed header line, and a value holding CR, LF or
// NUL would inject header lines; both are refused (validation refuses them as
// well).
bool IsSafeHeaderEdit(const HeaderEditEntry& entry);

// HTTP/1. APPEND puts "name: value" first; REPLACE replaces the first field
// whose line starts with "name:" (ignoring case) by a new first line; REMOVE
// drops every such line. Matching is at the start of a line, so "Host" never
// cuts "X-Forwarded-Host" and marker lines of the kit stay whole. True when
// changed; then both texts hold what the engine writes back to streams 0 and 1.
bool ApplyHeaderEditsToText(KitHeaderTexts& texts, const std::vector<HeaderEditEntry>& entries);

// HTTP/2 header block ("name: value" lines up to an empty line; pseudo-header
// names begin with ':'). In a request "Host" edits ":authority". Pseudo-header
// fields are never removed. True when changed; then `block` holds the new block
// (fields and the closing empty line) for stream 1, followed unchanged by
// whatever came after the header block there (a response's trailers). A block
// that does not parse is left alone (false).
bool ApplyHeaderEditsToHttp2(std::string& block, const std::vector<HeaderEditEntry>& entries, bool isRequest);

bool ApplyHeaderEditEntries(KitHeaderTexts& texts, const std::vector<HeaderEditEntry>& entries, int32_t objectType);

// Applies every enabled, matching HTTP modifier rule of the snapshot in turn.
// `requestHeaderText` is the request's header text also for responses, so that
// response edits match the request URL. Matching rule ids that changed the
// message are appended to ruleIds (when given).
bool ApplyHttpModifierRules(std::string_view requestHeaderText, bool isTls, const RuleSetSnapshot* snapshot,
                            int32_t objectType, KitHeaderTexts& texts, std::vector<int32_t>* ruleIds);

// Text up to and including the first "\n" / after it; the whole text when
// "\n" is absent or first.
std::string TakeFirstLine(std::string_view text);
std::string DropFirstLine(std::string_view text);

struct AutoResponderMatch {
    int32_t UseResponseFile = 0;
    const AutoResponderRule* Rule = nullptr;  // points into the snapshot that was searched
    std::string ResponseHeaderText;           // ends in exactly one empty line
};

bool MatchAutoResponderRule(const AutoResponderRule& rule, std::string_view url, AutoResponderMatch& out,
                            const RuleSetSnapshot* snapshot = nullptr);
// The first rule of the snapshot that answers the request, in list order.
bool FindAutoResponderRule(const RuleSetSnapshot* snapshot, std::string_view requestHeaderText, bool isTls,
                           AutoResponderMatch& out);

}  // namespace corvane
