#pragma once
// The decisions every request passes before it becomes a transaction: our own
// programs' traffic, the HTTP filter rules of the pinned rule set, the live
// header edits and the auto responder, with the notices that tell the desktop
// program which rule did what.

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/capturekit/KitObject.h"
#include "rules/HttpFilter.h"
#include "rules/RuleSetSnapshot.h"
#include "service/assembly/GrpcMessages.h"
#include "service/assembly/WebSocketFrames.h"
#include "service/transactions/AutoResponse.h"

namespace corvane {

class IpcMessageSink;

// Process names of our own programs.
inline constexpr std::string_view kServiceProgramName = "CorvaneSvc";
inline constexpr std::string_view kDesktopProgramName = "CorvaneUI";

// Notification types of the capture road.
inline constexpr uint32_t kNoticeFiltered = 1;
inline constexpr uint32_t kNoticeModified = 2;
inline constexpr uint32_t kNoticeAutoResponderHit = 3;
inline constexpr uint32_t kNoticeHeaderEditHit = 4;
inline constexpr uint32_t kNoticeStatusText = 6;
inline constexpr uint32_t kNoticeIncomplete = 7;
inline constexpr uint32_t kNoticeDecodeFailed = 8;
inline constexpr uint32_t kNoticeCaptureOnlyHit = 9;

// Every request of the service itself; of the desktop program only its
// update checks, feedback and analytics requests.
bool IsOwnTraffic(std::string_view app, std::string_view headerText, bool isTls);

// Own traffic is excluded; otherwise the snapshot's HTTP filter rules decide
// (captured when there are none).
HttpFilterDecision DecideCapture(const RuleSetSnapshot* snapshot, std::string_view headerText, std::string_view app,
                                 bool isTls, std::string_view ipAddr);

// Rule-hit notice {type, Value2 = rule id, Text3 = profile id, Value3 =
// generation}; nothing for a rule id of 0 or below or without a snapshot.
void ReportRuleHit(IpcMessageSink& sink, uint32_t type, int32_t ruleId, const RuleSetSnapshot* snapshot);
// The same with type 1 and Value = IsClient.
void ReportFilteredTransaction(IpcMessageSink& sink, int32_t ruleId, uint32_t isClient,
                               const RuleSetSnapshot* snapshot);

// Runs the HTTP modifier rules on an HTTP/1 request or response object and
// writes the edited header streams back. `requestHeaderText` is the request's
// text (its URL chooses the rules; for requests it may be empty, the object's
// own text is used). Sends a type 4 notice per rule that changed the object.
bool ApplyHeaderEdits(IpcMessageSink& sink, const RuleSetSnapshot* snapshot, std::string_view requestHeaderText,
                      bool isTls, kit::KitObject& object);

// The same for an HTTP/2 object (1300, 1301): its header block in stream 1 is
// edited. The caller has ruled out gRPC and WebSocket streams.
bool ApplyHttp2HeaderEdits(IpcMessageSink& sink, const RuleSetSnapshot* snapshot, std::string_view requestHeaderText,
                           bool isTls, kit::KitObject& object);

// The canned answer of the first matching auto-responder rule (type 3 notice
// sent), or null.
std::unique_ptr<kit::KitObject> ApplyAutoResponder(IpcMessageSink& sink, const RuleSetSnapshot* snapshot,
                                                   std::string_view requestHeaderText, bool isTls,
                                                   const kit::KitObject& request, const ResponseFileReader& files);

}  // namespace corvane
