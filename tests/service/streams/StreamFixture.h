#pragma once
// The streaming roads on the fake kit: objects go in, the HttpTransaction
// messages come out of a recording channel, decoded as the desktop program
// reads them. The assembly's hooks are a fake that stands in for the HTTP/1
// reports (kind 0 with its body as kind 1, kind 2 with its body as kind 3,
// then the gRPC messages of either side).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ipc/HttpTransactionSender.h"
#include "ipc/IpcCodec.h"
#include "platform/base/Clock.h"
#include "platform/capturekit/FakeKit.h"
#include "platform/capturekit/KitObject.h"
#include "rules/RuleSetSnapshot.h"
#include "service/ConnectionSession.h"
#include "service/assembly/HeaderText.h"
#include "service/streams/StreamCapture.h"
#include "service/streams/StreamMessages.h"
#include "service/streams/RequestBodyPump.h"
#include "service/streams/StreamSessionState.h"
#include "support/SteppingClock.h"

namespace corvane::testing {

// Every HttpTransaction message written, decoded; `failFrom` makes the Nth
// write and those after it fail (counted from 0), until `failUntil`.
class RecordingChannel final : public IpcMessageSink {
public:
    bool Send(int, const uint8_t* message, size_t size, IpcWriteMode, uint32_t) override {
        size_t index = attempts++;
        if (index >= failFrom && index < failUntil) return false;
        auto decoded = DecodeHttpTransactionMessage(message, size);
        EXPECT_TRUE(decoded.ok()) << IpcDecodeStatusText(decoded.status);
        messages.push_back(decoded.value);
        return true;
    }
    std::vector<uint32_t> Kinds() const {
        std::vector<uint32_t> kinds;
        for (const auto& m : messages) kinds.push_back(static_cast<uint32_t>(m.index()));
        return kinds;
    }
    template <class T>
    std::vector<T> All() const {
        std::vector<T> out;
        for (const auto& m : messages)
            if (auto* p = std::get_if<T>(&m)) out.push_back(*p);
        return out;
    }
    std::vector<HttpTransactionMessage> messages;
    size_t attempts = 0;
    size_t failFrom = SIZE_MAX;
    size_t failUntil = SIZE_MAX;
};

class FakeHooks : public StreamAssemblyHooks {
public:
    FakeHooks(HttpTransactionSender& sender, const Clock& clock)
        : sender_(sender), clock_(clock), grpc_(sender, *this, clock, decodedBudget) {}

    bool IsUiRunning() override { return gateOpen; }
    uint32_t NextTransactionId() override { return ++transactionCounter; }
    uint32_t NextPacketId() override { return ++packetCounter; }
    RuleSetSnapshotPtr CurrentSnapshot() override { return snapshot; }
    bool IsTls(const ConnectionSession&) override { return tls; }
    bool DecideCapture(const RuleSetSnapshot&, const ConnectionSession&, std::string_view text, bool) override {
        calls.push_back("decide");
        return excludeWhen.empty() || text.find(excludeWhen) == std::string_view::npos;
    }
    bool ApplyRequestHeaderEdits(const RuleSetSnapshot&, bool, kit::KitObject& request) override {
        calls.push_back("request edits");
        if (requestEdit.empty()) return false;
        request.stream(kit::kStreamHeaders)->seek(0, kit::SeekOrigin::End);
        request.stream(kit::kStreamHeaders)->write(requestEdit);
        return true;
    }
    bool ApplyResponseHeaderEdits(const RuleSetSnapshot&, std::string_view, bool, kit::KitObject&) override {
        calls.push_back("response edits");
        return false;
    }
    std::unique_ptr<kit::KitObject> ApplyAutoResponder(const RuleSetSnapshot&, std::string_view, bool,
                                                       const kit::KitObject& request) override {
        calls.push_back("auto responder");
        if (!answer) return nullptr;
        return answer(request);
    }
    void ReportHttpRequest(const ConnectionSession& session, HttpRequestState& request, HttpResponseState&,
                           const TransactionTimings& timings, kit::KitObject& object, bool sendHead) override {
        calls.push_back("report request");
        request.Url = BuildRequestUrl(request.HeaderText, request.IsTls != 0);
        request.Timings = timings;
        request.ConnectionId = session.connectionSequence;
        request.ProtocolVersion = session.protocolVersion;
        std::string body = object.stream(kit::kStreamBody)->readAll();
        request.ContentSizeRaw = request.ContentSizeUnzip = static_cast<uint32_t>(body.size());
        GrpcDecodedShare share(decodedBudget);
        std::vector<GrpcMessageEntry> messages = grpc_.SplitRequestBody(request, object, share);
        if (sendHead) {
            NewRequestMessage head = ToNewRequestMessage(request);
            sender_.SendNewRequestMessage(head);
        }
        if (!body.empty() && request.IsWebsocket == 0)
            sender_.SendRequestDataMessages(request.Id, NextPacketId(), reinterpret_cast<const uint8_t*>(body.data()),
                                            body.size(), clock_.CounterMs());
        grpc_.SendEntries(request.Id, 0, messages);
    }
    bool ReportNeedsWholeRequestBody(std::string_view) override { return wholeRequestBody; }
    void ReportRequestHeadAhead(const ConnectionSession& session, HttpRequestState& request,
                                const TransactionTimings& timings) override {
        calls.push_back("report request head");
        request.Url = BuildRequestUrl(request.HeaderText, request.IsTls != 0);
        request.Timings = timings;
        request.ConnectionId = session.connectionSequence;
        request.ProtocolVersion = session.protocolVersion;
        request.ContentSizeRaw = request.ContentSizeUnzip = 0;
        NewRequestMessage head = ToNewRequestMessage(request);
        sender_.SendNewRequestMessage(head);
    }
    void ReportHttpResponse(HttpRequestState& request, HttpResponseState& response, const TransactionTimings& timings,
                            kit::KitObject& object) override {
        calls.push_back("report response");
        if (request.Id == 0) return;
        std::string body = object.stream(kit::kStreamBody)->readAll();
        response.Id = request.Id;
        response.StatusCode = GetStatusCode(response.HeaderText);
        response.Timings = timings;
        response.ContentSizeRaw = response.ContentSizeUnzip = static_cast<uint32_t>(body.size());
        GrpcDecodedShare share(decodedBudget);
        std::vector<GrpcMessageEntry> messages = grpc_.PrepareResponse(request, response, object, share);
        ResponseMessage head = ToResponseMessage(response);
        sender_.SendResponseMessage(head);
        if (!body.empty())
            sender_.SendResponseDataMessages(response.Id, reinterpret_cast<const uint8_t*>(body.data()), body.size(),
                                             clock_.CounterMs());
        grpc_.SendEntries(response.Id, 1, messages);
    }
    void ReportResponseIncomplete(const HttpRequestState& request, const HttpResponseState&) override {
        calls.push_back("incomplete " + std::to_string(request.Id));
    }
    void ResetSessionTransaction(ConnectionSession&) override { calls.push_back("reset session"); }
    void EndConnectionEventStream(ConnectionSession& session) override {
        if (onNewRequest) onNewRequest(session);
    }

    bool gateOpen = true;
    bool tls = true;
    uint32_t transactionCounter = 1;
    uint32_t packetCounter = 1;
    RuleSetSnapshotPtr snapshot = std::make_shared<RuleSetSnapshot>(RulesProfile{}, 1);
    std::string excludeWhen;
    std::string requestEdit;
    bool wholeRequestBody = false;
    std::function<std::unique_ptr<kit::KitObject>(const kit::KitObject&)> answer;
    std::vector<std::string> calls;
    std::function<void(ConnectionSession&)> onNewRequest;
    // The service's budget for decoded content, as the assembly holds it and
    // shares with the streaming roads.
    kit::ByteBudget decodedBudget{1u << 30};

private:
    HttpTransactionSender& sender_;
    const Clock& clock_;
    GrpcCapture grpc_;
};

// A 1300/1301 object as the kit builds it: the stream id line in stream 0,
// the header lines in stream 1, the body so far in stream 2.
inline std::unique_ptr<kit::KitObject> H2Object(int type, int32_t streamId, std::string_view headerLines,
                                                std::string_view body = {}) {
    auto object = kit::CreateObject(type, 3);
    if (streamId != 0) object->stream(0)->write("x-exhdr-streamid: " + std::to_string(streamId) + "\r\n");
    object->stream(1)->write(headerLines);
    object->stream(2)->write(body);
    return object;
}

// Grows a part's body, as the kit does between two reports.
inline void Append(kit::KitObject& object, std::string_view bytes) {
    object.stream(kit::kStreamBody)->seek(0, kit::SeekOrigin::End);
    object.stream(kit::kStreamBody)->write(bytes);
}

inline RuleSetSnapshotPtr SnapshotWith(bool requestEdits, bool autoResponder, bool responseEdits) {
    RulesProfile profile;
    if (requestEdits || responseEdits) {
        HttpModifierRule rule;
        rule.Id = 1;
        rule.Url = "x";
        if (requestEdits) rule.RequestHeaders.push_back({"x-a", "1", "APPEND"});
        if (responseEdits) rule.ResponseHeaders.push_back({"x-b", "1", "APPEND"});
        profile.HttpModifierRules.push_back(rule);
    }
    if (autoResponder) {
        AutoResponderRule rule;
        rule.Id = 2;
        rule.Url = "x";
        profile.AutoResponderRules.push_back(rule);
    }
    return std::make_shared<RuleSetSnapshot>(profile, 1);
}

class StreamRoadTest : public ::testing::Test {
protected:
    static constexpr kit::EndpointId kEndpoint = 7;

    StreamRoadTest() {
        session.endpointId = kEndpoint;
        session.connectionSequence = 5;
        session.request.ProcessId = 42;
        session.request.App = "curl";
        session.request.IpAddr = "127.0.0.1:443";
        session.timings.conStart = 900;
        // The connection's own HTTP/1 event stream is the assembly's; here the fixture's.
        hooks.onNewRequest = [this](ConnectionSession& s) {
            roads.sse().EndReplacedByHttp2Request(http1Response, http1Sse, s.timings);
        };
    }

    kit::PartVerdict Part(kit::KitObject& object) {
        return roads.http2().OnDataPartAvailable(kEndpoint, object, &session);
    }
    kit::KitStatus RequestComplete(kit::KitObject& object) {
        return roads.http2().OnHttp2RequestComplete(kEndpoint, object, session);
    }
    kit::KitStatus ResponseComplete(kit::KitObject& object) {
        return roads.http2().OnHttp2ResponseComplete(kEndpoint, object, session);
    }
    size_t StreamCount() { return StreamsOf(session).streams.size(); }

    test::SteppingClock clock{1000, 5000};
    kit::FakeKit kit;
    RecordingChannel channel;
    HttpTransactionSender sender{channel, clock};
    FakeHooks hooks{sender, clock};
    StreamCapture roads{kit, sender, hooks, clock, hooks.decodedBudget};
    ConnectionSession session;
    // The connection's own HTTP/1 exchange.
    HttpResponseState http1Response;
    SseStreamState http1Sse;
};

inline const char* kGetLines = ":method: GET\r\n:path: /a\r\n:authority: example.test\r\n:scheme: https\r\naccept: */*\r\n";
inline const char* kOkLines = ":status: 200\r\ncontent-type: text/plain\r\n";

}  // namespace corvane::testing
