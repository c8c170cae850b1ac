#include "service/assembly/HeaderText.h"

#include <gtest/gtest.h>

#include "platform/capturekit/KitObject.h"
#include "platform/capturekit/KitTypes.h"

namespace corvane {
namespace {

TEST(HeaderText, RequestLineTokens) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        const char* method;
        const char* target;
        const char* version;
    } cases[] = {
        {"plain", "GET /a HTTP/1.1\r\nHost: x\r\n", true, "GET", "/a", "HTTP/1.1"},
        {"four tokens, several blanks", "GET  /a   b  HTTP/1.1 \r\n", true, "GET", "/a b", "HTTP/1.1"},
        {"leading blanks", "  \tPOST /x HTTP/1.0\n", true, "POST", "/x", "HTTP/1.0"},
        {"two tokens", "GET /a\r\n", false, "", "", ""},
        {"no LF", "GET /a HTTP/1.1", false, "", "", ""},
        {"LF first", "\nGET /a HTTP/1.1\n", false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestLine line = ParseRequestLine(c.text);
        EXPECT_EQ(line.ok, c.ok);
        EXPECT_EQ(line.method, c.method);
        EXPECT_EQ(line.target, c.target);
        EXPECT_EQ(line.version, c.version);
    }
}

TEST(HeaderText, StatusLine) {
    StatusLine two = ParseStatusLine("HTTP/1.1 204\r\n");
    EXPECT_TRUE(two.ok);
    EXPECT_EQ(two.statusCode, "204");
    EXPECT_EQ(two.reason, "");
    StatusLine words = ParseStatusLine("HTTP/1.1 404   Not    Found  \r\nA: b\r\n");
    EXPECT_EQ(words.reason, "Not Found");
    EXPECT_EQ(GetStatusCode("HTTP/1.1 200 OK\r\n"), "200");
    EXPECT_EQ(GetStatusCode("HTTP/1.1\r\n"), "");
}

TEST(HeaderText, BuildRequestUrl) {
    struct Case {
        const char* text;
        bool tls;
        const char* url;
    } cases[] = {
        {"GET /p?q=1 HTTP/1.1\r\nHost: example.org\r\n\r\n", false, "http://example.org/p?q=1"},
        {"GET /p HTTP/1.1\r\nHost: example.org:8443\r\n\r\n", true, "https://example.org:8443/p"},
        {"GET /p HTTP/1.1\r\nAccept: */*\r\n\r\n", false, "http:///p"},
        {"GET /caf\xc3\xa9/K\xc3\xb6ln?q=\xe6\x97\xa5 HTTP/1.1\r\nHost: 127.0.0.1:28870\r\n\r\n", false,
         "http://127.0.0.1:28870/caf\xc3\xa9/K\xc3\xb6ln?q=\xe6\x97\xa5"},
        {"GET HTTPS://Example.org/x HTTP/1.1\r\n\r\n", false, "HTTPS://Example.org/x"},
        {"CONNECT example.org:443 HTTP/1.1\r\n\r\n", true, "https://example.org:443"},
        {"GET /p\r\nHost: a\r\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BuildRequestUrl(c.text, c.tls), c.url);
    }
}

TEST(HeaderText, GetHeaderValue) {
    struct Case {
        const char* name;
        std::string text;
        const char* header;
        const char* value;
    } cases[] = {
        {"plain", "GET / HTTP/1.1\r\nHost:   a.b  \r\n\r\n", "host:", "a.b  "},
        {"case", "GET / HTTP/1.1\r\nCONTENT-TYPE: text/html\r\n", "content-type:", "text/html"},
        {"LF only", "GET / HTTP/1.1\nHost: a\n", "host:", "a"},
        {"last line without LF", "GET / HTTP/1.1\r\nHost: a", "host:", ""},
        {"absent", "GET / HTTP/1.1\r\nHost: a\r\n", "accept:", ""},
        {"start line never matches", "host: x\r\nA: b\r\n", "host:", ""},
        {"high byte before", "GET / HTTP/1.1\r\nCookie: \xC3\xA9\r\nHost: a\r\n", "host:", ""},
        {"high byte after", "GET / HTTP/1.1\r\nHost: a\r\nCookie: \xC3\xA9\r\n", "host:", "a"},
        {"empty value", "GET / HTTP/1.1\r\nX-A:\r\n", "x-a:", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetHeaderValue(c.text, c.header), c.value);
    }
    EXPECT_EQ(GetHeaderValueAnyLine("OPCODE: 1\r\nMASK: 0\r\n", "OPCODE:"), "1");
    EXPECT_EQ(GetHeaderValueAnyLine("OPCODE: 1\r\nMASK: 0\r\n", "mask:"), "0");
}

TEST(HeaderText, HasAndRemoveHeader) {
    std::string text = "GET / HTTP/1.1\r\nX-Trace: 1\r\nHost: a\r\n\r\n";
    EXPECT_TRUE(HasHeader(text, "x-trace"));
    EXPECT_TRUE(HasHeader(text, "X-TRACE"));
    EXPECT_FALSE(HasHeader(text, "trace-id"));
    EXPECT_FALSE(HasHeader("", "host"));
    EXPECT_FALSE(HasHeader(text, ""));
    EXPECT_EQ(RemoveHeaderLine(text, "X-Trace"), "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(RemoveHeaderLine(text, "accept"), text);
    EXPECT_EQ(RemoveHeaderLine("GET / HTTP/1.1\r\nHost: a", "host"), "GET / HTTP/1.1\r\nHost: a");
}

TEST(HeaderText, NormalizeKitHeaderText) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"carried restored", "HTTP/1.1 200 OK\r\nX-Exhdr-Transfer-Encoding: chunked\r\nA: b\r\n",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nA: b\r\n"},
        {"real one wins", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\nx-exhdr-transfer-encoding: chunked\r\n",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n"},
        {"other markers dropped", "GET / HTTP/1.1\r\nx-exhdr-streamid: 3\r\nHost: a\r\nx-exhdr-path: /\r\n",
         "GET / HTTP/1.1\r\nHost: a\r\n"},
        {"first line kept even when a marker", "x-exhdr-streamid: 1\r\nA: b\r\n", "x-exhdr-streamid: 1\r\nA: b\r\n"},
        {"no LF", "GET / HTTP/1.1", "GET / HTTP/1.1"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NormalizeKitHeaderText(c.in), c.out);
    }
}

std::unique_ptr<kit::KitObject> MakeObject(int type, std::string s0, std::string s1) {
    auto object = std::make_unique<kit::KitObject>(type, 3);
    object->stream(0)->write(s0);
    object->stream(1)->write(s1);
    return object;
}

TEST(HeaderText, KitObjects) {
    auto request = MakeObject(kit::kObjectHttpRequest, "POST /u HTTP/1.1\r\n",
                              std::string("Host: a\r\nx-exhdr-transfer-encoding: chunked\r\n\r\n\0junk", 52));
    EXPECT_EQ(GetKitHttpHeaderText(request.get()), "POST /u HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_EQ(ReadHeaderStreamText(request.get()), "Host: a\r\nx-exhdr-transfer-encoding: chunked\r\n\r\n");
    auto h2 = MakeObject(kit::kObjectHttp2Request, "X-EXHDR-STREAMID:   7\r\n", ":method: GET\r\n");
    EXPECT_EQ(GetKitHttpHeaderText(h2.get()), "");
    EXPECT_EQ(GetKitStreamId(h2.get()), 7);
    auto later = MakeObject(kit::kObjectHttp2Request, "x-exhdr-method: GET\r\nx-exhdr-streamid: 13\r\n", "");
    EXPECT_EQ(GetKitStreamId(later.get()), 13);
    auto none = MakeObject(kit::kObjectHttp2Request, "", "");
    EXPECT_EQ(GetKitStreamId(none.get()), 0);
    EXPECT_EQ(GetKitStreamId(nullptr), 0);
    EXPECT_EQ(GetKitHttpHeaderText(nullptr), "");
}

TEST(HeaderText, SplitHeaderBlocks) {
    using Ranges = std::vector<std::pair<size_t, size_t>>;
    EXPECT_EQ(SplitHeaderBlocks(":status: 200\r\n\r\ngrpc-status: 0\r\n"), (Ranges{{0, 12}, {16, 32}}));
    EXPECT_EQ(SplitHeaderBlocks("a: 1\n\nb: 2\n\n"), (Ranges{{0, 4}, {6, 10}}));
    EXPECT_EQ(SplitHeaderBlocks("\r\n\r\na: 1"), (Ranges{{4, 8}}));
    EXPECT_EQ(SplitHeaderBlocks(""), Ranges{});
    std::string mixed = "a: 1\n\nb: 2\r\n\r\nc: 3";
    // The CR LF CR LF later in the text is found first from position 0.
    EXPECT_EQ(SplitHeaderBlocks(mixed), (Ranges{{0, 10}, {14, 18}}));
}

TEST(HeaderText, BlockValueAndSearch) {
    EXPECT_EQ(GetBlockHeaderValue(":path: /pkg.Svc/Call\r\nContent-Type: application/grpc\r\n", "content-type"),
              "application/grpc");
    EXPECT_EQ(GetBlockHeaderValue(":path: /x\r\n", ":path"), "/x");
    EXPECT_EQ(GetBlockHeaderValue("", ":path"), "");
    EXPECT_EQ(GetBlockHeaderValue("a: 1\r\n", ""), "");
    bool ascii = false;
    EXPECT_EQ(FindNoCaseFrom("xxABCabc", "abc", 0, ascii), 2);
    EXPECT_TRUE(ascii);
    EXPECT_EQ(FindNoCaseFrom("xxABCabc", "abc", 3, ascii), 5);
    EXPECT_EQ(FindNoCaseFrom("ab", "abc", 0, ascii), -1);
    EXPECT_EQ(FindNoCaseFrom("abc", "", 0, ascii), -1);
    EXPECT_EQ(FindNoCase(std::string_view("ab\0abc", 6), "abc"), -1);
    EXPECT_TRUE(MatchNoCaseAt("Content-Length", 0, "content-length"));
    EXPECT_FALSE(MatchNoCaseAt("Content", 0, "content-length"));
    EXPECT_EQ(SplitTokens(", a,,b ,", ", "), (std::vector<std::string>{"a", "b"}));
    int v = -1;
    EXPECT_TRUE(ParseDigits("0042", v));
    EXPECT_EQ(v, 42);
    EXPECT_FALSE(ParseDigits("", v));
    EXPECT_FALSE(ParseDigits("4a", v));
    EXPECT_FALSE(ParseDigits("-1", v));
    EXPECT_TRUE(ParseDigits("99999999999", v));
    EXPECT_EQ(v, 2147483647);
}

}  // namespace
}  // namespace corvane
