#include "ui/transfer/ImportedHttpMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using Err = HttpParseError;

struct Outcome {
    bool ok;
    Err code;
    ParsedHttpMessage message;
};

Outcome Parse(std::string bytes, bool response = false, std::string_view method = {},
              ImportLimits limits = DefaultImportLimits()) {
    ImporterContext context{limits, -1};
    Outcome o{};
    o.ok = ParseRawHttpMessage(context, std::move(bytes), response, method, o.code, o.message);
    return o;
}

TEST(ImportedHttpMessageTest, RequestSplitsWithoutChangingBytes) {
    const std::string head = "POST /a?b HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nX-A:  b\r\n\r\n";
    auto o = Parse(head + "abc");
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.message.HeadBytes, head);
    EXPECT_EQ(o.message.Body, "abc");
    EXPECT_EQ(o.message.Method, "POST");
    EXPECT_EQ(o.message.Target, "/a?b");
    EXPECT_EQ(o.message.Version, "HTTP/1.1");
    EXPECT_EQ(o.message.StartLine, "POST /a?b HTTP/1.1");
    ASSERT_EQ(o.message.Fields.size(), 3u);
    EXPECT_EQ(o.message.Fields[0], (ImportedHeaderField{"Host", " x"}));
    EXPECT_EQ(o.message.Fields[2], (ImportedHeaderField{"X-A", "  b"}));
}

TEST(ImportedHttpMessageTest, LfOnlyParsesLikeCrLf) {
    auto lf = Parse("HTTP/1.1 200 OK\nX-A:b\n\nbody", true, "GET");
    auto crlf = Parse("HTTP/1.1 200 OK\r\nX-A:b\r\n\r\nbody", true, "GET");
    ASSERT_TRUE(lf.ok);
    ASSERT_TRUE(crlf.ok);
    EXPECT_EQ(lf.message.Fields, crlf.message.Fields);
    EXPECT_EQ(lf.message.StatusCode, "200");
    EXPECT_EQ(lf.message.Reason, "OK");
    EXPECT_EQ(lf.message.Body, "body");
    EXPECT_EQ(lf.message.Fields[0].Value, "b");
}

TEST(ImportedHttpMessageTest, CodeTable) {
    const std::string many = [] {
        std::string h = "GET / HTTP/1.1\r\n";
        for (int i = 0; i < 2000; ++i) h += "A: b\r\n";
        return h;
    }();
    struct Case {
        const char* name;
        std::string bytes;
        bool response;
        const char* method;
        Err code;
    } cases[] = {
        {"two spaces", "GET  / HTTP/1.1\r\n\r\n", false, "", Err::Malformed},
        {"extra word", "GET / HTTP/1.1 x\r\n\r\n", false, "", Err::Malformed},
        {"http/2", "GET / HTTP/2\r\n\r\n", false, "", Err::Malformed},
        {"byte 0x80", "GET /\x80 HTTP/1.1\r\n\r\n", false, "", Err::Malformed},
        {"leading space", " GET / HTTP/1.1\r\n\r\n", false, "", Err::Malformed},
        {"bad method", "G(T / HTTP/1.1\r\n\r\n", false, "", Err::Malformed},
        {"empty start line", "\r\n\r\n", false, "", Err::Malformed},
        {"no empty line", "GET / HTTP/1.1\r\nA: b\r\n", false, "", Err::Malformed},
        {"no line end", "GET / HTTP/1.1", false, "", Err::Malformed},
        {"status 099", "HTTP/1.1 099 X\r\n\r\n", true, "GET", Err::Malformed},
        {"status 600", "HTTP/1.1 600\r\n\r\n", true, "GET", Err::Malformed},
        {"status 2000", "HTTP/1.1 2000 X\r\n\r\n", true, "GET", Err::Malformed},
        {"no reason", "HTTP/1.1 200\r\n\r\n", true, "GET", Err::Ok},
        {"reason with spaces", "HTTP/1.0 404 Not  Found\r\n\r\n", true, "GET", Err::Ok},
        {"folded line", "GET / HTTP/1.1\r\nA: b\r\n X-A: b\r\n\r\n", false, "", Err::Malformed},
        {"no colon", "GET / HTTP/1.1\r\nAb\r\n\r\n", false, "", Err::Malformed},
        {"colon first", "GET / HTTP/1.1\r\n:a\r\n\r\n", false, "", Err::Malformed},
        {"space in name", "GET / HTTP/1.1\r\nA b: c\r\n\r\n", false, "", Err::Malformed},
        {"control in value", "GET / HTTP/1.1\r\nA: \x01\r\n\r\n", false, "", Err::Malformed},
        {"tab in value", "GET / HTTP/1.1\r\nA:\tb\r\n\r\n", false, "", Err::Ok},
        {"lengths agree", "POST / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length:  5 \r\n\r\nabcde", false, "",
         Err::Ok},
        {"lengths differ", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nabcde", false, "",
         Err::InvalidContentLength},
        {"plus sign", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nabcde", false, "", Err::InvalidContentLength},
        {"twenty nines", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", false, "",
         Err::InvalidContentLength},
        {"empty length", "POST / HTTP/1.1\r\nContent-Length: \r\n\r\n", false, "", Err::InvalidContentLength},
        {"length mismatch", "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcde", false, "", Err::BodyLengthMismatch},
        {"no length any body", "POST / HTTP/1.1\r\n\r\nabcde", false, "", Err::Ok},
        {"head response empty", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", true, "head", Err::Ok},
        {"head response body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nx", true, "HEAD",
         Err::BodyLengthMismatch},
        {"204 with body", "HTTP/1.1 204 No\r\n\r\nx", true, "GET", Err::BodyLengthMismatch},
        {"304 empty", "HTTP/1.1 304 No\r\nContent-Length: 9\r\n\r\n", true, "GET", Err::Ok},
        {"101 with body", "HTTP/1.1 101 Up\r\n\r\nx", true, "GET", Err::BodyLengthMismatch},
        {"chunked any body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\nxyz", true,
         "GET", Err::Ok},
        {"empty coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked,,gzip\r\n\r\n", true, "GET",
         Err::Malformed},
        {"coding list", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip ; q=\"a,\\\"b\" , chunked\r\n\r\nx", true,
         "GET", Err::Ok},
        {"bad parameter", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip;q\r\n\r\n", true, "GET", Err::Malformed},
        {"2000 fields", many + "\r\n", false, "", Err::Ok},
        {"2001 fields", many + "A: b\r\n\r\n", false, "", Err::TooManyFields},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = Parse(c.bytes, c.response, c.method);
        EXPECT_EQ(o.ok, c.code == Err::Ok);
        EXPECT_EQ(o.code, c.code);
    }
}

TEST(ImportedHttpMessageTest, HeadAndLineLimits) {
    ImportLimits limits = DefaultImportLimits();
    limits.MaxHttpHeadBytes = 48;
    limits.MaxHttpLineBytes = 20;
    const std::string start = "GET / HTTP/1.1\r\n";  // 16 bytes
    const std::string line20 = "A: 0123456789abcdefg\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        Err code;
    } cases[] = {
        {"head of 48", start + line20 + "B: 012\r\n\r\n", Err::Ok},
        {"head of 49", start + line20 + "B: 0123\r\n\r\n", Err::HeadTooLarge},
        {"body after the head", start + line20 + "B: 012\r\n\r\n\r\nxyz", Err::Ok},
        {"unterminated, 48 bytes", start + std::string(32, 'a'), Err::Malformed},
        {"unterminated, 49 bytes", start + std::string(33, 'a'), Err::HeadTooLarge},
        {"header line of 21", start + "A: 0123456789abcdefgh\r\n\r\n", Err::LineTooLong},
        {"start line of 20", "GET /012345 HTTP/1.1\r\n\r\n", Err::Ok},
        {"start line of 21", "GET /0123456 HTTP/1.1\r\n\r\n", Err::LineTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = Parse(c.bytes, false, "", limits);
        EXPECT_EQ(o.code, c.code);
    }
}

TEST(ImportedHttpMessageTest, AllocationFailureLeavesOutputUntouched) {
    const std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";
    for (int32_t fail = 0; fail < 2; ++fail) {
        SCOPED_TRACE(fail);
        ImporterContext context{DefaultImportLimits(), fail};
        ParsedHttpMessage out;
        out.StartLine = "untouched";
        Err code = Err::Ok;
        EXPECT_FALSE(ParseRawHttpMessage(context, std::string(bytes), true, "GET", code, out));
        EXPECT_EQ(code, Err::AllocationFailed);
        EXPECT_EQ(out.StartLine, "untouched");
    }
    ImporterContext context{DefaultImportLimits(), 2};
    ParsedHttpMessage out;
    Err code = Err::Ok;
    EXPECT_TRUE(ParseRawHttpMessage(context, std::string(bytes), true, "GET", code, out));
}

}  // namespace
}  // namespace corvane
