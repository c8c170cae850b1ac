#include "StreamFixture.h"

namespace corvane::testing {
namespace {

using kit::PartVerdict;

constexpr const char* kEventStreamLines = ":status: 200\r\ncontent-type: text/event-stream; charset=utf-8\r\n";

// A 200 response part of the connection's own HTTP/1 exchange.
std::unique_ptr<kit::KitObject> Http1Response(std::string_view contentType, std::string_view body) {
    return kit::FakeKit::HttpObject(kit::kObjectHttpResponse, "HTTP/1.1 200 OK\r\n",
                                    "Content-Type: " + std::string(contentType) + "\r\n", body);
}

class SseRoadTest : public StreamRoadTest {
protected:
    // A captured stream 1 whose response head has just been seen.
    std::unique_ptr<kit::KitObject> OpenEventStream(const char* lines = kEventStreamLines) {
        auto request = H2Object(kit::kObjectHttp2Request, 1, kGetLines);
        Part(*request);
        RequestComplete(*request);
        auto response = H2Object(kit::kObjectHttp2Response, 1, lines);
        verdict = Part(*response);
        return response;
    }
    std::vector<std::string> EventData() const {
        std::vector<std::string> data;
        for (const auto& e : channel.All<SseEventMessage>()) data.push_back(e.Data);
        return data;
    }
    PartVerdict verdict = PartVerdict::Pass;
};

TEST_F(SseRoadTest, EventsGoOutAsChunksArriveThenFinalStateThenSummary) {
    auto response = OpenEventStream();
    EXPECT_EQ(verdict, PartVerdict::ForwardAndReportNext);
    ASSERT_EQ(channel.Kinds(), (std::vector<uint32_t>{0, 2}));
    auto head = channel.All<ResponseMessage>().at(0);
    EXPECT_EQ(head.IsSse, 1u);
    EXPECT_EQ(head.StatusCode, "200");
    EXPECT_EQ(head.StreamId, 1u);
    EXPECT_EQ(head.Key.Id, 2u);

    // A byte-order mark split over two chunks, then a CR at the end of a chunk
    // whose LF comes with the next one.
    const std::vector<std::string> chunks = {"\xEF", "\xBB\xBF" "id: 7\ndata: a\r", "\n\r\ndata: b\n\n"};
    for (const auto& chunk : chunks) {
        Append(*response, chunk);
        EXPECT_EQ(Part(*response), PartVerdict::ForwardAndReportNext);
    }
    EXPECT_EQ(EventData(), (std::vector<std::string>{"a", "b"}));
    auto events = channel.All<SseEventMessage>();
    EXPECT_EQ(events[0].EventId, "7");
    EXPECT_EQ(events[0].Number, 1u);
    EXPECT_EQ(events[1].Number, 2u);
    EXPECT_EQ(events[1].StreamId, 1u);

    ResponseComplete(*response);
    auto kinds = channel.Kinds();
    ASSERT_EQ(kinds.size(), 6u);
    EXPECT_EQ(kinds[4], 7u);  // final state, then the summary
    EXPECT_EQ(kinds[5], 6u);
    auto finalState = channel.All<SseFinalStateMessage>().at(0);
    const uint32_t bodySize = static_cast<uint32_t>(chunks[0].size() + chunks[1].size() + chunks[2].size());
    EXPECT_EQ(finalState.ContentSizeRaw, bodySize);
    EXPECT_EQ(finalState.ContentSizeUnzip, bodySize);
    EXPECT_EQ(finalState.ResponseMetadataRaw, kEventStreamLines);
    auto summary = channel.All<SseSummaryMessage>().at(0);
    EXPECT_EQ(summary.SseTotalEvents, 2u);
    EXPECT_EQ(summary.SseCompletionReason, 1u);
    EXPECT_EQ(summary.SseEndedCleanly, 1u);
    EXPECT_EQ(summary.SseIssueFlags, 0u);
    EXPECT_EQ(summary.SseLastEventId, "7");
    EXPECT_EQ(StreamCount(), 0u);
}

TEST_F(SseRoadTest, EndsAndTheirFlags) {
    const std::string big = "data: " + std::string(kSseParserLimit, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // each reported as one part
        bool connectionCloses;
        std::vector<std::string> events;
        uint32_t reason;
        uint32_t flags;
    } cases[] = {
        {"ends inside an event", {"data: a\n\n", "data: b\n"}, false, {"a"}, 1, kSseFlagEndedInsideEvent},
        {"last line without its end is lost", {"data: a\n\ndata: b"}, false, {"a"}, 1, kSseFlagEndedInsideEvent},
        {"event past the limit is dropped, the next one comes",
         {big.substr(0, 1000000), big.substr(1000000), "\n\n", "data: c\n\n"}, false, {"c"}, 1,
         kSseFlagParserOverflow},
        {"connection closes", {"data: a\n\n"}, true, {"a"}, 2, kSseFlagConnectionClosed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.messages.clear();
        session.streamState.reset();
        auto response = OpenEventStream();
        size_t total = 0;
        for (const auto& piece : c.pieces) {
            Append(*response, piece);
            total += piece.size();
            EXPECT_EQ(Part(*response), PartVerdict::ForwardAndReportNext);
        }
        if (c.connectionCloses)
            roads.OnConnectionClosing(session);
        else
            ResponseComplete(*response);
        EXPECT_EQ(EventData(), c.events);
        auto summary = channel.All<SseSummaryMessage>();
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(summary[0].SseCompletionReason, c.reason);
        EXPECT_EQ(summary[0].SseIssueFlags, c.flags);
        EXPECT_EQ(summary[0].SseWasTruncated, 1u);
        EXPECT_EQ(summary[0].SseCapturedBytes, static_cast<int64_t>(total));
        EXPECT_EQ(channel.Kinds().back(), 6u);
    }
}

// The closing records show the response as it ended: its receive end is the
// moment the stream ended, not the moment it started.
TEST_F(SseRoadTest, ClosingRecordsCarryTheReceiveEndOfTheFinish) {
    struct Case {
        const char* name;
        bool connectionCloses;
    } cases[] = {{"complete response", false}, {"connection closes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.messages.clear();
        session.streamState.reset();
        const int64_t requested = clock.CounterMs();
        auto request = H2Object(kit::kObjectHttp2Request, 1, kGetLines);
        Part(*request);
        RequestComplete(*request);
        clock.Advance(40);
        const int64_t answered = clock.CounterMs();
        auto response = H2Object(kit::kObjectHttp2Response, 1, kEventStreamLines);
        ASSERT_EQ(Part(*response), PartVerdict::ForwardAndReportNext);
        for (int i = 0; i < 3; ++i) {
            clock.Advance(1000);
            Append(*response, "data: tick\n\n");
            Part(*response);
        }
        const int64_t lastPart = clock.CounterMs();
        clock.Advance(500);
        const int64_t ended = clock.CounterMs();
        if (c.connectionCloses)
            roads.OnConnectionClosing(session);
        else
            ResponseComplete(*response);

        ASSERT_EQ(EventData().size(), 3u);
        const TransactionTimings head = channel.All<ResponseMessage>().at(0).Key.Timings;
        EXPECT_EQ(head.recvStart, answered);
        EXPECT_EQ(head.recvEnd, answered);
        const int64_t receiveEnd = c.connectionCloses ? lastPart : ended;
        for (const TransactionTimings& t : {channel.All<SseFinalStateMessage>().at(0).Key.Timings,
                                            channel.All<SseSummaryMessage>().at(0).Key.Timings}) {
            EXPECT_EQ(t.sendStart, requested);
            EXPECT_EQ(t.recvStart, answered);
            EXPECT_EQ(t.recvEnd, receiveEnd);
            EXPECT_EQ(t.recvEnd - t.sendStart, receiveEnd - requested);  // the duration shown
        }
        EXPECT_EQ(channel.All<SseSummaryMessage>().at(0).Key.Timestamp, ended);
    }
}

TEST_F(SseRoadTest, BrotliEventStreamIsAnOrdinaryResponse) {
    auto br = OpenEventStream(":status: 200\r\ncontent-type: text/event-stream\r\ncontent-encoding: br\r\n");
    EXPECT_EQ(verdict, PartVerdict::FlowAndDeliver);
    ResponseComplete(*br);
    auto head = channel.All<ResponseMessage>().at(0);
    EXPECT_EQ(head.IsSse, 0u);
    EXPECT_TRUE(channel.All<SseSummaryMessage>().empty());
}

TEST_F(SseRoadTest, NotCapturedStreamIsNeverAnEventStream) {
    hooks.excludeWhen = "example.test";
    auto response = OpenEventStream();
    EXPECT_EQ(verdict, PartVerdict::FlowAndDeliver);
    EXPECT_TRUE(channel.messages.empty());
}

TEST_F(StreamRoadTest, Http1EventStreamRunsOnItsExchangeAndEndsWithItsResponse) {
    HttpRequestState request;
    request.Id = 11;
    HttpResponseState response;
    TransactionTimings timings;
    timings.sendStart = 77;
    auto part = Http1Response("text/event-stream", "data: one\n\n");
    EXPECT_EQ(roads.sse().OnHttp1ResponsePart(request, response, false, http1Sse, *part, timings),
              SseCapture::PartResult::Started);
    Append(*part, "data: two\n\n");
    EXPECT_EQ(roads.sse().OnHttp1ResponsePart(request, response, false, http1Sse, *part, timings),
              SseCapture::PartResult::Pumped);
    // The assembly brings the response up to date before it ends the stream.
    response.Timings.recvEnd = 99;
    response.IsModified = 1;
    roads.sse().Finish(response, http1Sse, SseEndReason::CompleteResponse, part.get(), false);
    EXPECT_EQ(channel.Kinds(), (std::vector<uint32_t>{2, 5, 5, 7, 6}));
    auto head = channel.All<ResponseMessage>().at(0);
    EXPECT_EQ(head.Key.Id, 11u);
    EXPECT_EQ(head.StreamId, 0u);
    EXPECT_EQ(head.Key.Timings.sendStart, 77);
    EXPECT_EQ(head.Key.Timings.recvEnd, 0);
    auto finalState = channel.All<SseFinalStateMessage>().at(0);
    auto summary = channel.All<SseSummaryMessage>().at(0);
    EXPECT_EQ(finalState.Key.Timings.recvEnd, 99);
    EXPECT_EQ(summary.Key.Timings.recvEnd, 99);
    EXPECT_EQ(finalState.Key.IsModified, 1u);
    EXPECT_EQ(summary.Key.IsModified, 1u);
    EXPECT_EQ(finalState.ContentSizeRaw, 22u);
    EXPECT_TRUE(finalState.ResponseMetadataRaw.empty());
    EXPECT_FALSE(http1Sse.active());
}

TEST_F(StreamRoadTest, Http1ResponseIsTestedOnceAndNotCapturedOnesNever) {
    HttpRequestState request;
    request.Id = 11;
    HttpResponseState response;
    auto plain = Http1Response("text/plain", "x");
    EXPECT_EQ(roads.sse().OnHttp1ResponsePart(request, response, false, http1Sse, *plain, {}),
              SseCapture::PartResult::NotEventStream);
    EXPECT_TRUE(http1Sse.checked());
    auto events = Http1Response("text/event-stream", "data: a\n\n");
    SseStreamState excluded;
    EXPECT_EQ(roads.sse().OnHttp1ResponsePart(request, response, true, excluded, *events, {}),
              SseCapture::PartResult::NotEventStream);
    EXPECT_TRUE(channel.messages.empty());
}

TEST_F(StreamRoadTest, Http2RequestReplacesTheConnectionsRunningEventStream) {
    // An extended CONNECT is reported from its first part (its complete object
    // only comes when the WebSocket ends), so that is where it replaces.
    struct Case {
        const char* name;
        const char* lines;
        bool complete;
    } cases[] = {
        {"complete request", kGetLines, true},
        {"extended CONNECT's first part",
         ":method: CONNECT\r\n:protocol: websocket\r\n:scheme: https\r\n:path: /chat\r\n:authority: ws.test\r\n",
         false},
    };
    int32_t streamId = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.messages.clear();
        HttpRequestState request;
        request.Id = 11;
        auto part = Http1Response("text/event-stream", "data: one\n\n");
        ASSERT_EQ(roads.sse().OnHttp1ResponsePart(request, http1Response, false, http1Sse, *part, {}),
                  SseCapture::PartResult::Started);
        session.timings.recvEnd = 4321;
        auto h2 = H2Object(kit::kObjectHttp2Request, streamId, c.lines);
        streamId += 2;
        if (c.complete)
            RequestComplete(*h2);
        else
            Part(*h2);
        auto summary = channel.All<SseSummaryMessage>();
        ASSERT_EQ(summary.size(), 1u);
        EXPECT_EQ(summary[0].SseCompletionReason, 3u);
        EXPECT_EQ(summary[0].SseWasTruncated, 1u);  // bytes had come before the stream was replaced
        // Closed with the connection's timings as they stood when it was replaced.
        EXPECT_EQ(summary[0].Key.Timings.conStart, 900);
        EXPECT_EQ(summary[0].Key.Timings.recvEnd, 4321);
        EXPECT_EQ(channel.All<SseFinalStateMessage>().at(0).Key.Timings.recvEnd, 4321);
        EXPECT_FALSE(http1Sse.checked());
    }
}

TEST_F(StreamRoadTest, Http2RequestClearsACheckedIdleEventStreamState) {
    HttpRequestState request;
    request.Id = 11;
    auto plain = Http1Response("text/plain", "x");
    ASSERT_EQ(roads.sse().OnHttp1ResponsePart(request, http1Response, false, http1Sse, *plain, {}),
              SseCapture::PartResult::NotEventStream);
    ASSERT_TRUE(http1Sse.checked());
    auto h2 = H2Object(kit::kObjectHttp2Request, 1, kGetLines);
    RequestComplete(*h2);
    EXPECT_FALSE(http1Sse.checked());
    EXPECT_TRUE(channel.All<SseSummaryMessage>().empty());  // nothing ran, nothing ends
    // Checked afresh: an event stream that follows on the connection starts.
    auto events = Http1Response("text/event-stream", "data: a\n\n");
    EXPECT_EQ(roads.sse().OnHttp1ResponsePart(request, http1Response, false, http1Sse, *events, {}),
              SseCapture::PartResult::Started);
}

}  // namespace
}  // namespace corvane::testing

namespace corvane::testing {
namespace {

// The body reported in two parts cut anywhere gives the same events.
TEST_F(SseRoadTest, SameEventsWhereverTheKitCutsTheBody) {
    const std::string body = "\xEF\xBB\xBF" "id: 1\r\nevent: e\r\ndata: a\r\n\r\ndata: b\rdata: c\r\r: note\n\n";
    std::vector<std::string> expected;
    for (size_t cut = 0; cut <= body.size(); ++cut) {
        SCOPED_TRACE(cut);
        channel.messages.clear();
        session.streamState.reset();
        auto response = OpenEventStream();
        Append(*response, body.substr(0, cut));
        Part(*response);
        Append(*response, body.substr(cut));
        ResponseComplete(*response);
        if (cut == 0) expected = EventData();
        EXPECT_EQ(EventData(), expected);
        EXPECT_EQ(channel.All<SseSummaryMessage>().at(0).SseIssueFlags, 0u);
    }
    EXPECT_EQ(expected, (std::vector<std::string>{"a", "b\nc"}));
}

}  // namespace
}  // namespace corvane::testing
