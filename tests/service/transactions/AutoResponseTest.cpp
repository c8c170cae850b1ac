#include "service/transactions/AutoResponse.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "platform/capturekit/Http1Message.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using kit::ProtocolFilters::PFHeader;
using test::TempDir;
using test::WriteFile;

std::unique_ptr<kit::KitObject> Http2Request() {
    auto request = kit::CreateObject(kit::kObjectHttp2Request, 3);
    request->stream(0)->write("x-exhdr-streamid: 5\r\n");
    request->stream(1)->write(":method: GET\r\n:path: /\r\n:authority: example.com\r\n");
    return request;
}

std::string Field(const PFHeader& header, std::string_view name) {
    const auto* f = header.findFirstField(name);
    return f ? f->value : "<none>";
}

TEST(Http2Answer, NoBodyStatusHasNoBodyAndNoLength) {
    auto request = Http2Request();
    auto answer = BuildHttp2ResponseObject("HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\n", "body", *request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type(), kit::kObjectHttp2Response);
    EXPECT_EQ(answer->stream(0)->readAll(), "x-exhdr-streamid: 5\r\n");
    EXPECT_EQ(answer->stream(1)->readAll(), ":status: 204\r\n");
    EXPECT_EQ(answer->stream(2)->size(), 0u);
}

TEST(Http2Answer, ConnectionTokensGoInHttp2AndStayInHttp1) {
    const char* header =
        "HTTP/1.1 200 OK\r\nConnection: close, X-Custom\r\nX-Custom: 1\r\nKeep-Alive: 5\r\nX-Other: 2\r\n\r\n";
    auto request = Http2Request();
    auto h2 = BuildHttp2ResponseObject(header, "", *request);
    ASSERT_TRUE(h2);
    PFHeader fields;
    ASSERT_TRUE(fields.parse(h2->stream(1)->readAll()));
    EXPECT_EQ(fields.fields().front().name, ":status");
    EXPECT_EQ(Field(fields, "connection"), "<none>");
    EXPECT_EQ(Field(fields, "x-custom"), "<none>");
    EXPECT_EQ(Field(fields, "keep-alive"), "<none>");
    EXPECT_EQ(Field(fields, "x-other"), "2");
    EXPECT_EQ(Field(fields, "content-length"), "0");

    auto h1 = BuildHttp1ResponseObject(header, "");
    ASSERT_TRUE(h1);
    EXPECT_EQ(h1->stream(0)->readAll(), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(h1->stream(1)->readAll(),
              "Connection: close, X-Custom\r\nX-Custom: 1\r\nKeep-Alive: 5\r\nX-Other: 2\r\n\r\n");
    EXPECT_EQ(h1->stream(2)->size(), 0u);
}

TEST(Http2Answer, ContentLengthIsTheBodysSize) {
    const char* header = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\n";
    const std::string body = "twelve bytes";
    auto request = Http2Request();
    auto h2 = BuildHttp2ResponseObject(header, body, *request);
    ASSERT_TRUE(h2);
    PFHeader fields;
    ASSERT_TRUE(fields.parse(h2->stream(1)->readAll()));
    int lengths = 0;
    for (const auto& f : fields.fields()) lengths += kit::ProtocolFilters::EqualsIgnoreCase(f.name, "content-length");
    EXPECT_EQ(lengths, 1);
    EXPECT_EQ(Field(fields, "content-length"), "12");
    EXPECT_EQ(h2->stream(2)->readAll(), body);

    // The HTTP/1 answer keeps the rule's text; the kit frames it with the
    // body's real length, so a keep-alive client never waits for missing bytes.
    auto h1 = BuildHttp1ResponseObject(header, body);
    ASSERT_TRUE(h1);
    EXPECT_NE(h1->stream(1)->readAll().find("Content-Length: 5"), std::string::npos);
    kit::Http1Framing wire = kit::FrameHttpObject(*h1, true);
    EXPECT_NE(wire.head.find("Content-Length: 12\r\n"), std::string::npos);
    EXPECT_EQ(wire.head.find("Content-Length: 5"), std::string::npos);
}

TEST(Http2Answer, RefusedInputs) {
    auto request = Http2Request();
    EXPECT_FALSE(BuildHttp2ResponseObject("no status line", "", *request));
    EXPECT_FALSE(BuildHttp2ResponseObject("HTTP/1.1 200 OK\r\nnot a field\r\n\r\n", "", *request));
    auto h1request = kit::CreateObject(kit::kObjectHttpRequest, 3);
    EXPECT_FALSE(BuildHttp2ResponseObject("HTTP/1.1 200 OK\r\n\r\n", "", *h1request));
    int code = 0;
    EXPECT_FALSE(ParseStatusCode("HTTP/1.1 0 Zero\r\n", code));
    EXPECT_TRUE(ParseStatusCode("HTTP/1.1 418 I'm a teapot\r\n", code));
    EXPECT_EQ(code, 418);
}

TEST(Http2Answer, PseudoAndKitMarkerFieldsAreDropped) {
    PFHeader header;
    ASSERT_TRUE(header.parse(":path: /\r\nx-exhdr-streamid: 3\r\nX-Exhdr-Authority: a\r\nkept: 1\r\n"));
    StripHttp2PseudoHeaders(header);
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header.fields()[0].name, "kept");
}

// --- response files ------------------------------------------------------------

class ResponseFileTest : public ::testing::Test {
public:
    TempDir dir;
    uid_t me = geteuid();
    std::string Path(const std::string& name) { return dir / name; }
};

TEST_F(ResponseFileTest, ARegularFileIsRead) {
    WriteFile(Path("answer.json"), "{\"ok\":true}");
    auto read = ReadFileAsUser(Path("answer.json"), me);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value(), "{\"ok\":true}");
}

TEST_F(ResponseFileTest, RefusedPaths) {
    WriteFile(Path("real.txt"), "secret");
    ASSERT_EQ(symlink(Path("real.txt").c_str(), Path("link.txt").c_str()), 0);
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink(Path("sub").c_str(), Path("linkdir").c_str()), 0);
    WriteFile(Path("sub/inner.txt"), "inner");
    WriteFile(Path("big.bin"), std::string(2048, 'b'));
    const char* cases[] = {"link.txt", "linkdir/inner.txt", "sub", "missing.txt", "sub/../real.txt"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ReadFileAsUser(Path(name), me));
    }
    EXPECT_FALSE(ReadFileAsUser("relative/path.txt", me));
    EXPECT_FALSE(ReadFileAsUser(Path("big.bin"), me, 1024));
    EXPECT_TRUE(ReadFileAsUser(Path("sub/inner.txt"), me));
}

TEST_F(ResponseFileTest, AFifoIsRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    auto done = std::async(std::launch::async, [&] { return ReadFileAsUser(Path("pipe"), me).ok(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(done.get());
}

TEST_F(ResponseFileTest, TheAccountsOwnRightsDecide) {
    // "nobody" stands for a desktop user other than the file's owner.
    const uid_t nobody = 65534;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    WriteFile(Path("public.txt"), "public");
    ASSERT_EQ(chmod(Path("public.txt").c_str(), 0644), 0);
    WriteFile(Path("private.txt"), "private");
    ASSERT_EQ(chmod(Path("private.txt").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(Path("closed").c_str(), 0700), 0);
    WriteFile(Path("closed/readable.txt"), "hidden");
    ASSERT_EQ(chmod(Path("closed/readable.txt").c_str(), 0644), 0);

    if (me == nobody) GTEST_SKIP() << "the test runs as nobody itself";
    EXPECT_TRUE(ReadFileAsUser(Path("public.txt"), nobody));
    EXPECT_FALSE(ReadFileAsUser(Path("private.txt"), nobody));
    EXPECT_FALSE(ReadFileAsUser(Path("closed/readable.txt"), nobody));
    // The owner's own permission bits count for the owner too.
    ASSERT_EQ(chmod(Path("private.txt").c_str(), 0200), 0);
    EXPECT_FALSE(ReadFileAsUser(Path("private.txt"), me == 0 ? nobody : me));
}

}  // namespace
}  // namespace corvane
