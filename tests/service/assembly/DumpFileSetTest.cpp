#include "service/assembly/DumpFileSet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "support/TestSupport.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class DumpFileSetTest : public ::testing::Test {
protected:
    void SetUp() override { tzset(); }

    // 2026-12-12 15:59:59 UTC.
    static constexpr std::time_t kAt1559 = 1797091199;

    std::set<std::string> Tree() const {
        std::set<std::string> paths;
        for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
            paths.insert(fs::relative(e.path(), dir_.path()).string() + (e.is_directory() ? "/" : ""));
        return paths;
    }
    std::string Read(const std::string& rel) const { return test::ReadFile(dir_ / rel); }

    // Re-reads the zone once TZ is back to what it was.
    struct ZoneReset {
        ~ZoneReset() { tzset(); }
    } zoneReset_;
    test::ScopedEnv tz_{"TZ", std::string("UTC")};
    test::TempDir dir_;
};

NewRequestMessage Request(uint32_t id) {
    NewRequestMessage r;
    r.Key.Id = id;
    r.Url = "https://example.org/a";
    r.User = "DOMAIN\\alice";
    r.App = "curl";
    r.IpAddr = "93.184.216.34";
    r.Is64bit = 1;
    r.IsClient = 1;
    r.HeaderText = "GET /a HTTP/1.1\r\nHost: example.org\r\n\r\n";
    r.ContentSizeRaw = 3;
    r.ContentSizeUnzip = 3;
    r.ConnectionId = 4000000000u;
    r.ProtocolVersion = 11;
    r.StreamId = 0;
    return r;
}

ResponseMessage Response() {
    ResponseMessage r;
    r.StatusCode = "200";
    r.HeaderText = "HTTP/1.1 200 OK\r\n\r\n";
    r.ContentSizeRaw = 0xFFFFFFFFu;
    r.ContentSizeUnzip = 5;
    return r;
}

TEST_F(DumpFileSetTest, LayoutOfTwoTransactions) {
    PerTransactionFileSet dump;
    TransactionTimings t;
    t.conStart = 1;
    t.sendStart = -2;
    t.recvEnd = 1234567890123;
    ResponseMessage none;
    ASSERT_TRUE(dump.DumpTransactionFiles(dir_.path(), 2, true, Request(2), none, "abc", t, kAt1559));
    ASSERT_TRUE(dump.DumpTransactionFiles(dir_.path(), 2, false, Request(2), Response(), "hello", t, kAt1559));
    NewRequestMessage h2 = Request(1999);
    h2.RequestMetadataRaw = ":method: GET\r\n";
    ASSERT_TRUE(dump.DumpTransactionFiles(dir_.path(), 1999, true, h2, none, "", t, kAt1559));
    EXPECT_EQ(Tree(), (std::set<std::string>{
                          "2026-12-12/",
                          "2026-12-12/03 PM/",
                          "2026-12-12/03 PM/0/",
                          "2026-12-12/03 PM/0/2_request_header.txt",
                          "2026-12-12/03 PM/0/2_request_content.dat",
                          "2026-12-12/03 PM/0/2_response_header.txt",
                          "2026-12-12/03 PM/0/2_response_content.dat",
                          "2026-12-12/03 PM/0/2_details.txt",
                          "2026-12-12/03 PM/1/",
                          "2026-12-12/03 PM/1/1999_request_header.txt",
                          "2026-12-12/03 PM/1/1999_request_metadata.txt",
                          "2026-12-12/03 PM/1/1999_details.txt",
                      }));
    EXPECT_EQ(Read("2026-12-12/03 PM/0/2_request_content.dat"), "abc");
    EXPECT_EQ(Read("2026-12-12/03 PM/0/2_response_content.dat"), "hello");
    EXPECT_EQ(Read("2026-12-12/03 PM/1/1999_request_metadata.txt"), ":method: GET\r\n");
    EXPECT_EQ(Read("2026-12-12/03 PM/0/2_details.txt"),
              "Url: https://example.org/a\r\n"
              "Status: 200\r\n"
              "User: DOMAIN\\\\alice\r\n"
              "App: curl\r\n"
              "IpAddr: 93.184.216.34\r\n"
              "Is64Bit: 1\r\n"
              "IsClient: 1\r\n"
              "Timings: 1:0:-2:0:0:1234567890123\r\n"
              "RequestRawSize: 3\r\n"
              "RequestUnzipSize: 3\r\n"
              "ResponseRawSize: -1\r\n"
              "ResponseUnzipSize: 5\r\n"
              "ProtocolVersion: 11\r\n"
              "ConnectionId: 4000000000\r\n"
              "StreamId: 0\r\n"
              "NegotiatedAlpn: \r\n"
              "IsGrpc: 0\r\n"
              "GrpcService: \r\n"
              "GrpcMethod: \r\n"
              "GrpcStatus: \r\n"
              "GrpcMessage: \r\n"
              "GrpcEncoding: \r\n"
              "GrpcAcceptEncoding: \r\n"
              "RequestMessageCount: 0\r\n"
              "ResponseMessageCount: 0\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "2026-12-12/03 PM/0/2_details.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir_ / "2026-12-12/03 PM/0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DumpFileSetTest, EscapingAndStreamId) {
    EXPECT_EQ(EscapeDetailsText("a\r\nb\\c\td"), "a\\r\\nb\\\\c\td");
    NewRequestMessage r = Request(5);
    r.StreamId = 3;
    r.Url = "line1\nline2";
    ResponseMessage resp = Response();
    std::string withRequestStream = BuildDetailsText(r, resp, {});
    EXPECT_NE(withRequestStream.find("\r\nStreamId: 3\r\n"), std::string::npos);
    EXPECT_EQ(withRequestStream.rfind("Url: line1\\nline2\r\n", 0), 0u);
    resp.StreamId = 7;
    EXPECT_NE(BuildDetailsText(r, resp, {}).find("\r\nStreamId: 7\r\n"), std::string::npos);
}

TEST_F(DumpFileSetTest, EmptyBodyDeletesTheOlderContentFile) {
    PerTransactionFileSet dump;
    ResponseMessage none;
    ASSERT_TRUE(dump.DumpTransactionFiles(dir_.path(), 1000, true, Request(1000), none, "body", {}, kAt1559));
    EXPECT_TRUE(fs::exists(dir_ / "2026-12-12/03 PM/1/1000_request_content.dat"));
    NewRequestMessage noHead = Request(1000);
    noHead.HeaderText.clear();
    ASSERT_TRUE(dump.DumpTransactionFiles(dir_.path(), 1000, true, noHead, none, "", {}, kAt1559));
    EXPECT_FALSE(fs::exists(dir_ / "2026-12-12/03 PM/1/1000_request_content.dat"));
    EXPECT_EQ(Read("2026-12-12/03 PM/1/1000_request_header.txt"), "");  // created empty
}

TEST_F(DumpFileSetTest, HalvesOnEachSideOfAnHour) {
    PerTransactionFileSet dump;
    ResponseMessage none;
    ASSERT_TRUE(dump.DumpTransactionFiles(dir_.path(), 42, true, Request(42), none, "", {}, kAt1559));
    ASSERT_TRUE(dump.DumpTransactionFiles(dir_.path(), 42, false, Request(42), Response(), "", {}, kAt1559 + 2));
    EXPECT_TRUE(fs::exists(dir_ / "2026-12-12/03 PM/0/42_request_header.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "2026-12-12/03 PM/0/42_details.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "2026-12-12/04 PM/0/42_response_header.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "2026-12-12/04 PM/0/42_details.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "2026-12-12/04 PM/0/42_request_header.txt"));
    EXPECT_EQ(Read("2026-12-12/03 PM/0/42_details.txt").find("Status: \r\n") != std::string::npos, true);
    EXPECT_NE(Read("2026-12-12/04 PM/0/42_details.txt").find("Status: 200\r\n"), std::string::npos);
}

TEST_F(DumpFileSetTest, NewRunNeverWritesOverAnEarlierRun) {
    ResponseMessage none;
    {
        PerTransactionFileSet firstRun;
        ASSERT_TRUE(firstRun.DumpTransactionFiles(dir_.path(), 2, true, Request(2), none, "first", {}, kAt1559));
    }
    PerTransactionFileSet secondRun;
    ASSERT_TRUE(secondRun.DumpTransactionFiles(dir_.path(), 2, true, Request(2), none, "second", {}, kAt1559));
    ASSERT_TRUE(secondRun.DumpTransactionFiles(dir_.path(), 3, true, Request(3), none, "third", {}, kAt1559));
    EXPECT_EQ(Read("2026-12-12/03 PM/0/2_request_content.dat"), "first");
    EXPECT_EQ(Read("2026-12-12/03 PM/0 (2)/2_request_content.dat"), "second");
    EXPECT_EQ(Read("2026-12-12/03 PM/0 (2)/3_request_content.dat"), "third");
    EXPECT_FALSE(fs::exists(dir_ / "2026-12-12/03 PM/0/3_request_content.dat"));
    EXPECT_EQ(secondRun.MakeDumpFolder(dir_.path(), 999, kAt1559), "2026-12-12/03 PM/0 (2)");
}

TEST_F(DumpFileSetTest, LinksAreNeverFollowed) {
    test::TempDir elsewhere;
    fs::create_directories(dir_ / "2026-12-12/03 PM");
    fs::create_directory_symlink(elsewhere.path(), dir_ / "2026-12-12/03 PM/0");
    PerTransactionFileSet dump;
    ResponseMessage none;
    ASSERT_TRUE(dump.DumpTransactionFiles(dir_.path(), 2, true, Request(2), none, "x", {}, kAt1559));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_TRUE(fs::exists(dir_ / "2026-12-12/03 PM/0 (2)/2_request_header.txt"));

    // A link in place of the date folder stops the dump instead of leading out.
    test::TempDir other;
    fs::create_directory_symlink(elsewhere.path(), other / "2026-12-12");
    PerTransactionFileSet again;
    EXPECT_FALSE(again.DumpTransactionFiles(other.path(), 2, true, Request(2), none, "x", {}, kAt1559));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_FALSE(again.DumpTransactionFiles(dir_ / "missing", 2, true, Request(2), none, "x", {}, kAt1559));
}

TEST_F(DumpFileSetTest, OwnerIsApplied) {
    PerTransactionFileSet dump(DumpOwner{::getuid(), ::getgid()});
    ResponseMessage none;
    ASSERT_TRUE(dump.DumpTransactionFiles(dir_.path(), 2, true, Request(2), none, "x", {}, kAt1559));
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "2026-12-12/03 PM/0/2_request_content.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_gid, ::getgid());
}

}  // namespace
}  // namespace corvane
