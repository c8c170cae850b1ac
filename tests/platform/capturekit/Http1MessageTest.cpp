#include "platform/capturekit/Http1Message.h"

#include <gtest/gtest.h>

#include "platform/capturekit/FakeKit.h"

namespace corvane::kit {
namespace {

TEST(Http1MessageTest, TransferEncodingBecomesTheMarkerInStreamOne) {
    auto object = NewHttpObject(kObjectHttpResponse, "HTTP/1.1 200 OK\r\n",
                                "Server: s\r\ntransfer-encoding: chunked\r\nX-Transfer-Encoding-Note: 1\r\n\r\n");
    EXPECT_EQ(object->stream(kStreamStartLine)->readAll(), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(object->stream(kStreamHeaders)->readAll(),
              "Server: s\r\nx-exhdr-transfer-encoding: chunked\r\nX-Transfer-Encoding-Note: 1\r\n\r\n");
    EXPECT_EQ(object->stream(kStreamBody)->size(), 0u);
}

struct FrameCase {
    const char* name;
    int type;
    std::string startLine, headers, body;
    bool bodyAllowed;
    std::string expectedHead;
    bool expectedChunked;
};

const FrameCase kFrameCases[] = {
    {"marker restores chunked framing", kObjectHttpResponse, "HTTP/1.1 200 OK\r\n",
     "A: 1\r\nx-exhdr-transfer-encoding: chunked\r\nContent-Length: 3\r\n\r\n", "abc", true,
     "HTTP/1.1 200 OK\r\nA: 1\r\nTransfer-Encoding: chunked\r\n\r\n", true},
    {"edited body gets a correct length in place", kObjectHttpResponse, "HTTP/1.1 200 OK\r\n",
     "A: 1\r\nContent-Length: 99\r\nB: 2\r\n", "abcd", true, "HTTP/1.1 200 OK\r\nA: 1\r\nContent-Length: 4\r\nB: 2\r\n\r\n",
     false},
    {"answer without any length gets one", kObjectHttpResponse, "HTTP/1.1 404 Not Found", "Server: x\n", "", true,
     "HTTP/1.1 404 Not Found\r\nServer: x\nContent-Length: 0\r\n\r\n", false},
    {"get without body stays without length", kObjectHttpRequest, "GET / HTTP/1.1\r\n", "Host: h\r\n\r\n", "", true,
     "GET / HTTP/1.1\r\nHost: h\r\n\r\n", false},
    {"answer to HEAD keeps its declared length", kObjectHttpResponse, "HTTP/1.1 200 OK\r\n",
     "Content-Length: 100\r\n\r\n", "", false, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", false},
    {"kit markers other than framing are dropped", kObjectHttpRequest, "POST / HTTP/1.1\r\n",
     "x-exhdr-streamid: 3\r\nHost: h\r\n", "xy", true, "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n", false},
};

TEST(Http1MessageTest, PostedObjectsAreReframed) {
    for (const auto& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        auto object = FakeKit::HttpObject(c.type, c.startLine, c.headers, c.body);
        Http1Framing f = FrameHttpObject(*object, c.bodyAllowed);
        EXPECT_EQ(f.head, c.expectedHead);
        EXPECT_EQ(f.chunked, c.expectedChunked);
        EXPECT_EQ(f.sendBody, c.bodyAllowed);
    }
}

TEST(Http1MessageTest, StatusCodeAndChunkPrefix) {
    EXPECT_EQ(StatusCodeOf("HTTP/1.1 304 Not Modified\r\n"), 304);
    EXPECT_EQ(StatusCodeOf("GET / HTTP/1.1\r\n"), 0);
    EXPECT_EQ(ChunkPrefix(255), "ff\r\n");
}

TEST(Http1MessageTest, FieldsAreFoundAndDroppedByNameInAnyCase) {
    const std::string lines = "Host: a\r\nexpect:  100-Continue \r\nProxy-Connection: keep-alive\r\nX: 1\r\n\r\n";
    EXPECT_TRUE(ExpectsContinue(lines));
    EXPECT_FALSE(ExpectsContinue("Expect: something-else\r\nX-Expect: 100-continue\r\n\r\n"));
    EXPECT_EQ(WithoutField(lines, "proxy-connection"), "Host: a\r\nexpect:  100-Continue \r\nX: 1\r\n\r\n");
    EXPECT_EQ(WithoutField(lines, "absent"), lines);
}

}  // namespace
}  // namespace corvane::kit
