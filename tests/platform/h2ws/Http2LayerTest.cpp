#include "platform/capturekit/h2ws/Http2Layer.h"

#include "platform/h2ws/Http2TestPeer.h"

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>

#include <cstring>
#include <functional>
#include <array>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace corvane::kit {
namespace {

// The handler side: records what it is shown and answers as the test says.
class Recorder : public Http2Events {
public:
    struct Seen {
        int type;
        bool complete;
        std::string marks, headers, body;
    };

    PartVerdict OnPart(KitObject& object) override {
        seen.push_back({object.type(), false, object.stream(0)->readAll(), object.stream(1)->readAll(),
                        object.stream(2)->readAll()});
        return verdict ? verdict(object) : PartVerdict::FlowAndDeliver;
    }
    void OnComplete(KitObject& object) override {
        seen.push_back({object.type(), true, object.stream(0)->readAll(), object.stream(1)->readAll(),
                        object.stream(2)->readAll()});
        if (complete) {
            complete(object);
        } else {
            EXPECT_EQ(layer->Post(object), KitStatus::Success);
        }
    }
    std::vector<const Seen*> Of(int type, bool isComplete, int32_t stream) const {
        std::vector<const Seen*> out;
        std::string mark = "x-exhdr-streamid: " + std::to_string(stream) + "\r\n";
        for (const auto& s : seen)
            if (s.type == type && s.complete == isComplete && s.marks.rfind(mark, 0) == 0) out.push_back(&s);
        return out;
    }

    Http2Layer* layer = nullptr;
    std::function<PartVerdict(const KitObject&)> verdict;
    std::function<void(KitObject&)> complete;
    std::vector<Seen> seen;
};

std::string PathOf(const KitObject& object) {
    std::string marks = object.stream(0)->readAll();
    size_t p = marks.find("x-exhdr-path: ");
    if (p == std::string::npos) return {};
    return marks.substr(p + 14, marks.find("\r\n", p) - p - 14);
}

// Client, layer and server wired together in memory.
struct Wire {
    explicit Wire(Http2Limits limits = {}, std::vector<nghttp2_settings_entry> serverSettings = {})
        : client(TestPeer::Role::Client), server(TestPeer::Role::Server, serverSettings) {
        auto made = Http2Layer::Create(recorder, limits);
        EXPECT_TRUE(made.ok());
        layer = std::move(made).value();
        recorder.layer = layer.get();
        // Echo server unless a test says otherwise.
        server.onEnd = [](TestPeer& s, int32_t id, Exchange& e) {
            std::string path = Find(e.headers, ":path");
            if (path == "/reset") {
                nghttp2_submit_rst_stream(s.session(), NGHTTP2_FLAG_NONE, id, NGHTTP2_ENHANCE_YOUR_CALM);
                return;
            }
            Headers trailers;
            if (path == "/trailers") trailers = {{"grpc-status", "0"}, {"grpc-message", "fine"}};
            std::string body = path.rfind("/big/", 0) == 0 ? Pattern(std::stoul(path.substr(5)), 'b')
                                                           : "echo " + Find(e.headers, ":method") + " " + path + " " + e.body;
            s.Respond(id, {{":status", "200"}, {"content-type", "text/plain"}, {"x-req-len", std::to_string(e.body.size())}},
                      body, trailers);
        };
    }

    // Moves bytes until nobody has anything to say; `step` cuts the bytes the layer gets.
    void Pump(size_t step = 0, bool toServer = true) {
        for (int round = 0; round < 100000; ++round) {
            bool progress = false;
            auto feed = [&](Http2Side side, const std::string& bytes) {
                if (bytes.empty()) return;
                progress = true;
                if (step == 0) {
                    (void)layer->Receive(side, bytes);
                } else {
                    for (size_t i = 0; i < bytes.size(); i += step)
                        (void)layer->Receive(side, std::string_view(bytes).substr(i, step));
                }
            };
            feed(Http2Side::Client, client.Drain());
            std::string_view c = layer->Pending(Http2Side::Client);
            if (!c.empty()) {
                std::string copy(c);
                layer->Sent(Http2Side::Client, copy.size());
                client.Feed(copy);
                progress = true;
            }
            if (toServer) {
                std::string_view s = layer->Pending(Http2Side::Server);
                if (!s.empty()) {
                    std::string copy(s);
                    layer->Sent(Http2Side::Server, copy.size());
                    server.Feed(copy);
                    progress = true;
                }
                feed(Http2Side::Server, server.Drain());
            }
            if (!progress) return;
        }
        ADD_FAILURE() << "pump did not settle";
    }

    Recorder recorder;
    TestPeer client;
    TestPeer server;
    std::unique_ptr<Http2Layer> layer;
};

Headers Get(const std::string& path, const std::string& method = "GET") {
    return {{":method", method}, {":scheme", "https"}, {":authority", "example.test"}, {":path", path}};
}

TEST(Http2LayerTest, RequestAndResponseObjectsCarryMarkersHeadersAndBody) {
    Wire w;
    int32_t id = w.client.Request(Get("/post?x=1", "POST"), "hello body", {});
    w.Pump();
    ASSERT_TRUE(w.client.streams[id].ended);
    EXPECT_EQ(w.client.streams[id].body, "echo POST /post?x=1 hello body");
    EXPECT_EQ(Find(w.client.streams[id].headers, ":status"), "200");

    auto reqPart = w.recorder.Of(1300, false, id);
    auto reqDone = w.recorder.Of(1300, true, id);
    auto resDone = w.recorder.Of(1301, true, id);
    ASSERT_EQ(reqPart.size(), 1u);
    ASSERT_EQ(reqDone.size(), 1u);
    ASSERT_EQ(resDone.size(), 1u);
    EXPECT_EQ(reqDone[0]->marks,
              "x-exhdr-streamid: 1\r\nx-exhdr-method: POST\r\nx-exhdr-authority: example.test\r\nx-exhdr-path: /post?x=1\r\n");
    EXPECT_EQ(reqDone[0]->headers,
              ":method: POST\r\n:scheme: https\r\n:authority: example.test\r\n:path: /post?x=1\r\n");
    EXPECT_EQ(reqDone[0]->body, "hello body");
    EXPECT_EQ(resDone[0]->marks, "x-exhdr-streamid: 1\r\n");
    EXPECT_EQ(resDone[0]->headers, ":status: 200\r\ncontent-type: text/plain\r\nx-req-len: 10\r\n");
    EXPECT_EQ(resDone[0]->body, "echo POST /post?x=1 hello body");
    // The request is reported before its response.
    ASSERT_GE(w.recorder.seen.size(), 4u);
    EXPECT_EQ(w.recorder.seen[0].type, 1300);
    EXPECT_EQ(w.layer->openStreams(), 0u);
}

// Every verdict, on many concurrent streams with large bodies both ways.
TEST(Http2LayerTest, EveryVerdictDeliversTheSameBytesOnManyConcurrentStreams) {
    struct Case {
        const char* name;
        PartVerdict verdict;
        bool completeDelivered;
    };
    const Case cases[] = {
        {"hold", PartVerdict::Hold, true},
        {"flow and deliver", PartVerdict::FlowAndDeliver, true},
        {"forward and report next", PartVerdict::ForwardAndReportNext, true},
        {"pass", PartVerdict::Pass, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Http2Limits limits;
        limits.streamWindow = 32 * 1024;  // small windows: flow control has to work
        limits.connectionWindow = 128 * 1024;
        Wire w(limits);
        w.recorder.verdict = [&](const KitObject&) { return c.verdict; };
        std::map<int32_t, std::pair<std::string, std::string>> sent;  // path, body
        for (int i = 0; i < 40; ++i) {
            std::string body = i % 4 == 0 ? Pattern(300000 + i, 'a') : "small " + std::to_string(i);
            std::string path = i % 5 == 0 ? "/big/400000" : "/s" + std::to_string(i);
            int32_t id = w.client.Request(Get(path, "POST"), body);
            sent[id] = {path, body};
        }
        w.Pump();
        for (const auto& [id, pb] : sent) {
            const auto& [path, body] = pb;
            SCOPED_TRACE(path + " " + std::to_string(id));
            const Exchange& e = w.client.streams[id];
            ASSERT_TRUE(e.ended);
            EXPECT_EQ(Find(e.headers, "x-req-len"), std::to_string(body.size()));
            std::string expected = path.rfind("/big/", 0) == 0 ? Pattern(400000, 'b') : "echo POST " + path + " " + body;
            EXPECT_TRUE(e.body == expected) << e.body.size() << " vs " << expected.size();
            auto done = w.recorder.Of(1300, true, id);
            ASSERT_EQ(done.size(), c.completeDelivered ? 1u : 0u);
            if (c.completeDelivered) {
                EXPECT_TRUE(done[0]->body == body);
            }
            auto responseDone = w.recorder.Of(1301, true, id);
            ASSERT_EQ(responseDone.size(), c.completeDelivered ? 1u : 0u);
            if (c.completeDelivered) {
                EXPECT_TRUE(responseDone[0]->body == expected);
            }
        }
        if (c.verdict == PartVerdict::ForwardAndReportNext) {
            // A large body is reported piece by piece, each part holding all so far.
            auto parts = w.recorder.Of(1300, false, 1);
            ASSERT_GT(parts.size(), 2u);
            for (size_t i = 1; i < parts.size(); ++i) EXPECT_GT(parts[i]->body.size(), parts[i - 1]->body.size());
            EXPECT_TRUE(parts.back()->body == sent[1].second.substr(0, parts.back()->body.size()));
        } else {
            EXPECT_EQ(w.recorder.Of(1300, false, 1).size(), 1u);
        }
        EXPECT_EQ(w.layer->openStreams(), 0u);
    }
}

TEST(Http2LayerTest, TrailersTravelBothWaysAndFormASecondBlock) {
    Wire w;
    int32_t id = w.client.Request(Get("/trailers", "POST"), "grpc-ish", {{"x-client-trailer", "t1"}});
    w.Pump();
    const Exchange& atServer = w.server.streams[id];
    EXPECT_EQ(Find(atServer.trailers, "x-client-trailer"), "t1");
    const Exchange& atClient = w.client.streams[id];
    ASSERT_TRUE(atClient.ended);
    EXPECT_EQ(Find(atClient.trailers, "grpc-status"), "0");
    EXPECT_EQ(Find(atClient.trailers, "grpc-message"), "fine");
    auto req = w.recorder.Of(1300, true, id);
    auto res = w.recorder.Of(1301, true, id);
    ASSERT_EQ(req.size(), 1u);
    ASSERT_EQ(res.size(), 1u);
    EXPECT_NE(req[0]->headers.find("\r\n\r\nx-client-trailer: t1\r\n"), std::string::npos) << req[0]->headers;
    EXPECT_EQ(res[0]->headers,
              ":status: 200\r\ncontent-type: text/plain\r\nx-req-len: 8\r\n\r\ngrpc-status: 0\r\ngrpc-message: fine\r\n");
}

TEST(Http2LayerTest, ServerResetEndsOnlyThatStreamAndDeliversAFinalObject) {
    for (PartVerdict verdict : {PartVerdict::FlowAndDeliver, PartVerdict::Hold}) {
        SCOPED_TRACE(static_cast<int>(verdict));
        Wire w;
        w.recorder.verdict = [&](const KitObject&) { return verdict; };
        int32_t a = w.client.Request(Get("/a"));
        int32_t bad = w.client.Request(Get("/reset"));
        int32_t b = w.client.Request(Get("/b"));
        w.Pump();
        EXPECT_TRUE(w.client.streams[bad].closed);
        EXPECT_EQ(w.client.streams[bad].closeCode, static_cast<uint32_t>(NGHTTP2_ENHANCE_YOUR_CALM));
        EXPECT_EQ(w.client.streams[a].body, "echo GET /a ");
        EXPECT_EQ(w.client.streams[b].body, "echo GET /b ");
        auto final = w.recorder.Of(1301, true, bad);
        ASSERT_EQ(final.size(), 1u);
        EXPECT_NE(final[0]->marks.find("x-exhdr-reset: 11\r\n"), std::string::npos);
        EXPECT_FALSE(w.client.goaway);
        EXPECT_EQ(w.layer->openStreams(), 0u);
    }
}

TEST(Http2LayerTest, ClientResetCancelsTheStreamUpstream) {
    Wire w;
    w.server.onEnd = nullptr;  // the server never answers
    int32_t id = w.client.Request(Get("/slow"));
    w.Pump();
    ASSERT_EQ(w.server.streams.size(), 1u);
    nghttp2_submit_rst_stream(w.client.session(), NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
    w.Pump();
    EXPECT_TRUE(w.server.streams.begin()->second.closed);
    EXPECT_EQ(w.server.streams.begin()->second.closeCode, static_cast<uint32_t>(NGHTTP2_CANCEL));
    auto final = w.recorder.Of(1301, true, id);
    ASSERT_EQ(final.size(), 1u);
    EXPECT_NE(final[0]->marks.find("x-exhdr-reset: 8\r\n"), std::string::npos);
    EXPECT_EQ(w.layer->openStreams(), 0u);
}

TEST(Http2LayerTest, HeldRequestEditedByTheHandlerGoesOutEdited) {
    Wire w;
    w.recorder.verdict = [](const KitObject& o) { return o.type() == 1300 ? PartVerdict::Hold : PartVerdict::FlowAndDeliver; };
    w.recorder.complete = [&](KitObject& o) {
        if (o.type() == 1300) {
            auto copy = o.clone();
            copy->stream(1)->reset();
            copy->stream(1)->write(
                ":method: POST\r\n:scheme: https\r\n:authority: example.test\r\n:path: /edited\r\nX-Added: Yes\r\n"
                "content-length: 3\r\nx-exhdr-transfer-encoding: chunked\r\n");
            copy->stream(2)->reset();
            copy->stream(2)->write("a much longer body");
            EXPECT_EQ(w.layer->Post(*copy), KitStatus::Success);
        } else {
            EXPECT_EQ(w.layer->Post(o), KitStatus::Success);
        }
    };
    int32_t id = w.client.Request(Get("/orig", "POST"), "abc");
    w.Pump();
    const Exchange& atServer = w.server.streams.begin()->second;
    EXPECT_EQ(Find(atServer.headers, ":path"), "/edited");
    EXPECT_EQ(Find(atServer.headers, "x-added"), "Yes");
    EXPECT_EQ(Find(atServer.headers, "content-length"), "18");
    EXPECT_EQ(Find(atServer.headers, "x-exhdr-transfer-encoding"), "<none>");
    EXPECT_EQ(atServer.body, "a much longer body");
    EXPECT_EQ(w.client.streams[id].body, "echo POST /edited a much longer body");
}

TEST(Http2LayerTest, ResponsePostedInPlaceOfTheRequestAnswersTheClient) {
    for (PartVerdict verdict : {PartVerdict::Hold, PartVerdict::FlowAndDeliver}) {
        SCOPED_TRACE(static_cast<int>(verdict));
        Wire w;
        w.recorder.verdict = [&](const KitObject&) { return verdict; };
        w.recorder.complete = [&](KitObject& o) {
            if (o.type() != 1300 || PathOf(o) != "/auto") {
                EXPECT_EQ(w.layer->Post(o), KitStatus::Success);
                return;
            }
            KitObject answer(1301, 3);
            std::string marks = o.stream(0)->readAll();
            answer.stream(0)->write(marks.substr(0, marks.find("\r\n") + 2));
            answer.stream(1)->write(":status: 404\r\ncontent-type: text/plain\r\ncontent-length: 1\r\n\r\n");
            answer.stream(2)->write("canned");
            EXPECT_EQ(w.layer->Post(answer), KitStatus::Success);
        };
        int32_t other = w.client.Request(Get("/other"));
        int32_t id = w.client.Request(Get("/auto", "POST"), "", {}, /*open=*/true);
        w.client.Send(id, "first");
        w.Pump();
        w.client.Send(id, "last", true);
        w.Pump();
        const Exchange& e = w.client.streams[id];
        ASSERT_TRUE(e.ended);
        EXPECT_EQ(Find(e.headers, ":status"), "404");
        EXPECT_EQ(Find(e.headers, "content-length"), "6");
        EXPECT_EQ(e.body, "canned");
        EXPECT_EQ(w.client.streams[other].body, "echo GET /other ");
        bool sawAuto = false;
        for (auto& [sid, s] : w.server.streams) {
            if (Find(s.headers, ":path") != "/auto") continue;
            sawAuto = true;
            EXPECT_TRUE(s.closed);
            EXPECT_EQ(s.closeCode, static_cast<uint32_t>(NGHTTP2_CANCEL));
            EXPECT_FALSE(s.ended);
        }
        EXPECT_EQ(sawAuto, verdict != PartVerdict::Hold) << "a held request never reaches the server";
        EXPECT_EQ(w.layer->openStreams(), 0u);
    }
}

TEST(Http2LayerTest, HeldObjectNotPostedBackDropsItsStream) {
    Wire w;
    w.recorder.verdict = [](const KitObject&) { return PartVerdict::Hold; };
    w.recorder.complete = [&](KitObject& o) {
        if (PathOf(o) != "/drop") {
            EXPECT_EQ(w.layer->Post(o), KitStatus::Success);
        }
    };
    int32_t drop = w.client.Request(Get("/drop"));
    int32_t keep = w.client.Request(Get("/keep"));
    w.Pump();
    EXPECT_TRUE(w.client.streams[drop].closed);
    EXPECT_EQ(w.client.streams[drop].closeCode, static_cast<uint32_t>(NGHTTP2_CANCEL));
    EXPECT_EQ(w.client.streams[keep].body, "echo GET /keep ");
}

TEST(Http2LayerTest, HeldUploadLargerThanEveryWindowStillCompletes) {
    Http2Limits limits;
    limits.streamWindow = 16 * 1024;
    limits.connectionWindow = 65535;
    Wire w(limits);
    w.recorder.verdict = [](const KitObject&) { return PartVerdict::Hold; };
    std::string body = Pattern(3 << 20, 'u');
    int32_t id = w.client.Request(Get("/up", "POST"), body);
    w.Pump();
    EXPECT_TRUE(w.server.streams.begin()->second.body == body);
    EXPECT_EQ(Find(w.client.streams[id].headers, "x-req-len"), std::to_string(body.size()));
}

TEST(Http2LayerTest, HeldBodyOverItsCapResetsOnlyThatStream) {
    Http2Limits limits;
    limits.maxHeldBodyBytes = 100000;
    Wire w(limits);
    w.recorder.verdict = [](const KitObject&) { return PartVerdict::Hold; };
    int32_t big = w.client.Request(Get("/big-upload", "POST"), Pattern(100001, 'x'));
    // The echoed answer is 14 bytes longer than the upload, and held too.
    int32_t ok = w.client.Request(Get("/ok", "POST"), Pattern(100000 - 14, 'x'));
    w.Pump();
    EXPECT_TRUE(w.client.streams[big].closed);
    EXPECT_NE(w.client.streams[big].closeCode, 0u);
    EXPECT_EQ(Find(w.client.streams[ok].headers, "x-req-len"), "99986");
    EXPECT_TRUE(w.client.streams[ok].ended);
}

TEST(Http2LayerTest, HeaderBlockOverItsCapResetsOnlyThatStream) {
    Http2Limits limits;
    limits.maxHeaderBytes = 1000;
    Wire w(limits);
    // Names and values of the block add up to `total`.
    auto with = [](size_t total) {
        Headers h = Get("/x");
        size_t used = 6;  // "x-fill"
        for (const auto& [n, v] : h) used += n.size() + v.size();
        h.emplace_back("x-fill", std::string(total - used, 'f'));
        return h;
    };
    int32_t atCap = w.client.Request(with(1000));
    int32_t overCap = w.client.Request(with(1001));
    w.Pump();
    EXPECT_EQ(w.client.streams[atCap].body, "echo GET /x ");
    EXPECT_TRUE(w.client.streams[overCap].closed);
    EXPECT_NE(w.client.streams[overCap].closeCode, 0u);
    EXPECT_FALSE(w.client.goaway);
    EXPECT_TRUE(w.recorder.Of(1300, false, overCap).empty());
}

TEST(Http2LayerTest, UploadToAStreamTheServerAlreadyEndedStillFreesTheConnectionWindow) {
    Http2Limits limits;
    limits.streamWindow = 65535;
    limits.connectionWindow = 65535;
    Wire w(limits);
    // Answer before the upload is in, then tell the client to stop sending.
    w.server.onHeaders = [](TestPeer& s, int32_t id, Exchange& e) {
        if (Find(e.headers, ":path") == "/early") s.Respond(id, {{":status", "413"}}, "too large");
    };
    bool reset = false;
    w.server.onData = [&](TestPeer& s, int32_t id, Exchange& e) {
        // Past the first window, so the answer went out in an earlier write.
        if (reset || Find(e.headers, ":path") != "/early" || e.body.size() <= 65535) return;
        reset = true;
        nghttp2_submit_rst_stream(s.session(), NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR);
    };
    int32_t early = w.client.Request(Get("/early", "POST"), Pattern(1 << 20, 'e'));
    w.Pump();
    int32_t later = w.client.Request(Get("/later", "POST"), Pattern(200000, 'l'));
    w.Pump();
    EXPECT_EQ(w.client.streams[early].body, "too large");
    EXPECT_TRUE(reset);
    EXPECT_EQ(w.client.streams[later].body.size(), 200000u + 17);
    // The early answer's complete object still comes after the complete upload.
    auto request = w.recorder.Of(1300, true, early);
    auto response = w.recorder.Of(1301, true, early);
    ASSERT_EQ(request.size(), 1u);
    ASSERT_EQ(response.size(), 1u);
    EXPECT_LT(request[0], response[0]);
    EXPECT_EQ(request[0]->body.size(), size_t(1) << 20);
    EXPECT_EQ(response[0]->body, "too large");
}

TEST(Http2LayerTest, ForwardingRespectsTheReceiversWindow) {
    Http2Limits limits;
    limits.streamWindow = 64 * 1024;
    limits.connectionWindow = 128 * 1024;
    Wire w(limits);
    w.client.Request(Get("/up", "POST"), Pattern(4 << 20, 'f'));
    // The server takes nothing: what the client may send is bounded by the
    // windows the layer grants, not by the body's size.
    w.Pump(0, /*toServer=*/false);
    size_t prepared = w.layer->Pending(Http2Side::Server).size();
    EXPECT_LT(prepared, 400u * 1024);
    int32_t remaining = nghttp2_session_get_stream_remote_window_size(w.client.session(), 1);
    EXPECT_LE(remaining, 64 * 1024);
    // Once the server reads, everything arrives.
    w.Pump();
    EXPECT_EQ(w.server.streams.begin()->second.body.size(), size_t(4) << 20);
}

TEST(Http2LayerTest, ExtendedConnectCarriesRawDataBothWays) {
    nghttp2_settings_entry enable{NGHTTP2_SETTINGS_ENABLE_CONNECT_PROTOCOL, 1};
    Wire w({}, {enable});
    w.recorder.verdict = [](const KitObject&) { return PartVerdict::ForwardAndReportNext; };
    w.server.onEnd = nullptr;
    w.server.onHeaders = [](TestPeer& s, int32_t id, Exchange& e) {
        if (Find(e.headers, ":protocol") == "websocket") s.Respond(id, {{":status", "200"}}, "", {}, true);
    };
    w.Pump();  // settings both ways first, as a real client waits for them
    Headers connect = {{":method", "CONNECT"}, {":protocol", "websocket"}, {":scheme", "https"},
                       {":authority", "example.test"}, {":path", "/chat"}, {"sec-websocket-version", "13"}};
    int32_t id = w.client.Request(connect, "", {}, true);
    w.Pump();
    ASSERT_EQ(Find(w.client.streams[id].headers, ":status"), "200");
    int32_t sid = w.server.streams.begin()->first;
    w.client.Send(id, "\x81\x85mask-frame-1");
    w.Pump();
    w.server.Send(sid, "\x81\x03hi!");
    w.Pump();
    w.client.Send(id, "-more");
    w.Pump();
    EXPECT_EQ(w.server.streams[sid].body, "\x81\x85mask-frame-1-more");
    EXPECT_EQ(w.client.streams[id].body, "\x81\x03hi!");
    auto reqParts = w.recorder.Of(1300, false, id);
    ASSERT_GE(reqParts.size(), 3u);
    EXPECT_EQ(reqParts.back()->body, "\x81\x85mask-frame-1-more");
    EXPECT_NE(reqParts.front()->headers.find(":protocol: websocket\r\n"), std::string::npos);
    auto resParts = w.recorder.Of(1301, false, id);
    ASSERT_GE(resParts.size(), 2u);
    EXPECT_EQ(resParts.back()->body, "\x81\x03hi!");
    // Closing both directions delivers the complete objects.
    w.client.Send(id, "", true);
    w.server.Send(sid, "", true);
    w.Pump();
    EXPECT_EQ(w.recorder.Of(1300, true, id).size(), 1u);
    EXPECT_EQ(w.recorder.Of(1301, true, id).size(), 1u);
    EXPECT_EQ(w.layer->openStreams(), 0u);
}

TEST(Http2LayerTest, ObjectsAreTheSameWhenEveryByteArrivesAlone) {
    auto run = [](size_t step) {
        Wire w;
        w.client.Request(Get("/one", "POST"), "payload one");
        w.client.Request(Get("/trailers", "POST"), "two", {{"x-t", "v"}});
        w.Pump(step);
        std::vector<std::string> out;
        for (const auto& s : w.recorder.seen)
            if (s.complete) out.push_back(std::to_string(s.type) + s.marks + s.headers + s.body);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto whole = run(0);
    ASSERT_EQ(whole.size(), 4u);
    EXPECT_EQ(run(1), whole);
    EXPECT_EQ(run(7), whole);
}

TEST(Http2LayerTest, PostedObjectsThatFitNoStream) {
    Wire w;
    KitObject other(201, 3);
    EXPECT_EQ(w.layer->Post(other), KitStatus::InvalidParameter);
    KitObject noId(1301, 3);
    EXPECT_EQ(w.layer->Post(noId), KitStatus::InvalidParameter);
    KitObject unknown(1301, 3);
    unknown.stream(0)->write("x-exhdr-streamid: 99\r\n");
    EXPECT_EQ(w.layer->Post(unknown), KitStatus::NotFound);
}

// Raw client bytes: the preface, an empty SETTINGS, then what the test adds.
std::string Frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload, size_t declared = SIZE_MAX) {
    size_t len = declared == SIZE_MAX ? payload.size() : declared;
    std::string f;
    f.push_back(static_cast<char>(len >> 16));
    f.push_back(static_cast<char>(len >> 8));
    f.push_back(static_cast<char>(len));
    f.push_back(static_cast<char>(type));
    f.push_back(static_cast<char>(flags));
    for (int s = 24; s >= 0; s -= 8) f.push_back(static_cast<char>(stream >> s));
    f.append(payload);
    return f;
}

// HEADERS payload for GET / with literal, never-indexed fields.
std::string HeaderBlock(const Headers& headers) {
    std::string out;
    for (const auto& [n, v] : headers) {
        out.push_back(0x10);
        out.push_back(static_cast<char>(n.size()));
        out += n;
        out.push_back(static_cast<char>(v.size()));
        out += v;
    }
    return out;
}

TEST(Http2LayerTest, BadClientInputEndsOnlyWhatItMust) {
    std::string start = std::string(kHttp2Preface) + Frame(4, 0, 0, "");
    std::string openStream = Frame(1, 4, 1, HeaderBlock(Get("/upload", "POST")));
    struct Case {
        const char* name;
        std::string bytes;
        bool connectionEnds;
        uint32_t expectedCode;  // GOAWAY or RST_STREAM code toward the client
    };
    std::string flood;
    for (int i = 0; i < 5; ++i) flood += Frame(0, 0, 1, std::string(16384, 'd'));
    const Case cases[] = {
        {"SETTINGS frame of a bad length", start + Frame(4, 0, 0, "12345"), true, NGHTTP2_FRAME_SIZE_ERROR},
        {"DATA past every window", start + openStream + flood, true, NGHTTP2_FLOW_CONTROL_ERROR},
        {"upper-case header name", start + Frame(1, 5, 1, HeaderBlock({{":method", "GET"}, {":scheme", "https"},
                                                                        {":authority", "a"}, {":path", "/"},
                                                                        {"Bad", "x"}})),
         false, NGHTTP2_PROTOCOL_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Http2Limits limits;
        limits.connectionWindow = 65535;
        Wire w(limits);
        TestPeer observer(TestPeer::Role::Server);  // reads what the layer answers
        (void)w.layer->Receive(Http2Side::Client, c.bytes);
        std::string answer(w.layer->Pending(Http2Side::Client));
        // Walk the answer's frames for GOAWAY and RST_STREAM.
        bool goaway = false, rst = false;
        uint32_t code = 0;
        for (size_t p = 0; p + 9 <= answer.size();) {
            size_t len = (uint8_t(answer[p]) << 16) | (uint8_t(answer[p + 1]) << 8) | uint8_t(answer[p + 2]);
            uint8_t type = uint8_t(answer[p + 3]);
            auto u32 = [&](size_t at) {
                return (uint32_t(uint8_t(answer[at])) << 24) | (uint32_t(uint8_t(answer[at + 1])) << 16) |
                       (uint32_t(uint8_t(answer[at + 2])) << 8) | uint8_t(answer[at + 3]);
            };
            if (type == 7) {
                goaway = true;
                code = u32(p + 9 + 4);
            }
            if (type == 3) {
                rst = true;
                code = u32(p + 9);
            }
            p += 9 + len;
        }
        EXPECT_EQ(goaway, c.connectionEnds);
        EXPECT_EQ(rst, !c.connectionEnds);
        EXPECT_EQ(code, c.expectedCode);
        w.layer->Sent(Http2Side::Client, answer.size());
        EXPECT_EQ(w.layer->finished(), c.connectionEnds);
        EXPECT_TRUE(w.recorder.Of(1300, true, 1).empty() || !c.connectionEnds);
    }
}

TEST(Http2LayerTest, BadServerInputEndsBothSidesWithGoaway) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"SETTINGS frame of a bad length", Frame(4, 0, 0, "12345")},
        {"DATA on a stream never opened", Frame(0, 1, 7, "stray")},
        {"DATA past the connection window", Frame(0, 0, 1, std::string(16384, 'd')) + Frame(0, 0, 1, std::string(16384, 'd')) +
                                                Frame(0, 0, 1, std::string(16384, 'd')) + Frame(0, 0, 1, std::string(16384, 'd')) +
                                                Frame(0, 0, 1, std::string(16384, 'd'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Http2Limits limits;
        limits.connectionWindow = 65535;
        limits.streamWindow = 1 << 20;
        Wire w(limits);
        w.server.onEnd = [](TestPeer& s, int32_t id, Exchange&) { s.Respond(id, {{":status", "200"}}, "", {}, true); };
        int32_t id = w.client.Request(Get("/a"));
        w.Pump();
        ASSERT_EQ(Find(w.client.streams[id].headers, ":status"), "200");
        (void)w.layer->Receive(Http2Side::Server, c.bytes);
        w.Pump();
        EXPECT_TRUE(w.client.goaway) << "the client hears that the connection ends";
        EXPECT_TRUE(w.layer->finished());
    }
}

TEST(Http2LayerTest, InterimAnswersGoStraightOnAndHeadKeepsItsLength) {
    Wire w;
    w.recorder.verdict = [](const KitObject&) { return PartVerdict::Hold; };
    w.server.onEnd = [](TestPeer& s, int32_t id, Exchange& e) {
        std::vector<nghttp2_nv> nv;
        std::string n = ":status", v = "103", ln = "link", lv = "</a.css>; rel=preload";
        nv.push_back({(uint8_t*)n.data(), (uint8_t*)v.data(), n.size(), v.size(), NGHTTP2_NV_FLAG_NONE});
        nv.push_back({(uint8_t*)ln.data(), (uint8_t*)lv.data(), ln.size(), lv.size(), NGHTTP2_NV_FLAG_NONE});
        nghttp2_submit_headers(s.session(), NGHTTP2_FLAG_NONE, id, nullptr, nv.data(), nv.size(), nullptr);
        bool head = Find(e.headers, ":method") == "HEAD";
        s.Respond(id, {{":status", "200"}, {"content-length", "12345"}}, head ? "" : std::string(12345, 'z'));
    };
    int32_t head = w.client.Request(Get("/h", "HEAD"));
    int32_t get = w.client.Request(Get("/g"));
    w.Pump();
    EXPECT_EQ(Find(w.client.streams[head].headers, "link"), "</a.css>; rel=preload");
    EXPECT_EQ(Find(w.client.streams[head].headers, "content-length"), "12345") << "a HEAD answer keeps its length";
    EXPECT_TRUE(w.client.streams[head].ended);
    EXPECT_EQ(w.client.streams[get].body.size(), 12345u);
    auto res = w.recorder.Of(1301, true, head);
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res[0]->headers, ":status: 200\r\ncontent-length: 12345\r\n") << "interim answers are not reported";
}

TEST(Http2LayerTest, BadPrefaceFailsTheConnection) {
    Wire w;
    Status st = w.layer->Receive(Http2Side::Client, "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_FALSE(st.ok());
    EXPECT_TRUE(w.layer->finished());
}

TEST(Http2LayerTest, PrefaceRecognition) {
    struct Case {
        std::string_view bytes;
        PrefaceMatch expected;
    };
    const Case cases[] = {
        {"", PrefaceMatch::NeedMore},
        {"PRI * HTTP/2.0\r\n", PrefaceMatch::NeedMore},
        {kHttp2Preface, PrefaceMatch::Yes},
        {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\x00\x00", PrefaceMatch::Yes},
        {"GET / HTTP/1.1\r\n", PrefaceMatch::No},
        {"PRX", PrefaceMatch::No},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchHttp2Preface(c.bytes), c.expected) << c.bytes;
}


// Valid client bytes with random bytes spliced in: whatever the damage, the
// layer answers with a reset or a GOAWAY, never a crash (the run is under ASan).
TEST(Http2LayerTest, MutatedClientBytesNeverBreakTheLayer) {
    TestPeer recordClient(TestPeer::Role::Client);
    recordClient.Request(Get("/a", "POST"), "body bytes", {{"x-t", "1"}});
    recordClient.Request(Get("/b"));
    std::string clean = recordClient.Drain();
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = clean;
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % bytes.size();
            if (random() % 2) {
                bytes[at] = static_cast<char>(random());
            } else {
                bytes.insert(at, 1 + random() % 8, static_cast<char>(random()));
            }
        }
        Wire w;
        w.recorder.verdict = [&](const KitObject&) { return static_cast<PartVerdict>(std::array{1, 2, 3, 7}[random() % 4]); };
        size_t cut = random() % bytes.size();
        (void)w.layer->Receive(Http2Side::Client, std::string_view(bytes).substr(0, cut));
        w.Pump();
        (void)w.layer->Receive(Http2Side::Client, std::string_view(bytes).substr(cut));
        w.Pump();
        // Either the requests went through or the client heard why not.
        for (auto& [id, e] : w.client.streams) EXPECT_TRUE(e.ended || e.closed || w.client.goaway || w.layer->finished());
    }
}

}  // namespace
}  // namespace corvane::kit
