#include "platform/capturekit/Http1Parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::kit {
namespace {

// What a parser made of a byte sequence, as a readable list:
// "H:<start line>" for a head, "B:<body bytes so far merged>", "E" end, "X:<error>".
struct ParseRun {
    std::vector<std::string> events;
    std::string raw;  // every consumed byte, in order
};

void Append(ParseRun& run, const std::string& event) {
    // Merge consecutive body pieces so the list does not depend on the cuts.
    if (event.rfind("B:", 0) == 0 && !run.events.empty() && run.events.back().rfind("B:", 0) == 0) {
        run.events.back() += event.substr(2);
        return;
    }
    if (event == "B:") return;
    run.events.push_back(event);
}

ParseRun Parse(Http1Parser& parser, const std::vector<std::string>& pieces, bool finish) {
    ParseRun run;
    std::string pending;
    auto drain = [&] {
        while (true) {
            Http1Step step = parser.Next(pending);
            run.raw += pending.substr(0, step.consumed);
            switch (step.kind) {
                case Http1StepKind::NeedMore:
                    pending.erase(0, step.consumed);
                    return;
                case Http1StepKind::Head: {
                    std::string line = parser.head().startLine;
                    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
                    Append(run, "H:" + line);
                    break;
                }
                case Http1StepKind::Body:
                    Append(run, "B:" + std::string(step.body));
                    break;
                case Http1StepKind::End:
                    Append(run, "E");
                    break;
                case Http1StepKind::Error:
                    Append(run, "X:" + parser.error());
                    pending.clear();
                    return;
            }
            pending.erase(0, step.consumed);
            if (parser.switchedProtocols()) return;
        }
    };
    for (const auto& p : pieces) {
        pending += p;
        drain();
        if (!run.events.empty() && run.events.back().rfind("X:", 0) == 0) return run;
    }
    if (finish) {
        Http1Step step = parser.Finish(pending);
        if (step.kind == Http1StepKind::End) Append(run, "E");
        if (step.kind == Http1StepKind::Error) Append(run, "X:" + parser.error());
    }
    return run;
}

struct Case {
    const char* name;
    Http1Role role;
    std::vector<std::string> responseTo;  // methods the responses answer
    std::string input;
    bool finish;
    std::vector<std::string> expected;
};

const Case kCases[] = {
    {"get without body", Http1Role::Request, {}, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", false, {"H:GET /a HTTP/1.1", "E"}},
    {"pipelined requests stay in order", Http1Role::Request, {},
     "GET /1 HTTP/1.1\r\nHost: x\r\n\r\nPOST /2 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /3 HTTP/1.1\r\n\r\n", false,
     {"H:GET /1 HTTP/1.1", "E", "H:POST /2 HTTP/1.1", "B:abc", "E", "H:GET /3 HTTP/1.1", "E"}},
    {"chunked request with extension and trailer", Http1Role::Request, {},
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n", false,
     {"H:POST / HTTP/1.1", "B:hello world", "E"}},
    {"response to HEAD has no body", Http1Role::Response, {"HEAD"}, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", false,
     {"H:HTTP/1.1 200 OK", "E"}},
    {"204 and 304 have no body", Http1Role::Response, {"GET", "GET"},
     "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nHTTP/1.1 304 Not Modified\r\n\r\n", false,
     {"H:HTTP/1.1 204 No Content", "E", "H:HTTP/1.1 304 Not Modified", "E"}},
    {"interim response then final", Http1Role::Response, {"POST"},
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
     {"H:HTTP/1.1 100 Continue", "E", "H:HTTP/1.1 200 OK", "B:ok", "E"}},
    {"close-delimited response ends at close", Http1Role::Response, {"GET"}, "HTTP/1.0 200 OK\r\n\r\nall of it", true,
     {"H:HTTP/1.0 200 OK", "B:all of it", "E"}},
    {"chunked response", Http1Role::Response, {"GET"},
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false,
     {"H:HTTP/1.1 200 OK", "B:abc", "E"}},
    {"malformed start line", Http1Role::Request, {}, "GET /a b HTTP/1.1\r\n\r\n", false, {"X:malformed start line"}},
    {"two-token request line", Http1Role::Request, {}, "GET HTTP/1.1\r\n\r\n", false, {"X:malformed start line"}},
    {"unknown version", Http1Role::Request, {}, "GET / HTTP/2.0\r\n\r\n", false, {"X:malformed start line"}},
    {"19-digit content length", Http1Role::Request, {}, "POST / HTTP/1.1\r\nContent-Length: 1234567890123456789\r\n\r\n",
     false, {"X:malformed header line"}},
    // Only digits frame a body: with a sign or a list the bytes behind the
    // head would be read as the next message by one party and as body by another.
    {"negative content length", Http1Role::Request, {},
     "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n", false, {"X:malformed header line"}},
    {"signed content length", Http1Role::Request, {}, "POST / HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc", false,
     {"X:malformed header line"}},
    {"content length list", Http1Role::Request, {}, "POST / HTTP/1.1\r\nContent-Length: 3, 3\r\n\r\nabc", false,
     {"X:malformed header line"}},
    {"hex content length", Http1Role::Request, {}, "POST / HTTP/1.1\r\nContent-Length: 0x3\r\n\r\nabc", false,
     {"X:malformed header line"}},
    {"negative content length on a response", Http1Role::Response, {"GET"},
     "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc", true, {"X:malformed header line"}},
    {"transfer encoding wins over content length on a response", Http1Role::Response, {"GET"},
     "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false,
     {"H:HTTP/1.1 200 OK", "B:abc", "E"}},
    {"conflicting content lengths", Http1Role::Request, {},
     "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", false, {"X:malformed header line"}},
    {"both framings on a request", Http1Role::Request, {},
     "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", false,
     {"X:request with an ambiguous body length"}},
    {"folded header line", Http1Role::Request, {}, "GET / HTTP/1.1\r\nA: 1\r\n  folded\r\n\r\n", false,
     {"X:malformed header line"}},
    {"space before colon", Http1Role::Request, {}, "GET / HTTP/1.1\r\nHost : x\r\n\r\n", false, {"X:malformed header line"}},
    {"bad chunk size", Http1Role::Request, {}, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
     {"H:POST / HTTP/1.1", "X:malformed chunk size"}},
    {"chunk longer than its size", Http1Role::Request, {}, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n",
     false, {"H:POST / HTTP/1.1", "B:a", "X:chunk data longer than its size"}},
    {"truncated chunked body", Http1Role::Request, {}, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true,
     {"H:POST / HTTP/1.1", "B:ab", "X:connection closed inside a message body"}},
    {"disconnect mid-body", Http1Role::Request, {}, "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", true,
     {"H:POST / HTTP/1.1", "B:abc", "X:connection closed inside a message body"}},
    {"disconnect inside head", Http1Role::Request, {}, "GET / HTTP/1.1\r\nHo", true,
     {"X:connection closed inside a header block"}},
    {"clean close between messages", Http1Role::Request, {}, "GET / HTTP/1.1\r\n\r\n", true, {"H:GET / HTTP/1.1", "E"}},
    // A lone LF or CR read as a line end by one party and as part of a value
    // by another: the header behind it frames the body for one of them only.
    {"bare LF hides a transfer encoding", Http1Role::Request, {},
     "POST / HTTP/1.1\r\nHost: x\r\nX-L: a\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n",
     false, {"X:line in the head not ended by CRLF"}},
    {"bare CR inside a header line", Http1Role::Request, {},
     "POST / HTTP/1.1\r\nX-L: a\rContent-Length: 5\r\n\r\nhello", false, {"X:line in the head not ended by CRLF"}},
    {"head with LF line ends only", Http1Role::Request, {}, "GET / HTTP/1.1\nHost: x\n\n", false,
     {"X:line in the head not ended by CRLF"}},
    // Never ended by a LF: refused as soon as the byte after a CR is there,
    // not when the head's time or size runs out.
    {"head with CR line ends only", Http1Role::Request, {}, "GET / HTTP/1.1\rHost: x\r\r", false,
     {"X:line in the head not ended by CRLF"}},
    {"response head with CR line ends only", Http1Role::Response, {"GET"}, "HTTP/1.1 200 OK\rContent-Length: 0\r\r",
     false, {"X:line in the head not ended by CRLF"}},
    {"start line ended by a bare LF", Http1Role::Request, {}, "GET / HTTP/1.1\nHost: x\r\n\r\n", false,
     {"X:line in the head not ended by CRLF"}},
    {"head ended by a bare LF", Http1Role::Request, {}, "GET / HTTP/1.1\r\nHost: x\r\n\n", false,
     {"X:line in the head not ended by CRLF"}},
    {"bare LF in a response head", Http1Role::Response, {"GET"},
     "HTTP/1.1 200 OK\r\nX-L: a\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", false,
     {"X:line in the head not ended by CRLF"}},
    {"chunk size line ended by a bare LF", Http1Role::Request, {},
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;a\nXXXXX\r\n0\r\n\r\n", false,
     {"H:POST / HTTP/1.1", "X:chunk size line not ended by CRLF"}},
    {"chunk data ended by a bare LF", Http1Role::Response, {"GET"},
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\n0\r\n\r\n", false,
     {"H:HTTP/1.1 200 OK", "B:abc", "X:chunk data not ended by CRLF"}},
    {"trailer ended by a bare LF", Http1Role::Request, {},
     "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-T: 1\n\r\n", false,
     {"H:POST / HTTP/1.1", "X:trailer line not ended by CRLF"}},
};

class Http1ParserCases : public ::testing::TestWithParam<Case> {};

TEST_P(Http1ParserCases, SameEventsWhereverTheInputIsCut) {
    const Case& c = GetParam();
    auto fresh = [&] {
        Http1Parser p(c.role);
        for (const auto& m : c.responseTo) p.ExpectResponseTo(m);
        return p;
    };
    Http1Parser whole = fresh();
    ParseRun reference = Parse(whole, {c.input}, c.finish);
    EXPECT_EQ(reference.events, c.expected);
    bool failed = !c.expected.empty() && c.expected.back().rfind("X:", 0) == 0;
    if (!failed) {
        EXPECT_EQ(reference.raw, c.input);  // consumed bytes are the input, framing included
    }

    for (size_t i = 1; i < c.input.size(); ++i) {
        Http1Parser p = fresh();
        ParseRun r = Parse(p, {c.input.substr(0, i), c.input.substr(i)}, c.finish);
        ASSERT_EQ(r.events, c.expected) << "cut at " << i;
    }
    if (c.input.size() <= 80) {
        for (size_t i = 1; i < c.input.size(); ++i)
            for (size_t j = i + 1; j < c.input.size(); ++j) {
                Http1Parser p = fresh();
                ParseRun r = Parse(p, {c.input.substr(0, i), c.input.substr(i, j - i), c.input.substr(j)}, c.finish);
                ASSERT_EQ(r.events, c.expected) << "cut at " << i << "," << j;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(All, Http1ParserCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             std::string n = param.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(Http1ParserTest, HeadBlockLimitHoldsAtAndPastTheLimit) {
    Http1Limits limits;
    limits.maxHeadBytes = 64;
    std::string head = "GET / HTTP/1.1\r\nX: ";
    std::string atLimit = head + std::string(64 - head.size() - 4, 'a') + "\r\n\r\n";
    ASSERT_EQ(atLimit.size(), 64u);
    Http1Parser ok(Http1Role::Request, limits);
    EXPECT_EQ(ok.Next(atLimit).kind, Http1StepKind::Head);

    Http1Parser over(Http1Role::Request, limits);
    EXPECT_EQ(over.Next(head + std::string(46, 'a') + "\r\n\r\n").kind, Http1StepKind::Error);
    // An endless header without an empty line fails as soon as it passes the limit.
    Http1Parser endless(Http1Role::Request, limits);
    EXPECT_EQ(endless.Next(head + std::string(100, 'a')).kind, Http1StepKind::Error);
    EXPECT_EQ(endless.error(), "header block over the limit");
}

TEST(Http1ParserTest, HeaderLinesAreBoundOnlyByTheHeadSize) {
    // Long cookie and policy lists: thousands of short lines in a head that
    // fits its size are a head like any other.
    std::string lines;
    for (int i = 0; i < 2500; ++i) lines += "Set-Cookie: c" + std::to_string(i) + "=1\r\n";
    ASSERT_LT(lines.size() + 64, Http1Limits{}.maxHeadBytes);
    Http1Parser many(Http1Role::Response);
    many.ExpectResponseTo("GET");
    Http1Step step = many.Next("HTTP/1.1 200 OK\r\n" + lines + "Content-Length: 0\r\n\r\n");
    ASSERT_EQ(step.kind, Http1StepKind::Head) << many.error();
    EXPECT_EQ(many.head().contentLength, 0);

    // The smallest lines there are still stop at the size.
    std::string tiny;
    while (tiny.size() <= Http1Limits{}.maxHeadBytes) tiny += "a:\r\n";
    Http1Parser over(Http1Role::Response);
    over.ExpectResponseTo("GET");
    EXPECT_EQ(over.Next("HTTP/1.1 200 OK\r\n" + tiny + "\r\n").kind, Http1StepKind::Error);
    EXPECT_EQ(over.error(), "header block over the limit");
}

TEST(Http1ParserTest, KeepsRawHeaderBytesAndReadsFraming) {
    Http1Parser p(Http1Role::Request);
    std::string in = "PUT /x HTTP/1.1\r\nHost: h\r\ncontent-length: 4\r\nConnection: keep-alive, close\r\n\r\n";
    Http1Step s = p.Next(in);
    ASSERT_EQ(s.kind, Http1StepKind::Head);
    EXPECT_EQ(p.head().startLine, "PUT /x HTTP/1.1\r\n");
    EXPECT_EQ(p.head().headerLines, "Host: h\r\ncontent-length: 4\r\nConnection: keep-alive, close\r\n\r\n");
    EXPECT_EQ(p.head().contentLength, 4);
    EXPECT_TRUE(p.head().connectionClose);
    EXPECT_EQ(p.head().method, "PUT");
}

TEST(Http1ParserTest, ConnectionEndsAfterCloseOrAnHttp10MessageWithoutKeepAlive) {
    const struct {
        const char* version;
        const char* connection;  // header value; null: no Connection header
        bool closes;
    } cases[] = {
        {"HTTP/1.1", nullptr, false},
        {"HTTP/1.1", "close", true},
        {"HTTP/1.1", "Upgrade, Close", true},
        {"HTTP/1.0", nullptr, true},
        {"HTTP/1.0", "Keep-Alive", false},
        {"HTTP/1.0", "foo, keep-alive", false},
        {"HTTP/1.0", "keep-alive, close", true},
    };
    for (const auto& c : cases) {
        std::string fields = std::string(c.connection ? "Connection: " + std::string(c.connection) + "\r\n" : "") +
                             "Content-Length: 0\r\n\r\n";
        for (Http1Role role : {Http1Role::Request, Http1Role::Response}) {
            SCOPED_TRACE(std::string(c.version) + " " + (c.connection ? c.connection : "-") +
                         (role == Http1Role::Request ? " request" : " response"));
            Http1Parser p(role);
            p.ExpectResponseTo("GET");
            std::string in = role == Http1Role::Request ? "GET / " + std::string(c.version) + "\r\n" + fields
                                                        : std::string(c.version) + " 200 OK\r\n" + fields;
            ASSERT_EQ(p.Next(in).kind, Http1StepKind::Head);
            EXPECT_EQ(p.head().connectionClose, c.closes);
        }
    }
    // The next head starts afresh: a keep-alive of the one before does not carry over.
    Http1Parser p(Http1Role::Request);
    std::string two = "GET /1 HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /2 HTTP/1.0\r\n\r\n";
    Http1Step first = p.Next(two);
    ASSERT_EQ(first.kind, Http1StepKind::Head);
    EXPECT_FALSE(p.head().connectionClose);
    ASSERT_EQ(p.Next(std::string_view(two).substr(first.consumed)).kind, Http1StepKind::End);
    ASSERT_EQ(p.Next(std::string_view(two).substr(first.consumed)).kind, Http1StepKind::Head);
    EXPECT_TRUE(p.head().connectionClose);
}

TEST(Http1ParserTest, ResponseTellsWhenTransferEncodingOverridesALength) {
    for (bool both : {false, true}) {
        Http1Parser p(Http1Role::Response);
        p.ExpectResponseTo("GET");
        std::string in = std::string("HTTP/1.1 200 OK\r\n") + (both ? "Content-Length: 9\r\n" : "") +
                         "Transfer-Encoding: chunked\r\n\r\n";
        ASSERT_EQ(p.Next(in).kind, Http1StepKind::Head);
        EXPECT_EQ(p.head().lengthOverridden, both);
        EXPECT_TRUE(p.head().chunked);
    }
}

TEST(Http1ParserTest, UpgradeAndConnectAnswersSwitchToTunnel) {
    Http1Parser p(Http1Role::Response);
    p.ExpectResponseTo("GET");
    std::string in = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n\x81\x05hello";
    Http1Step s = p.Next(in);
    ASSERT_EQ(s.kind, Http1StepKind::Head);
    EXPECT_EQ(p.Next(std::string_view(in).substr(s.consumed)).kind, Http1StepKind::End);
    EXPECT_TRUE(p.switchedProtocols());
    EXPECT_EQ(p.Next("more").kind, Http1StepKind::NeedMore);
}

// Answers pair with the requests they answer however many are pipelined,
// also while more requests join the queue between answers.
TEST(Http1ParserTest, LongPipelinesPairEachAnswerWithItsRequest) {
    Http1Parser p(Http1Role::Response);
    const char* methods[] = {"GET", "HEAD", "POST", "HEAD", "DELETE"};
    size_t expected = 0, answered = 0;
    auto expect = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) p.ExpectResponseTo(methods[expected++ % 5]);
    };
    auto answer = [&](size_t count) {
        for (size_t i = 0; i < count; ++i, ++answered) {
            SCOPED_TRACE(answered);
            const bool head = std::string(methods[answered % 5]) == "HEAD";
            // A HEAD answer names a length it does not send.
            std::string in = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n" + std::string(head ? "" : "abc");
            Http1Step step = p.Next(in);
            ASSERT_EQ(step.kind, Http1StepKind::Head);
            EXPECT_EQ(p.head().noBody, head);
            std::string_view rest = std::string_view(in).substr(step.consumed);
            if (!head) {
                step = p.Next(rest);
                ASSERT_EQ(step.kind, Http1StepKind::Body);
                rest.remove_prefix(step.consumed);
            }
            ASSERT_EQ(p.Next(rest).kind, Http1StepKind::End);
            EXPECT_EQ(p.pendingResponses(), expected - answered - 1);
        }
    };
    expect(300);
    answer(150);
    expect(7);
    answer(157);
    EXPECT_EQ(p.pendingResponses(), 0u);
    expect(2);
    answer(2);
}

TEST(Http1ParserTest, ResetForgetsTheMessageInFlightAndTheQueue) {
    Http1Parser p(Http1Role::Response);
    p.ExpectResponseTo("HEAD");
    p.ExpectResponseTo("GET");
    ASSERT_EQ(p.Next("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n").kind, Http1StepKind::Head);
    p.Reset();
    EXPECT_TRUE(p.idle());
    EXPECT_EQ(p.pendingResponses(), 0u);
    // As new: no request to pair with (read as a GET), nothing of the old head.
    std::string in = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n";
    Http1Step step = p.Next(in);
    ASSERT_EQ(step.kind, Http1StepKind::Head);
    EXPECT_TRUE(p.head().chunked);
    EXPECT_EQ(p.head().contentLength, -1);
    EXPECT_FALSE(p.head().noBody);
    EXPECT_EQ(p.head().startLine, "HTTP/1.1 200 OK\r\n");

    Http1Parser failed(Http1Role::Request);
    ASSERT_EQ(failed.Next("BAD\r\n\r\n").kind, Http1StepKind::Error);
    failed.Reset();
    EXPECT_TRUE(failed.error().empty());
    ASSERT_EQ(failed.Next("GET /a HTTP/1.1\r\n\r\n").kind, Http1StepKind::Head);
    EXPECT_EQ(failed.head().target, "/a");
}

}  // namespace
}  // namespace corvane::kit
