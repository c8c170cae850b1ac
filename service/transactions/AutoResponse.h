#pragma once
// Canned answers of the auto responder as kit objects: an HTTP/1 response
// (type 201) with the rule's header text as it stands, or an HTTP/2 response
// (type 1301) whose header set follows HTTP/2's rules.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Result.h"
#include "platform/capturekit/KitObject.h"
#include "platform/capturekit/PFHeader.h"
#include "rules/RuleSetSnapshot.h"

namespace corvane {

// Largest response file an answer is built from.
inline constexpr size_t kMaxResponseFileBytes = 64u << 20;

// Reads a rule's response file; none when it cannot or may not be read.
using ResponseFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// Reads `path` only as far as the account `uid` could itself: an absolute
// path without symbolic links or "..", every folder on the way searchable and
// the file readable by that account, a regular file (so a FIFO never blocks
// the connection), at most `maxBytes`.
Result<std::string> ReadFileAsUser(const std::string& path, uid_t uid, size_t maxBytes = kMaxResponseFileBytes);

// The request's URL matched against the snapshot's auto-responder rules; the
// first match answers (its id in `ruleId`), or nothing when its file cannot be
// read or the answer cannot be built.
std::unique_ptr<kit::KitObject> BuildAutoResponderResponse(std::string_view requestHeaderText, bool isTls,
                                                           const RuleSetSnapshot* snapshot,
                                                           const kit::KitObject& request, int32_t& ruleId,
                                                           const ResponseFileReader& files);

// Type 201: stream 0 the status line, stream 1 the other header lines as the
// rule holds them, stream 2 the body.
std::unique_ptr<kit::KitObject> BuildHttp1ResponseObject(std::string_view headerText, std::string_view body);

// Type 1301 for a type 1300 request: stream 0 copied from the request (it ties
// the answer to the request's stream), stream 1 the header set, stream 2 the
// body when the status allows one.
std::unique_ptr<kit::KitObject> BuildHttp2ResponseObject(std::string_view headerText, std::string_view body,
                                                         const kit::KitObject& request);

// ":status" first, no pseudo or connection-specific fields, and one
// "content-length" of the body's size when the response has a body.
bool BuildHttp2ResponseHeader(std::string_view headerText, size_t bodyLength, bool hasBody,
                              kit::ProtocolFilters::PFHeader& out);

void StripHttp2PseudoHeaders(kit::ProtocolFilters::PFHeader& header);
void StripConnectionHeaders(kit::ProtocolFilters::PFHeader& header);
void SetContentLength(kit::ProtocolFilters::PFHeader& header, size_t length);
// The status code of the status line as a number above 0.
bool ParseStatusCode(std::string_view headerText, int& code);

}  // namespace corvane
