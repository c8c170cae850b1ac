// The bytes written on the HttpTransaction channel, laid out field by field
// as the desktop program reads them: little-endian numbers, strings as a u32
// length and the bytes.

#include "RoadFixture.h"
#include "support/Compress.h"

namespace corvane::test {
namespace {

class Bytes {
public:
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& i64(int64_t v) {
        auto u = static_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& str(std::string_view s) {
        u32(static_cast<uint32_t>(s.size()));
        out_.append(s);
        return *this;
    }
    Bytes& raw(std::string_view s) {
        out_.append(s);
        return *this;
    }
    // Kind, Id, IsModified, the eight timings and the time stamp.
    Bytes& key(uint32_t kind, uint32_t id, uint32_t modified, const std::array<int64_t, 8>& timings,
               int64_t timestamp) {
        u32(kind).u32(id).u32(modified);
        for (int64_t t : timings) i64(t);
        return i64(timestamp);
    }
    const std::string& bytes() const { return out_; }

private:
    std::string out_;
};

constexpr int64_t kReceiveComplete = int64_t{1} << 32;

class GoldenTest : public RoadTest {
public:
    // Connection at 5000, request at 5010, response at 5030.
    void Exchange(std::string_view requestLine, std::string_view requestHeaders, std::string_view requestBody,
                  std::string_view responseHeaders, std::string_view responseBody) {
        Open(1);
        clock.Advance(10);
        Request(1, requestLine, requestHeaders, requestBody);
        clock.Advance(20);
        Response(1, "HTTP/1.1 200 OK\r\n", responseHeaders, responseBody);
    }
    const std::vector<std::string>& Sent() { return ipc.sent[kIpcHttpTransactionClient]; }

    std::string NewRequest(std::string_view url, std::string_view header, uint32_t raw, uint32_t unzip) {
        Bytes b;
        b.key(0, 2, 0, {5000, 5000, 5010, 5010, 0, 0, 0, 0}, 0);
        b.u32(kCurlPid).str("tester").str("curl").u32(1).u32(1).str("93.184.216.34:80").str(url).str(header);
        b.u32(raw).u32(unzip).u32(2).u32(11).u32(0).str("").u32(0);
        b.str("").str("").str("").str("").str("").u32(0).u32(0).u32(0);
        return b.bytes();
    }
    std::string Response(std::string_view header, uint32_t raw, uint32_t unzip) {
        Bytes b;
        b.key(2, 2, 0, {5000, 5000, 5010, 5010, 5030, 5030, kReceiveComplete, 0}, 0);
        b.str("200").str(header).u32(raw).u32(unzip).u32(0).u32(0);
        b.str("").str("").str("").str("").u32(0).u32(0);
        return b.bytes();
    }
    std::string Data(uint32_t kind, int64_t time, std::string_view data) {
        Bytes b;
        b.key(kind, 2, 0, {}, time).u32(0).u32(static_cast<uint32_t>(data.size())).raw(data);
        return b.bytes();
    }
    using RoadTest::Response;
};

TEST_F(GoldenTest, PlainGet) {
    Exchange("GET /hello HTTP/1.1\r\n", "Host: example.com\r\nAccept: */*\r\n\r\n", {},
             "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\n", "world");
    std::vector<std::string> expected = {
        NewRequest("http://example.com/hello", "GET /hello HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n\r\n",
                   0, 0),
        Response("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n", 5, 5),
        Data(3, 5030, "world"),
    };
    EXPECT_EQ(Sent(), expected);
}

TEST_F(GoldenTest, PostWithAChunkedBody) {
    // The kit carries Transfer-Encoding as its marker line and the body de-chunked.
    Exchange("POST /submit HTTP/1.1\r\n",
             "Host: example.com\r\nx-exhdr-transfer-encoding: chunked\r\nContent-Type: text/plain\r\n\r\n",
             "hello chunks", "Content-Length: 2\r\n\r\n", "ok");
    std::vector<std::string> expected = {
        NewRequest("http://example.com/submit",
                   "POST /submit HTTP/1.1\r\nHost: example.com\r\nTransfer-Encoding: chunked\r\n"
                   "Content-Type: text/plain\r\n\r\n",
                   12, 12),
        Data(1, 5010, "hello chunks"),
        Response("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", 2, 2),
        Data(3, 5030, "ok"),
    };
    EXPECT_EQ(Sent(), expected);
}

TEST_F(GoldenTest, GzipResponse) {
    const std::string plain = "{\"greeting\":\"hello hello hello hello\"}";
    const std::string packed = Gzip(plain);
    const std::string headers = "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(packed.size()) + "\r\n\r\n";
    Exchange("GET /data HTTP/1.1\r\n", "Host: example.com\r\n\r\n", {}, headers, packed);
    std::vector<std::string> expected = {
        NewRequest("http://example.com/data", "GET /data HTTP/1.1\r\nHost: example.com\r\n\r\n", 0, 0),
        Response("HTTP/1.1 200 OK\r\n" + headers, static_cast<uint32_t>(packed.size()),
                 static_cast<uint32_t>(plain.size())),
        Data(3, 5030, plain),
    };
    EXPECT_EQ(Sent(), expected);
}

}  // namespace
}  // namespace corvane::test
