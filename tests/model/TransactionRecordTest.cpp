#include "ui/model/TransactionRecord.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DiagnosticLogCapture.h"

namespace corvane {
namespace {

SseEventMessage Part(uint32_t number, uint32_t offset, std::string_view data, bool last) {
    SseEventMessage p;
    p.Number = number;
    p.Offset = offset;
    p.Data = std::string(data);
    p.IsLastPart = last ? 1 : 0;
    return p;
}

TEST(TransactionRecord, ByteSizeIsClampedNotWrapped) {
    TransactionRecord r;
    r.Request.HeaderText = "GET / HTTP/1.1\r\n\r\n";
    r.Request.ContentSizeRaw = 10;
    r.Response.ContentSizeRaw = 5;
    r.Response.WebSocketBytesOnWire = 3;
    EXPECT_EQ(RecordByteSize(r), 18 + 10 + 5 + 3);
    r.Request.ContentSizeRaw = INT_MAX;
    r.Response.ContentSizeRaw = INT_MAX;
    EXPECT_EQ(RecordByteSize(r), INT_MAX);
}

TEST(TransactionRecord, OwnsWebSocketState) {
    static int destroyed = 0;
    struct FakeState : WebSocketDecodeState {
        ~FakeState() override { ++destroyed; }
    };
    {
        TransactionRecord r;
        r.WebSocketState = std::make_unique<FakeState>();
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(SseAssembly, SinglePartAndEmptyEventsCompleteAtOnce) {
    TransactionRecord r;
    SseEventMessage p = Part(1, 0, "hello", true);
    p.HasEventId = 1;
    p.EventId = "e1";
    p.Key.Timestamp = 77;
    EXPECT_TRUE(AddSseEventPart(r, p));
    EXPECT_TRUE(AddSseEventPart(r, Part(2, 0, "", true)));
    ASSERT_EQ(r.SseEvents.size(), 2u);
    EXPECT_EQ(r.SseEvents[0].Data, "hello");
    EXPECT_EQ(r.SseEvents[0].Timing, 77);
    EXPECT_EQ(r.SseEvents[1].Data, "");
    EXPECT_EQ(r.SseTotalEvents, 2);
    EXPECT_EQ(r.SseFirstEventNumber, 1);
    EXPECT_EQ(r.SseLastEventNumber, 2);
    EXPECT_EQ(r.SseLastEventId, "e1");
    EXPECT_EQ(r.IsSse, 1);
    EXPECT_TRUE(r.PendingSseEvents.empty());
    EXPECT_EQ(r.PendingBytes, 0u);
}

TEST(SseAssembly, PartsInAnyOrderAndRepeatsCountOnce) {
    TransactionRecord r;
    std::string tail(50, 't'), head(100, 'h');
    EXPECT_FALSE(AddSseEventPart(r, Part(3, 100, tail, true)));
    EXPECT_FALSE(AddSseEventPart(r, Part(3, 100, tail, true)));
    EXPECT_EQ(r.PendingSseEvents.at(3).ReceivedCount, 50);
    EXPECT_EQ(r.PendingBytes, 300u);
    EXPECT_TRUE(AddSseEventPart(r, Part(3, 0, head, false)));
    ASSERT_EQ(r.SseEvents.size(), 1u);
    EXPECT_EQ(r.SseEvents[0].Data, head + tail);
    EXPECT_EQ(r.PendingBytes, 0u);
}

TEST(SseAssembly, RefusedParts) {
    TransactionRecord r;
    EXPECT_FALSE(AddSseEventPart(r, Part(0, 0, "x", true)));
    EXPECT_FALSE(AddSseEventPart(r, Part(0x80000000u, 0, "x", true)));  // reads as negative
    EXPECT_FALSE(AddSseEventPart(r, Part(1, 0xFFFFFFFFu, "xy", true)));  // wraps
    EXPECT_EQ(r.DroppedSseEvents, 0);
    std::string big(10, 'b');
    EXPECT_FALSE(AddSseEventPart(r, Part(2, 0, "x", false)));
    EXPECT_FALSE(AddSseEventPart(r, Part(2, kMaxSseEventDataBytes - 5, big, false)));
    EXPECT_EQ(r.DroppedSseEvents, 1);
    EXPECT_EQ(r.PendingSseEvents.count(2), 0u);
    EXPECT_TRUE(r.SseEvents.empty());
}

TEST(SseAssembly, CountBudgetEvictsLowestOtherNumber) {
    TransactionRecord r;
    for (uint32_t n = 1; n <= 256; ++n) ASSERT_FALSE(AddSseEventPart(r, Part(n, 0, "a", false)));
    EXPECT_EQ(r.PendingSseEvents.size(), 256u);
    EXPECT_FALSE(AddSseEventPart(r, Part(300, 0, "a", false)));
    EXPECT_EQ(r.PendingSseEvents.size(), 256u);
    EXPECT_EQ(r.PendingSseEvents.count(1), 0u);
    EXPECT_EQ(r.PendingSseEvents.count(300), 1u);
    EXPECT_EQ(r.DroppedSseEvents, 1);
    EXPECT_EQ(r.PendingBytes, 256u * 2);
}

TEST(SseAssembly, ByteBudgetNeverEvictsTheGrowingEvent) {
    TransactionRecord r;
    std::string chunk(209000, 'c');
    // Events 1..10 each hold 418000 bytes (data plus flags): 4,180,000 in all.
    for (uint32_t n = 1; n <= 10; ++n) ASSERT_FALSE(AddSseEventPart(r, Part(n, 0, chunk, false)));
    ASSERT_EQ(r.PendingBytes, 4180000u);
    // Growing event 5 to 262144 bytes needs 106288 more: over 4 MiB, so event 1 goes.
    std::string more(262144 - 209000, 'm');
    EXPECT_FALSE(AddSseEventPart(r, Part(5, 209000, more, false)));
    EXPECT_EQ(r.PendingSseEvents.count(1), 0u);
    EXPECT_EQ(r.PendingSseEvents.count(5), 1u);
    EXPECT_EQ(r.DroppedSseEvents, 1);
    EXPECT_LE(r.PendingBytes, kMaxPendingSseBytes);
    EXPECT_EQ(r.PendingBytes, 4180000u - 418000u + 106288u);

    TransactionRecord alone;
    ASSERT_FALSE(AddSseEventPart(alone, Part(5, 0, chunk, false)));
    alone.PendingBytes = kMaxPendingSseBytes;  // nothing else to evict
    EXPECT_FALSE(AddSseEventPart(alone, Part(5, 209000, more, false)));
    EXPECT_EQ(alone.PendingSseEvents.count(5), 1u);
}

TEST(SseAssembly, LateDuplicateReplacesWithoutCounting) {
    TransactionRecord r;
    ASSERT_TRUE(AddSseEventPart(r, Part(4, 0, "one", true)));
    ASSERT_TRUE(AddSseEventPart(r, Part(2, 0, "two", true)));
    ASSERT_TRUE(AddSseEventPart(r, Part(4, 0, "again", true)));
    ASSERT_EQ(r.SseEvents.size(), 2u);
    EXPECT_EQ(r.SseEvents[0].Number, 2);
    EXPECT_EQ(r.SseEvents[1].Data, "again");
    EXPECT_EQ(r.SseTotalEvents, 2);
    EXPECT_EQ(r.SseEventRevision, 3u);
    EXPECT_EQ(r.SseFirstEventNumber, 2);
}

// Whatever order the events complete in, the list ends up in number order,
// each number once, the last copy of a repeated number kept.
TEST(SseAssembly, EventsAreKeptInNumberOrder) {
    const std::vector<std::vector<uint32_t>> arrivals = {
        {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {2, 4, 1, 5, 3}, {1, 2, 5, 3, 4, 5, 1}, {3, 3, 1, 2, 2, 4, 5},
    };
    for (const auto& order : arrivals) {
        TransactionRecord r;
        for (size_t i = 0; i < order.size(); ++i)
            ASSERT_TRUE(AddSseEventPart(r, Part(order[i], 0, std::to_string(i), true)));
        ASSERT_EQ(r.SseEvents.size(), 5u);
        for (int n = 1; n <= 5; ++n) {
            EXPECT_EQ(r.SseEvents[static_cast<size_t>(n - 1)].Number, n);
            // The index of the last arrival of this number.
            size_t last = 0;
            for (size_t i = 0; i < order.size(); ++i)
                if (order[i] == static_cast<uint32_t>(n)) last = i;
            EXPECT_EQ(r.SseEvents[static_cast<size_t>(n - 1)].Data, std::to_string(last));
        }
        EXPECT_EQ(r.SseTotalEvents, 5);
    }
}

TEST(SseAssembly, SummaryDropsPendingEvents) {
    TransactionRecord r;
    AddSseEventPart(r, Part(1, 0, "partial", false));
    SseSummaryMessage s;
    s.SseTotalEvents = 5;
    s.SseFirstEventNumber = 1;
    s.SseLastEventNumber = 5;
    s.SseCapturedBytes = 900;
    s.SseLastEventId = "";
    s.SseCompletionReason = 3;
    s.Key.Timings.recvEnd = 44;
    r.SseLastEventId = "old";
    ApplySseSummary(r, s);
    EXPECT_TRUE(r.PendingSseEvents.empty());
    EXPECT_EQ(r.PendingBytes, 0u);
    EXPECT_EQ(r.SseTotalEvents, 5);
    EXPECT_EQ(r.SseCapturedBytes, 900);
    EXPECT_EQ(r.SseLastEventId, "");
    EXPECT_EQ(r.Timings.recvEnd, 44);
    EXPECT_TRUE(r.IsSseTruncated());
}

// An event past the size kept arrives in many parts: it is given up and
// counted once, its later parts start nothing, and the events after it are
// kept. The summary adds the events the service gave up and those that
// were still waiting for parts.
TEST(SseAssembly, EventsNotKeptAreCountedOncePerEventWithTheirReason) {
    TransactionRecord r;
    EXPECT_TRUE(AddSseEventPart(r, Part(1, 0, "small", true)));
    const std::string piece(24064, 'p');
    const uint32_t bigLength = 300000;
    for (uint32_t at = 0; at < bigLength; at += static_cast<uint32_t>(piece.size())) {
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(piece.size()), bigLength - at);
        EXPECT_FALSE(AddSseEventPart(r, Part(2, at, piece.substr(0, n), at + n == bigLength)));
    }
    EXPECT_EQ(r.SseEventsTooLarge, 1);
    EXPECT_TRUE(r.PendingSseEvents.empty()) << "later parts of a given-up event wait for nothing";
    EXPECT_EQ(r.PendingBytes, 0u);
    EXPECT_TRUE(AddSseEventPart(r, Part(3, 0, "after", true)));
    EXPECT_FALSE(AddSseEventPart(r, Part(4, 0, "never ends", false)));
    EXPECT_EQ(r.SseEventsNotKept(), 1);

    SseSummaryMessage s;
    s.SseTotalEvents = 5;
    s.SseLastEventNumber = 5;
    s.SseCompletionReason = 1;
    s.SseEndedCleanly = 1;
    s.SseEventsGivenUp = 2;
    ApplySseSummary(r, s);
    ASSERT_EQ(r.SseEvents.size(), 2u);
    EXPECT_EQ(r.SseEvents[1].Data, "after");
    EXPECT_EQ(r.SseEventsTooLarge, 1);
    EXPECT_EQ(r.SseEventsUnfinished, 1);
    EXPECT_EQ(r.SseEventsGivenUpByService, 2);
    EXPECT_EQ(r.SseEventsNotKept(), 4);
    EXPECT_TRUE(r.IsSseTruncated()) << "a stream that lost events is not whole";
}

TEST(SseAssembly, NotKeptTextSaysHowManyAndWhy) {
    constexpr uint32_t kPastKept = kSseFlagDecodingFailed | kSseFlagInflatesPastKept;
    struct Case {
        int tooLarge, unfinished, service;
        uint32_t flags;
        const char* text;
    } cases[] = {
        {0, 0, 0, 0, ""},
        {0, 0, 0, kSseFlagParserOverflow, ""},
        {1, 0, 0, 0, "1 event not kept: 1 larger than the 262,144 bytes kept of one event"},
        {2, 1, 3, 0,
         "6 events not kept: 2 larger than the 262,144 bytes kept of one event; 3 with a line longer than the "
         "capture service's 1,540,096 bytes; 1 unfinished when given up"},
        {0, 4, 0, 0, "4 events not kept: 4 unfinished when given up"},
        // The service stopped decoding: how many events came after is not
        // known, but that the rest was not read, and why, is said.
        {0, 0, 0, kPastKept,
         "The rest of the stream was not read: it inflates more than 32 times its size as received, past what "
         "capture decodes"},
        {1, 0, 0, kPastKept,
         "1 event not kept: 1 larger than the 262,144 bytes kept of one event; the rest of the stream was not read: "
         "it inflates more than 32 times its size as received, past what capture decodes"},
        {0, 0, 0, kSseFlagDecodingFailed, "The rest of the stream was not read: its content coding is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HttpTransaction t;
        t.SseEventsTooLarge = c.tooLarge;
        t.SseEventsUnfinished = c.unfinished;
        t.SseEventsGivenUpByService = c.service;
        t.SseIssueFlags = c.flags;
        EXPECT_EQ(SseEventsNotKeptText(t), c.text);
        EXPECT_EQ(t.SseRestNotRead(), (c.flags & kSseFlagDecodingFailed) != 0);
    }
}

// The limits document's paragraph on server-sent events names the limits the
// code keeps, as the user reads them in the reasons given.
TEST(SseAssembly, TheLimitsDocumentNamesTheLimitsKept) {
    std::ifstream in(CORVANE_LIMITS_DOC);
    ASSERT_TRUE(in) << CORVANE_LIMITS_DOC;
    const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t start = doc.find("- Server-sent events:");
    ASSERT_NE(start, std::string::npos);
    const std::string paragraph = doc.substr(start, doc.find("\n- ", start + 1) - start);
    HttpTransaction t;
    t.SseEventsTooLarge = 1;
    t.SseEventsGivenUpByService = 1;
    const std::string reasons = SseEventsNotKeptText(t);
    for (uint32_t limit : {kMaxSseEventDataBytes, kSseServiceLineLimit}) {
        std::string shown = std::to_string(limit);
        for (size_t i = shown.size(); i > 3; i -= 3) shown.insert(i - 3, ",");
        SCOPED_TRACE(shown);
        EXPECT_NE(paragraph.find(shown + " bytes"), std::string::npos) << paragraph;
        EXPECT_NE(reasons.find(shown + " bytes"), std::string::npos) << reasons;
    }
}

TEST(SseAssembly, FinalStateKeepsLargerSizes) {
    TransactionRecord r;
    r.Response.ContentSizeRaw = 100;
    SseFinalStateMessage m;
    m.ContentSizeRaw = 50;
    m.ContentSizeUnzip = 0xFFFFFFFFu;
    m.TrailersRaw = "grpc-status: 0\r\n";
    ApplySseFinalState(r, m);
    EXPECT_EQ(r.Response.ContentSizeRaw, 100);
    EXPECT_EQ(r.Response.ContentSizeUnzip, INT_MAX);
    EXPECT_EQ(r.TrailersRaw, "grpc-status: 0\r\n");
}

TEST(SseAssembly, CapturedBytesClamp) {
    test::DiagnosticLogCapture log;
    TransactionRecord r;
    int clamped = -1;
    r.Response.ContentSizeRaw = 1000;
    EXPECT_EQ(ClampSseCapturedBytes(r, 3000000000LL, clamped), INT_MAX - 1000);
    EXPECT_EQ(clamped, INT_MAX);
    UpdateSseCapturedBytes(r, 3000000000LL, clamped);
    EXPECT_EQ(r.SseCapturedBytes, 3000000000LL);
    EXPECT_EQ(r.Response.ContentSizeRaw, INT_MAX);
    ClampSseCapturedBytes(r, 5000000000LL, clamped);
    EXPECT_EQ(log.Count("SSE captured byte counter reached INT_MAX and was truncated."), 1u);
    EXPECT_EQ(ClampSseCapturedBytes(r, -5, clamped), 0);
    EXPECT_EQ(clamped, 0);
}

}  // namespace
}  // namespace corvane
