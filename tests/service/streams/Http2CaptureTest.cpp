#include "service/streams/Http2StreamText.h"

#include "StreamFixture.h"

#include <algorithm>

namespace corvane::testing {
namespace {

using kit::PartVerdict;

TEST(Http2StreamTextTest, RendersHeaderSetsAsHttp1Text) {
    struct Case {
        const char* name;
        std::string lines;
        Http2TextForm form;
        std::string text;
    } cases[] = {
        {"request with authority", ":method: GET\r\n:path: /a?b\r\n:authority: h.test\r\naccept: */*\r\n",
         Http2TextForm::Request, "GET /a?b HTTP/2\r\nhost: h.test\r\naccept: */*\r\n"},
        {"no authority, no host line", ":method: POST\r\n:path: /\r\ncontent-length: 3\r\n", Http2TextForm::Request,
         "POST / HTTP/2\r\ncontent-length: 3\r\n"},
        {"other pseudo headers never appear", ":scheme: https\r\n:method: GET\r\n:protocol: websocket\r\n:path: /p\r\n",
         Http2TextForm::Request, "GET /p HTTP/2\r\n"},
        {"pseudo names ignore case, LF alone, empty lines skipped", ":METHOD: GET\n\n:Path: /x\nA: 1\n",
         Http2TextForm::Request, "GET /x HTTP/2\r\nA: 1\r\n"},
        {"marker lines go", ":method: GET\r\n:path: /\r\nx-exhdr-streamid: 3\r\nb: 2\r\n", Http2TextForm::Request,
         "GET / HTTP/2\r\nb: 2\r\n"},
        {"response with trailers kept as lines", ":status: 200\r\ncontent-type: a\r\n\r\ngrpc-status: 0\r\n",
         Http2TextForm::Response, "HTTP/2 200\r\ncontent-type: a\r\ngrpc-status: 0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = H2Object(c.form == Http2TextForm::Request ? kit::kObjectHttp2Request : kit::kObjectHttp2Response,
                               1, c.lines);
        EXPECT_EQ(BuildHttp2StreamText(object.get(), c.form), c.text);
    }
    EXPECT_EQ(BuildHttp2StreamText(nullptr, Http2TextForm::Request), "");
}

// A plain upload is reported as it arrives only when it declares a long body
// and its report does not need the body whole; otherwise it is reported once
// complete, as before. Either way the channel gets one head and every byte.
TEST_F(StreamRoadTest, OnlyALongDeclaredPlainUploadIsReportedAsItArrives) {
    const std::string longLength = std::to_string(kReportAsItArrivesFrom);
    const std::string shortLength = std::to_string(kReportAsItArrivesFrom - 1);
    struct Case {
        const char* name;
        std::string contentLength;  // empty: none declared
        bool wholeBody;             // a dump is written or the body is encoded
        bool excluded;
        bool asItArrives;
    } cases[] = {
        {"long declared body", longLength, false, false, true},
        {"one byte shorter", shortLength, false, false, false},
        {"no length declared", "", false, false, false},
        {"a length that is not a number", "12x", false, false, false},
        {"the report needs the body whole", longLength, true, false, false},
        {"not captured", longLength, false, true, false},
    };
    int32_t streamId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channel.messages.clear();
        hooks.wholeRequestBody = c.wholeBody;
        hooks.excludeWhen = c.excluded ? "/upload" : "";
        std::string lines = ":method: POST\r\n:path: /upload\r\n:authority: files.test\r\n";
        if (!c.contentLength.empty()) lines += "content-length: " + c.contentLength + "\r\n";
        std::string body(kReportAsItArrivesFrom + 1000, '\0');
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 5 % 249);
        constexpr size_t kPiece = 100000;
        auto request = H2Object(kit::kObjectHttp2Request, streamId, lines, body.substr(0, kPiece));
        const PartVerdict first = Part(*request);
        EXPECT_EQ(first, c.asItArrives ? PartVerdict::ForwardAndReportNext : PartVerdict::FlowAndDeliver);
        EXPECT_EQ(channel.All<NewRequestMessage>().size(), c.asItArrives ? 1u : 0u) << "head at the first part";
        const kit::KitStream& kept = *request->stream(kit::kStreamBody);
        uint64_t largest = kept.size();
        for (size_t at = kPiece; at < body.size(); at += kPiece) {
            Append(*request, std::string_view(body).substr(at, kPiece));
            largest = std::max(largest, kept.size());
            // The layer only asks again of a message it was told to report on.
            if (first == PartVerdict::ForwardAndReportNext) {
                EXPECT_EQ(Part(*request), first);
            }
        }
        if (c.asItArrives) {
            EXPECT_LE(largest, kStreamedLetGoBytes + kPiece);
        }
        RequestComplete(*request);
        auto response = H2Object(kit::kObjectHttp2Response, streamId, kOkLines, "ok");
        ResponseComplete(*response);
        streamId += 2;
        EXPECT_EQ(StreamCount(), 0u);
        if (c.excluded) {
            EXPECT_TRUE(channel.messages.empty());
            continue;
        }
        const auto heads = channel.All<NewRequestMessage>();
        ASSERT_EQ(heads.size(), 1u);
        EXPECT_EQ(heads[0].ContentSizeRaw, c.asItArrives ? 0u : body.size());
        std::string data;
        for (const auto& d : channel.All<RequestDataMessage>()) data += d.Data;
        EXPECT_TRUE(data == body) << data.size() << " of " << body.size() << " bytes as request data";
        EXPECT_EQ(channel.All<ResponseMessage>().size(), 1u);
    }
}

TEST_F(StreamRoadTest, PartsThenCompleteObjectsMakeOneTransactionAndEndTheRecord) {
    auto request = H2Object(kit::kObjectHttp2Request, 3, kGetLines);
    EXPECT_EQ(Part(*request), PartVerdict::FlowAndDeliver);
    ASSERT_EQ(StreamCount(), 1u);
    clock.Advance(10);
    EXPECT_EQ(RequestComplete(*request), kit::KitStatus::Success);

    auto response = H2Object(kit::kObjectHttp2Response, 3, kOkLines, "hello");
    clock.Advance(5);
    EXPECT_EQ(Part(*response), PartVerdict::FlowAndDeliver);
    EXPECT_EQ(ResponseComplete(*response), kit::KitStatus::Success);

    ASSERT_EQ(channel.Kinds(), (std::vector<uint32_t>{0, 2, 3}));
    auto head = channel.All<NewRequestMessage>().at(0);
    EXPECT_EQ(head.Key.Id, 2u);  // the first number the counter hands out
    EXPECT_EQ(head.StreamId, 3u);
    EXPECT_EQ(head.ProtocolVersion, 20u);
    EXPECT_EQ(head.ConnectionId, 5u);
    EXPECT_EQ(head.ProcessId, 42u);
    EXPECT_EQ(head.HeaderText, "GET /a HTTP/2\r\nhost: example.test\r\naccept: */*\r\n");
    EXPECT_EQ(head.Url, "https://example.test/a");
    EXPECT_EQ(head.RequestMetadataRaw, kGetLines);
    EXPECT_EQ(head.Key.Timings.conStart, 900);
    EXPECT_EQ(head.Key.Timings.sendStart, 5000);  // first part
    EXPECT_EQ(head.Key.Timings.sendEnd, 5010);    // complete object
    auto response2 = channel.All<ResponseMessage>().at(0);
    EXPECT_EQ(response2.Key.Id, 2u);
    EXPECT_EQ(response2.StatusCode, "200");
    EXPECT_EQ(response2.StreamId, 3u);
    EXPECT_EQ(response2.ResponseMetadataRaw, kOkLines);
    EXPECT_EQ(response2.Key.Timings.recvStart, 5015);

    EXPECT_EQ(StreamCount(), 0u);
    EXPECT_EQ(hooks.calls.back(), "reset session");
    ASSERT_EQ(kit.posted.size(), 2u);
    EXPECT_EQ(kit.posted[0].type, kit::kObjectHttp2Request);
    EXPECT_EQ(kit.posted[1].type, kit::kObjectHttp2Response);

    // The record is gone: a second response object for the id passes through.
    auto again = H2Object(kit::kObjectHttp2Response, 3, kOkLines);
    EXPECT_EQ(Part(*again), PartVerdict::Pass);
    EXPECT_EQ(ResponseComplete(*again), kit::KitStatus::Success);
    EXPECT_EQ(channel.messages.size(), 3u);
    EXPECT_EQ(kit.posted.size(), 3u);
}

TEST_F(StreamRoadTest, ObjectsWithoutAKnownStreamPassThrough) {
    auto noId = H2Object(kit::kObjectHttp2Request, 0, kGetLines);
    EXPECT_EQ(Part(*noId), PartVerdict::Pass);
    auto negative = H2Object(kit::kObjectHttp2Request, -5, kGetLines);
    EXPECT_EQ(Part(*negative), PartVerdict::Pass);
    EXPECT_EQ(RequestComplete(*negative), kit::KitStatus::Success);
    auto responseFirst = H2Object(kit::kObjectHttp2Response, 9, kOkLines);
    EXPECT_EQ(Part(*responseFirst), PartVerdict::Pass);
    EXPECT_EQ(StreamCount(), 0u);
    EXPECT_EQ(kit.posted.size(), 1u);
    auto otherType = kit::FakeKit::HttpObject(kit::kObjectHttpRequest, "GET / HTTP/1.1", "", "");
    EXPECT_EQ(Part(*otherType), PartVerdict::Pass);
    EXPECT_TRUE(channel.messages.empty());
}

TEST_F(StreamRoadTest, NoPublishedRulesPassesAndForgetsTheStream) {
    hooks.snapshot = nullptr;
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGetLines);
    EXPECT_EQ(Part(*request), PartVerdict::Pass);
    EXPECT_EQ(StreamCount(), 0u);
    EXPECT_EQ(RequestComplete(*request), kit::KitStatus::Success);
    EXPECT_EQ(StreamCount(), 0u);
    EXPECT_TRUE(channel.messages.empty());
    EXPECT_EQ(kit.posted.size(), 1u);
}

TEST_F(StreamRoadTest, HoldOnlyWhereRulesMayEditAndNeverForGrpcOrWebSocket) {
    struct Case {
        const char* name;
        RuleSetSnapshotPtr rules;
        int type;
        std::string lines;
        PartVerdict verdict;
    } cases[] = {
        {"no rules", SnapshotWith(false, false, false), kit::kObjectHttp2Request, kGetLines, PartVerdict::FlowAndDeliver},
        {"request edits", SnapshotWith(true, false, false), kit::kObjectHttp2Request, kGetLines, PartVerdict::Hold},
        {"auto responder", SnapshotWith(false, true, false), kit::kObjectHttp2Request, kGetLines, PartVerdict::Hold},
        {"response edits leave requests", SnapshotWith(false, false, true), kit::kObjectHttp2Request, kGetLines,
         PartVerdict::FlowAndDeliver},
        {"gRPC request is never held", SnapshotWith(true, true, false), kit::kObjectHttp2Request,
         ":method: POST\r\n:path: /p.S/M\r\ncontent-type: application/grpc\r\n", PartVerdict::ForwardAndReportNext},
        {"extended CONNECT is never held", SnapshotWith(true, true, false), kit::kObjectHttp2Request,
         ":method: CONNECT\r\n:protocol: websocket\r\n:path: /ws\r\n", PartVerdict::ForwardAndReportNext},
        {"response edits hold a response", SnapshotWith(false, false, true), kit::kObjectHttp2Response, kOkLines,
         PartVerdict::Hold},
        {"gRPC response is never held", SnapshotWith(false, false, true), kit::kObjectHttp2Response,
         ":status: 200\r\ncontent-type: application/grpc+proto\r\n", PartVerdict::FlowAndDeliver},
    };
    int32_t streamId = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hooks.snapshot = c.rules;
        auto request = H2Object(kit::kObjectHttp2Request, streamId, c.type == kit::kObjectHttp2Request ? c.lines : kGetLines);
        if (c.type == kit::kObjectHttp2Request) {
            EXPECT_EQ(Part(*request), c.verdict);
        } else {
            RequestComplete(*request);
            auto response = H2Object(kit::kObjectHttp2Response, streamId, c.lines);
            EXPECT_EQ(Part(*response), c.verdict);
        }
        streamId += 2;
    }
}

TEST_F(StreamRoadTest, HeaderEditsMarkTheRequestModifiedAndItsTextIsRebuilt) {
    hooks.snapshot = SnapshotWith(true, false, false);
    hooks.requestEdit = "x-added: 1\r\n";
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGetLines);
    RequestComplete(*request);
    auto head = channel.All<NewRequestMessage>().at(0);
    EXPECT_EQ(head.Key.IsModified, 1u);
    EXPECT_NE(head.HeaderText.find("x-added: 1\r\n"), std::string::npos);
}

TEST_F(StreamRoadTest, AutoResponderAnswerEndsTheStreamAtOnce) {
    hooks.snapshot = SnapshotWith(false, true, false);
    hooks.answer = [](const kit::KitObject&) {
        return H2Object(kit::kObjectHttp2Response, 1, ":status: 404\r\ncontent-length: 4\r\n", "gone");
    };
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGetLines);
    EXPECT_EQ(Part(*request), PartVerdict::Hold);
    RequestComplete(*request);
    ASSERT_EQ(channel.Kinds(), (std::vector<uint32_t>{0, 2, 3}));
    auto response = channel.All<ResponseMessage>().at(0);
    EXPECT_EQ(response.Key.IsModified, 1u);
    EXPECT_EQ(response.StatusCode, "404");
    EXPECT_EQ(response.StreamId, 1u);
    // The kit got the canned answer in place of the request.
    ASSERT_EQ(kit.posted.size(), 1u);
    EXPECT_EQ(kit.posted[0].type, kit::kObjectHttp2Response);
    EXPECT_EQ(kit.posted[0].streams[2], "gone");
    EXPECT_EQ(StreamCount(), 0u);
}

TEST_F(StreamRoadTest, ExcludedStreamSendsNothingAndEndsWithItsResponse) {
    hooks.excludeWhen = "example.test";
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGetLines);
    Part(*request);
    RequestComplete(*request);
    auto response = H2Object(kit::kObjectHttp2Response, 1, kOkLines, "x");
    Part(*response);
    ResponseComplete(*response);
    EXPECT_TRUE(channel.messages.empty());
    EXPECT_EQ(StreamCount(), 0u);
    EXPECT_EQ(kit.posted.size(), 2u);
}

TEST_F(StreamRoadTest, RecordGoesWhenTheGateClosesMidStream) {
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGetLines);
    Part(*request);
    RequestComplete(*request);
    ASSERT_EQ(StreamCount(), 1u);
    hooks.gateOpen = false;
    auto response = H2Object(kit::kObjectHttp2Response, 1, kOkLines);
    EXPECT_EQ(Part(*response), PartVerdict::Pass);
    EXPECT_EQ(StreamCount(), 0u);

    // The same when only the complete object comes with the gate closed.
    hooks.gateOpen = true;
    auto second = H2Object(kit::kObjectHttp2Request, 3, kGetLines);
    RequestComplete(*second);
    hooks.gateOpen = false;
    auto secondResponse = H2Object(kit::kObjectHttp2Response, 3, kOkLines);
    ResponseComplete(*secondResponse);
    EXPECT_EQ(StreamCount(), 0u);
    EXPECT_EQ(channel.Kinds(), (std::vector<uint32_t>{0, 0}));

    // A request part seen with the gate open, its complete object with it closed.
    hooks.gateOpen = true;
    auto third = H2Object(kit::kObjectHttp2Request, 5, kGetLines);
    Part(*third);
    hooks.gateOpen = false;
    EXPECT_EQ(RequestComplete(*third), kit::KitStatus::Success);
    EXPECT_EQ(StreamCount(), 0u);
    EXPECT_EQ(channel.Kinds(), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(kit.posted.size(), 4u);  // every complete object still goes on
}

TEST_F(StreamRoadTest, ResponseEndingBeforeItsRequestIsNotTakenForANewStream) {
    auto request = H2Object(kit::kObjectHttp2Request, 1, ":method: POST\r\n:path: /up\r\n:authority: h\r\n", "part");
    EXPECT_EQ(Part(*request), PartVerdict::FlowAndDeliver);
    // The server answers early: its complete response comes first ...
    auto response = H2Object(kit::kObjectHttp2Response, 1, ":status: 413\r\n");
    Part(*response);
    ResponseComplete(*response);
    EXPECT_EQ(StreamCount(), 1u);
    // ... and the request's own complete object ends the record, reporting nothing new.
    EXPECT_EQ(Part(*request), PartVerdict::FlowAndDeliver);
    RequestComplete(*request);
    EXPECT_EQ(StreamCount(), 0u);
    EXPECT_TRUE(channel.messages.empty());  // not captured: no request was reported before the response
    EXPECT_EQ(kit.posted.size(), 2u);
}

}  // namespace
}  // namespace corvane::testing
