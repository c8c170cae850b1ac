// Imported bodies are kept the way capture keeps them: de-chunked, then
// decoded; what cannot be read stays as it was.

#include "ui/transfer/CapturedBodyDecoding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace corvane {
namespace {

// `text` compressed as gzip (windowBits 31) or zlib-wrapped deflate (15).
std::string Compressed(const std::string& text, int windowBits) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// `body` in chunks of at most `size` bytes, with a chunk extension on the first.
std::string Chunked(const std::string& body, size_t size) {
    std::string out;
    char line[32];
    for (size_t at = 0; at < body.size(); at += size) {
        const size_t n = std::min(size, body.size() - at);
        std::snprintf(line, sizeof line, at == 0 ? "%zx;ext=1\r\n" : "%zX\r\n", n);
        out += line + body.substr(at, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

ParsedHttpMessage Response(const std::string& headerLines, std::string body) {
    ParsedHttpMessage m;
    m.IsResponse = 1;
    m.StartLine = "HTTP/1.1 200 OK";
    m.HeadBytes = "HTTP/1.1 200 OK\r\n" + headerLines + "\r\n";
    size_t at = 0;
    while (at < headerLines.size()) {
        const size_t end = headerLines.find("\r\n", at);
        const std::string line = headerLines.substr(at, end - at);
        const size_t colon = line.find(':');
        m.Fields.push_back({line.substr(0, colon), line.substr(colon + 1)});
        at = end + 2;
    }
    m.Body = std::move(body);
    return m;
}

TEST(CapturedBodyDecoding, DechunksAndDecodesAsCaptureDoes) {
    const std::string json = "{\"users\": [\"ann\", \"bob\"], \"note\": \"" + std::string(3000, 'x') + "\"}";
    const std::string gzip = Compressed(json, 31);
    const std::string deflate = Compressed(json, 15);
    const std::string brokenGzip = gzip.substr(0, gzip.size() / 2);
    struct Case {
        const char* name;
        std::string headers;
        std::string body;
        std::string method;
        std::string expected;
        bool changed;
    } cases[] = {
        {"chunked gzip", "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n", Chunked(gzip, 100), "GET", json,
         true},
        {"chunked only", "Transfer-Encoding: chunked\r\n", Chunked(json, 7), "GET", json, true},
        {"gzip with a length", "Content-Length: " + std::to_string(gzip.size()) + "\r\nContent-Encoding: x-gzip\r\n",
         gzip, "GET", json, true},
        {"deflate", "Content-Encoding: Deflate\r\n", deflate, "POST", json, true},
        {"identity", "Content-Encoding: identity\r\nContent-Length: 5\r\n", "plain", "GET", "plain", false},
        {"plain", "Content-Length: 5\r\n", "plain", "GET", "plain", false},
        {"corrupt gzip keeps the de-chunked bytes", "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n",
         Chunked(brokenGzip, 64), "GET", brokenGzip, true},
        {"unknown coding", "Content-Encoding: compress\r\nContent-Length: 3\r\n", "abc", "GET", "abc", false},
        {"broken framing is kept", "Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n", "GET",
         "zz\r\nabc\r\n0\r\n\r\n", false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedHttpMessage m = Response(c.headers, c.body);
        const std::string head = m.HeadBytes;
        EXPECT_EQ(DecodeCapturedBody(m, c.method, 0), c.changed);
        EXPECT_TRUE(m.Body == c.expected) << m.Body.size() << " bytes";
        EXPECT_EQ(m.HeadBytes, head) << "the head stays as captured";
        EXPECT_EQ(m.WireBodyBytes, c.changed ? c.body.size() : 0u);
    }
}

// A decoded body past the cap is not taken: the compressed bytes stay.
TEST(CapturedBodyDecoding, ABodyThatWouldPassTheCapStaysCompressed) {
    const std::string big(1 << 20, 'a');
    const std::string gzip = Compressed(big, 31);
    ParsedHttpMessage m = Response("Content-Encoding: gzip\r\n", gzip);
    EXPECT_FALSE(DecodeCapturedBody(m, "GET", 4096));
    EXPECT_TRUE(m.Body == gzip);
    ParsedHttpMessage fits = Response("Content-Encoding: gzip\r\n", gzip);
    EXPECT_TRUE(DecodeCapturedBody(fits, "GET", big.size()));
    EXPECT_EQ(fits.Body.size(), big.size());
}

}  // namespace
}  // namespace corvane
