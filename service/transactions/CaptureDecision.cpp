#include "service/transactions/CaptureDecision.h"

#include <vector>

#include "ipc/IpcRecordSenders.h"
#include "rules/HeaderEdits.h"
#include "service/assembly/HeaderText.h"

namespace corvane {

namespace {

// What the desktop program itself asks for over the network.
constexpr std::string_view kDesktopOwnUrlParts[] = {"checkupdate2.ashx", "checkforupdate.ashx", "feedback2.aspx",
                                                     "google-analytics.com"};

bool ContainsNoCase(std::string_view text, std::string_view lowerPattern) {
    return ToLowerAscii(text).find(lowerPattern) != std::string::npos;
}

}  // namespace

bool IsOwnTraffic(std::string_view app, std::string_view headerText, bool isTls) {
    if (EqualsNoCase(app, kDesktopProgramName)) {
        const std::string url = BuildRequestUrl(headerText, isTls);
        for (std::string_view part : kDesktopOwnUrlParts)
            if (ContainsNoCase(url, part)) return true;
    }
    return EqualsNoCase(app, kServiceProgramName);
}

HttpFilterDecision DecideCapture(const RuleSetSnapshot* snapshot, std::string_view headerText, std::string_view app,
                                 bool isTls, std::string_view ipAddr) {
    if (IsOwnTraffic(app, headerText, isTls)) return {1, 0, 0};
    if (snapshot != nullptr && snapshot->HasEnabledHttpFilterRule != 0)
        return EvaluateHttpFilterRules(headerText, app, isTls, ipAddr, snapshot);
    return {0, 0, 0};
}

void ReportRuleHit(IpcMessageSink& sink, uint32_t type, int32_t ruleId, const RuleSetSnapshot* snapshot) {
    if (ruleId <= 0 || snapshot == nullptr) return;
    CaptureNotification n;
    n.Type = type;
    n.Value2 = static_cast<uint32_t>(ruleId);
    n.Text3 = snapshot->ProfileId;
    n.Value3 = snapshot->Generation;
    (void)SendCaptureNotification(sink, n);
}

void ReportFilteredTransaction(IpcMessageSink& sink, int32_t ruleId, uint32_t isClient,
                               const RuleSetSnapshot* snapshot) {
    if (ruleId <= 0 || snapshot == nullptr) return;
    CaptureNotification n;
    n.Type = kNoticeFiltered;
    n.Value = isClient;
    n.Value2 = static_cast<uint32_t>(ruleId);
    n.Text3 = snapshot->ProfileId;
    n.Value3 = snapshot->Generation;
    (void)SendCaptureNotification(sink, n);
}

bool ApplyHeaderEdits(IpcMessageSink& sink, const RuleSetSnapshot* snapshot, std::string_view requestHeaderText,
                      bool isTls, kit::KitObject& object) {
    if (snapshot == nullptr || snapshot->HasEnabledHttpModifierRule == 0) return false;
    const int type = object.type();
    std::string own = GetKitHttpHeaderText(&object);
    std::string_view ruleText;
    if (type == kit::kObjectHttpRequest) {
        if (snapshot->HasRequestHeaderEdits == 0 || IsGrpcOrWebSocketUpgrade(own)) return false;
        ruleText = own;
    } else if (type == kit::kObjectHttpResponse) {
        if (snapshot->HasResponseHeaderEdits == 0) return false;
        if (IsGrpcOrWebSocketUpgrade(requestHeaderText) || IsGrpcOrWebSocketUpgrade(own)) return false;
        ruleText = requestHeaderText;
    } else {
        return false;
    }
    kit::KitStream* start = object.stream(kit::kStreamStartLine);
    kit::KitStream* headers = object.stream(kit::kStreamHeaders);
    if (start == nullptr || headers == nullptr) return false;
    KitHeaderTexts texts{start->readAll(), headers->readAll()};
    std::vector<int32_t> ruleIds;
    if (!ApplyHttpModifierRules(ruleText, isTls, snapshot, type, texts, &ruleIds)) return false;
    start->reset();
    headers->reset();
    (void)start->write(texts.startLine);
    (void)headers->write(texts.fields);
    for (int32_t id : ruleIds) ReportRuleHit(sink, kNoticeHeaderEditHit, id, snapshot);
    return true;
}

bool ApplyHttp2HeaderEdits(IpcMessageSink& sink, const RuleSetSnapshot* snapshot, std::string_view requestHeaderText,
                           bool isTls, kit::KitObject& object) {
    if (snapshot == nullptr || snapshot->HasEnabledHttpModifierRule == 0) return false;
    const int type = object.type();
    if (type == kit::kObjectHttp2Request ? snapshot->HasRequestHeaderEdits == 0
        : type == kit::kObjectHttp2Response ? snapshot->HasResponseHeaderEdits == 0
                                              : true)
        return false;
    kit::KitStream* headers = object.stream(kit::kStreamHeaders);
    if (headers == nullptr) return false;
    KitHeaderTexts texts{{}, headers->readAll()};
    std::vector<int32_t> ruleIds;
    if (!ApplyHttpModifierRules(requestHeaderText, isTls, snapshot, type, texts, &ruleIds)) return false;
    headers->reset();
    (void)headers->write(texts.fields);
    for (int32_t id : ruleIds) ReportRuleHit(sink, kNoticeHeaderEditHit, id, snapshot);
    return true;
}

std::unique_ptr<kit::KitObject> ApplyAutoResponder(IpcMessageSink& sink, const RuleSetSnapshot* snapshot,
                                                   std::string_view requestHeaderText, bool isTls,
                                                   const kit::KitObject& request, const ResponseFileReader& files) {
    if (snapshot == nullptr || snapshot->HasEnabledAutoResponderRule == 0) return nullptr;
    if (request.type() == kit::kObjectHttpRequest && IsGrpcOrWebSocketUpgrade(requestHeaderText)) return nullptr;
    int32_t ruleId = 0;
    auto answer = BuildAutoResponderResponse(requestHeaderText, isTls, snapshot, request, ruleId, files);
    if (!answer) return nullptr;
    ReportRuleHit(sink, kNoticeAutoResponderHit, ruleId, snapshot);
    return answer;
}

}  // namespace corvane
