#pragma once
// A sink that writes each call down as one line, so a test compares the
// sequence of events like a playbook.

#include <functional>
#include <string>
#include <vector>

#include "ui/model/capture/HttpReaderEvents.h"

namespace corvane::test {

class RecordingReaderEvents : public HttpReaderEvents {
public:
    std::vector<std::string> calls;
    std::vector<SseEventMessage> sseEvents;
    std::vector<std::string> bodies;
    std::function<void()> onEach;

    void Note(std::string s) {
        calls.push_back(std::move(s));
        if (onEach) onEach();
    }
    static std::string N(uint64_t v) { return std::to_string(v); }

    void OnFilteredOut(int isClient, int ruleId, const std::string& profileId, uint64_t generation) override {
        Note("filtered " + N(isClient) + " " + N(ruleId) + " '" + profileId + "' " + N(generation));
    }
    void OnTransactionModified(uint32_t id) override { Note("modified " + N(id)); }
    void OnAutoResponderHit(int ruleId, const std::string& p, uint64_t g) override {
        Note("autoresponder " + N(ruleId) + " '" + p + "' " + N(g));
    }
    void OnHttpModifierHit(int ruleId, const std::string& p, uint64_t g) override {
        Note("modifier " + N(ruleId) + " '" + p + "' " + N(g));
    }
    void OnHttpFilterHit(int ruleId, const std::string& p, uint64_t g) override {
        Note("filterhit " + N(ruleId) + " '" + p + "' " + N(g));
    }
    void OnDriverState(int up) override { Note("driver " + N(up)); }
    void OnUndecryptedHttps(const std::string& host, const std::string& app, const UndecryptedCause& c = {}) override {
        Note("undecrypted " + host + " " + app + " " + N(c.Kind) + " " + N(c.Port) + " '" + c.Reason + "' " +
             N(c.PassMs));
    }
    void OnTransactionError(uint32_t id, int kind) override { Note("error " + N(id) + " " + N(kind)); }
    void OnDecodingFailed(uint32_t id, int side) override { Note("decoding " + N(id) + " " + N(side)); }
    void OnConnectionInfo(const ConnectionInfoMessage& info) override {
        Note("connection " + N(info.Key.Id) + " " + info.App);
    }
    void OnNewTransaction(const NewRequestMessage& r) override { Note("new " + N(r.Key.Id) + " " + r.Url); }
    void OnRequestData(uint32_t id, int, const uint8_t* bytes, int length, int64_t) override {
        bodies.emplace_back(reinterpret_cast<const char*>(bytes), bytes ? length : 0);
        Note("request " + N(id) + " " + N(length));
    }
    void OnResponse(const ResponseMessage& r) override { Note("response " + N(r.Key.Id) + " " + r.StatusCode); }
    void OnResponseData(uint32_t id, int, const uint8_t* bytes, int length, int64_t) override {
        bodies.emplace_back(reinterpret_cast<const char*>(bytes), bytes ? length : 0);
        Note("responsedata " + N(id) + " " + N(length));
    }
    void OnGrpcMessage(const GrpcMessagePartMessage& m) override { Note("grpc " + N(m.Key.Id)); }
    void OnWebSocketFrame(const WebSocketFramePartMessage& m) override { Note("ws " + N(m.Key.Id)); }
    void OnSseEvent(const SseEventMessage& m) override {
        sseEvents.push_back(m);
        Note("sse " + N(m.Key.Id) + " data=" + N(m.Data.size()) + " captured=" + N(m.SseCapturedBytes));
    }
    void OnSseSummary(const SseSummaryMessage& m) override { Note("ssesummary " + N(m.Key.Id)); }
    void OnSseFinalState(const SseFinalStateMessage& m) override { Note("ssefinal " + N(m.Key.Id)); }
};

}  // namespace corvane::test
