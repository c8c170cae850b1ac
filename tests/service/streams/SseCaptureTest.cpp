#include "StreamFixture.h"

namespace corvane::testing {
namespace {

using kit::PartVerdict;

constexpr const char* kEventStreamLines = ":status: 200\r\ncontent-type: text/event-stream; charset=utf-8\r\n";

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
    auto part = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, "HTTP/1.1 200 OK\r\n",
                                         "Content-Type: text/event-stream\r\n", "data: one\n\n");
    EXPECT_EQ(roads.sse().OnHttp1ResponsePart(request, response, false, http1Sse, *part, timings),
              SseCapture::PartResult::Started);
    Append(*part, "data: two\n\n");
    EXPECT_EQ(roads.sse().OnHttp1ResponsePart(request, response, false, http1Sse, *part, timings),
              SseCapture::PartResult::Pumped);
    roads.sse().Finish(response, http1Sse, SseEndReason::CompleteResponse, part.get(), false);
    EXPECT_EQ(channel.Kinds(), (std::vector<uint32_t>{2, 5, 5, 7, 6}));
    auto head = channel.All<ResponseMessage>().at(0);
    EXPECT_EQ(head.Key.Id, 11u);
    EXPECT_EQ(head.StreamId, 0u);
    EXPECT_EQ(head.Key.Timings.sendStart, 77);
    auto finalState = channel.All<SseFinalStateMessage>().at(0);
    EXPECT_EQ(finalState.ContentSizeRaw, 22u);
    EXPECT_TRUE(finalState.ResponseMetadataRaw.empty());
    EXPECT_FALSE(http1Sse.active());
}

TEST_F(StreamRoadTest, Http1ResponseIsTestedOnceAndNotCapturedOnesNever) {
    HttpRequestState request;
    request.Id = 11;
    HttpResponseState response;
    auto plain = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, "HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "x");
    EXPECT_EQ(roads.sse().OnHttp1ResponsePart(request, response, false, http1Sse, *plain, {}),
              SseCapture::PartResult::NotEventStream);
    EXPECT_TRUE(http1Sse.checked());
    auto events = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, "HTTP/1.1 200 OK\r\n",
                                           "Content-Type: text/event-stream\r\n", "data: a\n\n");
    SseStreamState excluded;
    EXPECT_EQ(roads.sse().OnHttp1ResponsePart(request, response, true, excluded, *events, {}),
              SseCapture::PartResult::NotEventStream);
    EXPECT_TRUE(channel.messages.empty());
}

TEST_F(StreamRoadTest, Http2RequestReplacesTheConnectionsRunningEventStream) {
    HttpRequestState request;
    request.Id = 11;
    HttpResponseState response;
    auto part = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, "HTTP/1.1 200 OK\r\n",
                                         "Content-Type: text/event-stream\r\n", "data: one\n\n");
    roads.sse().OnHttp1ResponsePart(request, response, false, http1Sse, *part, {});
    auto h2 = H2Object(kit::kObjectHttp2Request, 1, kGetLines);
    RequestComplete(*h2);
    auto summary = channel.All<SseSummaryMessage>();
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].SseCompletionReason, 3u);
    EXPECT_EQ(summary[0].SseWasTruncated, 1u);  // bytes had come before the stream was replaced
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
