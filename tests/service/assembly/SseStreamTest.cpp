#include "service/assembly/SseStream.h"

#include <gtest/gtest.h>

#include "support/Compress.h"
#include "platform/capturekit/InflatedKeepAllowance.h"
#include "platform/capturekit/KitStream.h"

namespace corvane {

void PrintTo(const ParsedSseEvent& e, std::ostream* os) {
    *os << "{id=" << e.Id << (e.HasEventId ? "+" : "-") << " event=" << e.Event << (e.HasEventType ? "+" : "-")
        << " data=\"" << e.Data << "\"}";
}

namespace {

ParsedSseEvent Ev(std::string data, std::string event = "message", std::string id = "", bool hasId = false,
                  bool hasType = false) {
    return {std::move(id), std::move(event), std::move(data), hasId ? 1u : 0u, hasType ? 1u : 0u};
}

struct ParseCase {
    const char* name;
    std::string stream;
    std::vector<ParsedSseEvent> events;
};

std::vector<ParseCase> ParseCases() {
    return {
        {"two data lines", "data: a\ndata: b\n\n", {Ev("a\nb")}},
        {"CR LF and CR", "data: a\r\n\r\ndata:b\r\rdata: c\r\n\n", {Ev("a"), Ev("b"), Ev("c")}},
        {"CR LF is one line end", "data: a\r\ndata: b\r\n\r\n", {Ev("a\nb")}},
        {"byte-order mark", "\xEF\xBB\xBF" "data: x\n\n", {Ev("x")}},
        {"only a leading mark is removed", "data: \xEF\xBB\xBF\n\n", {Ev("\xEF\xBB\xBF")}},
        {"EF without the rest of a mark", "\xEF" "A: 1\ndata: z\n\n", {Ev("z")}},
        {"event, id, comment, retry",
         ": hello\nretry: 10\nevent: tick\nid: 7\ndata:  two blanks\n\n",
         {Ev(" two blanks", "tick", "7", true, true)}},
        {"id carries over, empty event name", "id: 5\ndata: a\n\nevent:\ndata: b\n\n",
         {Ev("a", "message", "5", true), Ev("b", "message", "5", true, true)}},
        {"empty id", "id: 5\ndata: a\n\nid\ndata: b\n\n",
         {Ev("a", "message", "5", true), Ev("b", "message", "", true)}},
        {"id with NUL ignored", std::string("id: 1\ndata: a\n\nid: 2\0x\ndata: b\n\n", 32),
         {Ev("a", "message", "1", true), Ev("b", "message", "1", true)}},
        {"no data no event", "event: x\n\n: c\n\ndata\n\n", {Ev("")}},
        {"field without colon", "data\ndata\n\n", {Ev("\n")}},
        {"unknown names ignored", "Data: no\ndata: yes\n\n", {Ev("yes")}},
        {"unterminated rest waits", "data: a\n\ndata: b", {Ev("a")}},
    };
}

std::vector<ParsedSseEvent> ParsePieces(const std::string& stream, const std::vector<size_t>& cuts) {
    SseParser parser;
    std::vector<ParsedSseEvent> events;
    size_t pos = 0;
    for (size_t cut : cuts) {
        parser.Feed(reinterpret_cast<const uint8_t*>(stream.data()) + pos, cut - pos, events);
        pos = cut;
    }
    parser.Feed(reinterpret_cast<const uint8_t*>(stream.data()) + pos, stream.size() - pos, events);
    parser.Feed(nullptr, 0, events);
    return events;
}

TEST(SseParserTest, SameEventsAtEverySplit) {
    for (const auto& c : ParseCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ParsePieces(c.stream, {}), c.events);
        for (size_t i = 0; i <= c.stream.size(); ++i) {
            ASSERT_EQ(ParsePieces(c.stream, {i}), c.events) << "cut at " << i;
            for (size_t j = i; j <= c.stream.size(); ++j)
                ASSERT_EQ(ParsePieces(c.stream, {i, j}), c.events) << "cuts at " << i << "," << j;
        }
    }
}

TEST(SseParserTest, ByteAtATime) {
    for (const auto& c : ParseCases()) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> cuts;
        for (size_t i = 1; i < c.stream.size(); ++i) cuts.push_back(i);
        EXPECT_EQ(ParsePieces(c.stream, cuts), c.events);
    }
}

TEST(SseParserTest, DataPastTheLimitIsCutAndFlagged) {
    SseParser parser;
    std::vector<ParsedSseEvent> events;
    const std::string big(1000000, 'a');
    std::string first = "data: " + big + "\n";
    parser.Feed(reinterpret_cast<const uint8_t*>(first.data()), first.size(), events);
    EXPECT_FALSE(parser.overflow());
    parser.Feed(reinterpret_cast<const uint8_t*>(first.data()), first.size(), events);  // 2000001 > limit
    EXPECT_TRUE(parser.overflow());
    parser.ClearOverflow();
    std::string rest = "data: more\n\ndata: next\n\n";
    parser.Feed(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Data, big);  // later lines of the cut event are ignored
    EXPECT_EQ(events[1].Data, "next");
    EXPECT_FALSE(parser.overflow());
}

// The service's limit, and a small one as the fuzz target uses: the same
// boundaries either way.
constexpr size_t kLimits[] = {kSseParserLimit, 200};

TEST(SseParserTest, DataAtTheLimitFits) {
    for (size_t limit : kLimits) {
        SCOPED_TRACE(limit);
        SseParser parser(limit);
        std::vector<ParsedSseEvent> events;
        // One data value of exactly the limit, fed in pieces so the line buffer
        // (which also holds "data:" and the LF) never passes the limit.
        const std::string a(limit - 10, 'a');
        std::string first = "data:" + a + "\n";
        std::string second = "data:" + std::string(9, 'b') + "\n\n";
        parser.Feed(reinterpret_cast<const uint8_t*>(first.data()), first.size(), events);
        parser.Feed(reinterpret_cast<const uint8_t*>(second.data()), second.size(), events);
        EXPECT_FALSE(parser.overflow());
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Data.size(), limit);
        // One byte more is too much.
        std::string third = "data:" + std::string(limit + 1, 'c') + "\n\n";
        for (char c : third) parser.Feed(reinterpret_cast<const uint8_t*>(&c), 1, events);
        EXPECT_TRUE(parser.overflow());
        EXPECT_EQ(events.size(), 1u);
    }
}

TEST(SseParserTest, BufferPastTheLimitDropsTheEvent) {
    for (size_t limit : kLimits) {
        SCOPED_TRACE(limit);
        SseParser parser(limit);
        std::vector<ParsedSseEvent> events;
        std::string start = "data: a\n\ndata: kept-out\n" + std::string(limit - 100, 'x');
        parser.Feed(reinterpret_cast<const uint8_t*>(start.data()), start.size(), events);
        std::string more(200, 'y');
        parser.Feed(reinterpret_cast<const uint8_t*>(more.data()), more.size(), events);
        EXPECT_TRUE(parser.overflow());
        EXPECT_EQ(parser.buffered(), 0u);
        std::string after = "\ndata: b\n\n";
        parser.Feed(reinterpret_cast<const uint8_t*>(after.data()), after.size(), events);
        EXPECT_EQ(events, (std::vector<ParsedSseEvent>{Ev("a"), Ev("b")}));
    }
}

// A long line is given up alone: the complete events behind it, in the same
// read or later ones, are still read, whatever the pieces the stream comes in.
// A line as long as the limit (its line end not counted) is read whole.
TEST(SseParserTest, OnlyALineOverTheLimitIsGivenUp) {
    for (size_t limit : kLimits) {
        for (size_t over : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, limit}) {
            for (const char* end : {"\n", "\r\n", "\r"}) {
                SCOPED_TRACE("limit " + std::to_string(limit) + " line " + std::to_string(limit + over) +
                             (end[0] == '\r' && end[1] ? " CRLF" : end[0] == '\r' ? " CR" : " LF"));
                const std::string eol = end;
                const std::string data(limit + over - 6, 'x');
                std::string stream = "data: first" + eol + eol + "data: " + data + eol + eol;
                std::vector<ParsedSseEvent> want = {Ev("first")};
                if (over == 0) want.push_back(Ev(data));
                for (int i = 1; i <= 5; ++i) {
                    stream += "data: small " + std::to_string(i) + eol + eol;
                    want.push_back(Ev("small " + std::to_string(i)));
                }
                for (size_t piece : {stream.size(), size_t{24064}, size_t{4093}, size_t{61}}) {
                    if (limit == kSseParserLimit && piece < 4093) continue;  // a million feeds tell nothing more
                    SCOPED_TRACE("pieces of " + std::to_string(piece));
                    SseParser parser(limit);
                    std::vector<ParsedSseEvent> events;
                    for (size_t at = 0; at < stream.size(); at += piece)
                        parser.Feed(reinterpret_cast<const uint8_t*>(stream.data()) + at,
                                    std::min(piece, stream.size() - at), events);
                    parser.Feed(nullptr, 0, events);
                    ASSERT_EQ(events.size(), want.size());
                    EXPECT_TRUE(events == want);
                    EXPECT_EQ(parser.overflow(), over > 0);
                    EXPECT_EQ(parser.eventsGivenUp(), over > 0 ? 1u : 0u);
                    EXPECT_LE(parser.buffered(), limit);
                }
            }
        }
    }
}

// A comment line too long gives up no event; a long data line gives up its
// event once, however many pieces the rest of the line comes in.
TEST(SseParserTest, GivenUpEventsAreCountedOnce) {
    const size_t limit = 200;
    SseParser parser(limit);
    std::vector<ParsedSseEvent> events;
    auto feed = [&](const std::string& text) {
        parser.Feed(reinterpret_cast<const uint8_t*>(text.data()), text.size(), events);
    };
    feed(": " + std::string(500, 'c') + "\ndata: a\n\n");
    EXPECT_EQ(parser.eventsGivenUp(), 0u);
    feed("data: " + std::string(150, 'd'));
    for (int i = 0; i < 10; ++i) feed(std::string(100, 'd'));
    feed("\ndata: b\n\n");
    EXPECT_EQ(parser.eventsGivenUp(), 1u);
    EXPECT_EQ(events, (std::vector<ParsedSseEvent>{Ev("a"), Ev("b")}));
}

TEST(SseHeadTest, ContentTypeAndCoding) {
    EXPECT_TRUE(IsSseCandidate("HTTP/1.1 200 OK\r\nContent-Type:  Text/Event-Stream ; charset=utf-8\r\n\r\n", "", false));
    EXPECT_TRUE(IsSseCandidate("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Encoding: gzip\r\n", "",
                               false));
    EXPECT_FALSE(IsSseCandidate("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Encoding: br\r\n", "",
                                false));
    EXPECT_FALSE(IsSseCandidate("HTTP/1.1 200 OK\r\nContent-Type: text/event-streams\r\n", "", false));
    const char* raw = ":status: 200\r\ncontent-type: text/event-stream\r\ncontent-encoding: deflate\r\n";
    EXPECT_TRUE(IsSseCandidate("HTTP/2 200\r\n", raw, true));
    EXPECT_FALSE(IsSseCandidate("HTTP/2 200\r\n", raw, false));
    EXPECT_EQ(GetResponseContentEncoding("HTTP/2 200\r\n", raw, true), "deflate");
}

class RecordingSink : public SseMessageSink {
public:
    bool SendSseEvent(SseEventMessage& e) override {
        if (failEventsFrom && e.Number >= failEventsFrom) return false;
        events.push_back(e);
        return true;
    }
    bool SendSseSummary(SseSummaryMessage& s) override {
        summaries.push_back(s);
        return true;
    }
    bool SendSseFinalState(SseFinalStateMessage& f) override {
        finals.push_back(f);
        return true;
    }
    uint32_t failEventsFrom = 0;
    std::vector<SseEventMessage> events;
    std::vector<SseSummaryMessage> summaries;
    std::vector<SseFinalStateMessage> finals;
};

SseTransaction Tx() {
    SseTransaction tx;
    tx.Id = 12;
    tx.IsModified = 1;
    tx.Timings.sendStart = 100;
    tx.StreamId = 3;
    return tx;
}

TEST(SseStreamStateTest, GzipStreamPumpedAsItGrows) {
    std::string plain = "id: 1\ndata: first\n\n";
    for (int i = 0; i < 500; ++i) plain += "data: line " + std::to_string(i) + "\n\n";
    std::string body = test::Gzip(plain);
    SseStreamState state;
    RecordingSink sink;
    state.Start(Tx(), "gzip");
    kit::KitStream stream;
    for (size_t pos = 0; pos < body.size(); pos += 97) {
        stream.seek(0, kit::SeekOrigin::End);
        stream.write(std::string_view(body).substr(pos, 97));
        state.Pump(stream, sink, 500);
    }
    EXPECT_EQ(state.consumed(), body.size());
    ASSERT_EQ(sink.events.size(), 501u);
    EXPECT_EQ(sink.events[0].Number, 1u);
    EXPECT_EQ(sink.events[0].Data, "first");
    EXPECT_EQ(sink.events[0].EventId, "1");
    EXPECT_EQ(sink.events[0].Key.Id, 12u);
    EXPECT_EQ(sink.events[0].Key.IsModified, 1u);
    EXPECT_EQ(sink.events[0].Key.Timestamp, 500);
    EXPECT_EQ(sink.events[0].StreamId, 3u);
    EXPECT_EQ(sink.events[500].Number, 501u);
    EXPECT_EQ(sink.events[500].Data, "line 499");
    EXPECT_EQ(sink.events[500].EventId, "1");

    SseFinalValues values;
    state.Finish(SseEndReason::CompleteResponse, &stream, values, sink, 900);
    ASSERT_EQ(sink.finals.size(), 1u);
    EXPECT_EQ(sink.finals[0].ContentSizeRaw, body.size());
    EXPECT_EQ(sink.finals[0].ContentSizeUnzip, plain.size());
    EXPECT_EQ(values.ContentSizeUnzip, plain.size());
    ASSERT_EQ(sink.summaries.size(), 1u);
    const SseSummaryMessage& s = sink.summaries[0];
    EXPECT_EQ(s.SseTotalEvents, 501u);
    EXPECT_EQ(s.SseFirstEventNumber, 1u);
    EXPECT_EQ(s.SseLastEventNumber, 501u);
    EXPECT_EQ(s.SseCapturedBytes, static_cast<int64_t>(body.size()));
    EXPECT_EQ(s.SseLastEventId, "1");
    EXPECT_EQ(s.SseEndedCleanly, 1u);
    EXPECT_EQ(s.SseWasTruncated, 0u);
    EXPECT_EQ(s.SseCompletionReason, 1u);
    EXPECT_EQ(s.SseIssueFlags, 0u);
    EXPECT_FALSE(state.active());
    EXPECT_EQ(state.rawBytes(), 0u);  // reset after the summary
}

// Through the stream state the service runs: an event whose data line is
// one byte over the limit is given up and counted in the summary; the events
// around it go out numbered one after another.
TEST(SseStreamStateTest, EventOverTheLimitIsCountedInTheSummary) {
    SseStreamState state;
    RecordingSink sink;
    state.Start(Tx(), "");
    kit::KitStream stream;
    stream.write("data: before\n\ndata: " + std::string(kSseParserLimit - 5, 'x') + "\n\n");
    for (int i = 1; i <= 5; ++i) stream.write("data: after " + std::to_string(i) + "\n\n");
    state.Pump(stream, sink, 10);
    SseFinalValues values;
    state.Finish(SseEndReason::CompleteResponse, &stream, values, sink, 20);
    ASSERT_EQ(sink.events.size(), 6u);
    EXPECT_EQ(sink.events[0].Data, "before");
    for (uint32_t i = 1; i <= 5; ++i) {
        EXPECT_EQ(sink.events[i].Number, i + 1);
        EXPECT_EQ(sink.events[i].Data, "after " + std::to_string(i));
    }
    ASSERT_EQ(sink.summaries.size(), 1u);
    EXPECT_EQ(sink.summaries[0].SseEventsGivenUp, 1u);
    EXPECT_EQ(sink.summaries[0].SseIssueFlags & kSseFlagParserOverflow, kSseFlagParserOverflow);
    EXPECT_EQ(sink.summaries[0].SseWasTruncated, 1u);
}

TEST(SseStreamStateTest, ClosingRecordsTakeTheResponseAsItEnded) {
    SseStreamState state;
    RecordingSink sink;
    state.Start(Tx(), "");  // modified, request sent at 100
    kit::KitStream stream;
    stream.write("data: a\n\n");
    state.Pump(stream, sink, 300);
    SseFinalValues values;
    values.IsModified = 0;
    values.Timings = Tx().Timings;
    values.Timings.recvStart = 200;
    values.Timings.recvEnd = 900;
    state.Finish(SseEndReason::CompleteResponse, &stream, values, sink, 950);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].Key.Timings.recvEnd, 0);  // events go out under the head's timings
    ASSERT_EQ(sink.finals.size(), 1u);
    ASSERT_EQ(sink.summaries.size(), 1u);
    for (const TransactionKey& key : {sink.finals[0].Key, sink.summaries[0].Key}) {
        EXPECT_EQ(key.Id, 12u);
        EXPECT_EQ(key.IsModified, 0u);
        EXPECT_EQ(key.Timings.sendStart, 100);
        EXPECT_EQ(key.Timings.recvStart, 200);
        EXPECT_EQ(key.Timings.recvEnd, 900);
        EXPECT_EQ(key.Timestamp, 950);
    }
}

TEST(SseStreamStateTest, EndingsAndFlags) {
    struct Case {
        const char* name;
        std::string body;
        SseEndReason reason;
        uint32_t failFrom;
        uint32_t events;
        uint32_t flags;
        uint32_t truncated;
    } cases[] = {
        {"clean", "data: a\n\n", SseEndReason::CompleteResponse, 0, 1, 0, 0},
        {"ends after a data line", "data: a\n\ndata: b\n", SseEndReason::CompleteResponse, 0, 1, 0x02, 1},
        {"ends inside a line", "data: a\n\ndata: b", SseEndReason::ConnectionClosed, 0, 1, 0x02 | 0x08, 1},
        {"CR LF CR LF end", "data: a\r\n\r\n", SseEndReason::ConnectionClosed, 0, 1, 0x08, 1},
        {"send fails", "data: a\n\ndata: b\n\ndata: c\n\n", SseEndReason::CompleteResponse, 2, 1, 0x04, 1},
        {"replaced after bytes", "data: a\n\n", SseEndReason::ReplacedByNewRequest, 0, 1, 0, 1},
        {"replaced before bytes", "", SseEndReason::ReplacedByNewRequest, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SseStreamState state;
        RecordingSink sink;
        sink.failEventsFrom = c.failFrom;
        state.Start(Tx(), "");
        kit::KitStream stream;
        stream.write(c.body);
        state.Pump(stream, sink, 1);
        SseFinalValues values;
        state.Finish(c.reason, nullptr, values, sink, 2);
        EXPECT_EQ(sink.events.size(), c.events);
        ASSERT_EQ(sink.summaries.size(), 1u);
        EXPECT_EQ(sink.summaries[0].SseIssueFlags, c.flags);
        EXPECT_EQ(sink.summaries[0].SseWasTruncated, c.truncated);
        EXPECT_EQ(sink.summaries[0].SseCompletionReason, static_cast<uint32_t>(c.reason));
        EXPECT_EQ(sink.finals.size(), 1u);
        EXPECT_EQ(sink.finals[0].ContentSizeRaw, c.body.size());
    }
}

TEST(SseStreamStateTest, CorruptCodingCountsBytesButParsesNothing) {
    SseStreamState state;
    RecordingSink sink;
    state.Start(Tx(), "gzip");
    kit::KitStream stream;
    stream.write("data: plain text, not gzip\n\n");
    state.Pump(stream, sink, 1);
    stream.write("data: more\n\n");
    state.Pump(stream, sink, 1);
    SseFinalValues values;
    values.fromObject = true;
    values.ContentSizeRaw = 77;
    values.ContentSizeUnzip = 88;
    values.TrailersRaw = "x: y";
    state.Finish(SseEndReason::CompleteResponse, &stream, values, sink, 2);
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(sink.summaries[0].SseIssueFlags, kSseFlagDecodingFailed);
    EXPECT_EQ(sink.summaries[0].SseCapturedBytes, 40);
    EXPECT_EQ(sink.finals[0].ContentSizeRaw, 77u);
    EXPECT_EQ(sink.finals[0].ContentSizeUnzip, 88u);
    EXPECT_EQ(sink.finals[0].TrailersRaw, "x: y");
}

// A stream that turns into a bomb within its first piece read: the events
// decoded before decoding stopped there go out, and the summary says it
// stopped because the stream inflates past what is kept, not because it is
// damaged.
TEST(SseStreamStateTest, EventsBeforeADecodingStopAreSentAndTheStopIsSaid) {
    std::string plain;
    uint32_t x = 5;
    int ordinary = 0;
    while (plain.size() < 12000) {
        std::string data;
        for (int i = 0; i < 200; ++i) data.push_back(static_cast<char>('A' + ((x = x * 1103515245u + 12345u) >> 16) % 58));
        plain += "data: " + data + "\n\n";
        ++ordinary;
    }
    plain += "data: last\n\n";
    plain += "data: " + std::string(40u << 20, 'a') + "\n\n";
    const std::string body = test::Gzip(plain);
    ASSERT_GT(body.size(), kSseReadPiece);
    SseStreamState state;
    RecordingSink sink;
    state.Start(Tx(), "gzip");
    kit::KitStream stream;
    stream.write(body);
    state.Pump(stream, sink, 1);
    SseFinalValues values;
    state.Finish(SseEndReason::CompleteResponse, &stream, values, sink, 2);
    ASSERT_EQ(sink.events.size(), static_cast<size_t>(ordinary) + 1);
    EXPECT_EQ(sink.events.back().Data, "last");
    ASSERT_EQ(sink.summaries.size(), 1u);
    const uint32_t stop = kSseFlagDecodingFailed | kSseFlagInflatesPastKept;
    EXPECT_EQ(sink.summaries[0].SseIssueFlags & stop, stop);
    EXPECT_EQ(sink.summaries[0].SseWasTruncated, 1u);
    EXPECT_LE(values.ContentSizeUnzip, kit::InflatedKeepAllowance(body.size()));
}

TEST(SseStreamStateTest, ShrinkingStreamRestartsOffsetAndInactiveIgnores) {
    SseStreamState state;
    RecordingSink sink;
    kit::KitStream stream;
    stream.write("data: a\n\n");
    state.Pump(stream, sink, 1);  // not started: nothing
    EXPECT_TRUE(sink.events.empty());
    state.Start(Tx(), "");
    state.Pump(stream, sink, 1);
    EXPECT_EQ(sink.events.size(), 1u);
    kit::KitStream shorter;
    shorter.write("dat");
    state.Pump(shorter, sink, 1);
    EXPECT_EQ(state.consumed(), 3u);
    SseFinalValues values;
    state.Finish(SseEndReason::ConnectionClosed, nullptr, values, sink, 1);
    state.Finish(SseEndReason::ConnectionClosed, nullptr, values, sink, 1);
    EXPECT_EQ(sink.summaries.size(), 1u);
}

}  // namespace
}  // namespace corvane
