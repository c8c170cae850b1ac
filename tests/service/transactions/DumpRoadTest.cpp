// The per-transaction file set as the engine writes it while the dump is on:
// file names, which files exist, and the details text.

#include <dirent.h>
#include <sys/stat.h>

#include <ctime>
#include <set>

#include "RoadFixture.h"

namespace corvane::test {
namespace {

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::string HourFolder(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[32], hour[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    std::strftime(hour, sizeof hour, "%I %p", &tm);
    return std::string(date) + "/" + hour;
}

class DumpRoadTest : public RoadTest {
public:
    TempDir dumpDir;
    void SetUp() override {
        RoadTest::SetUp();
        engine->RunEngineCommand(EngineCommand{1, 1, 0, dumpDir.path(), ""});
        ASSERT_TRUE(engine->CurrentDumpSettings()->enabled);
    }
};

TEST_F(DumpRoadTest, FilesAndDetailsOfTwoTransactions) {
    const std::time_t before = std::time(nullptr);
    Open(1, kDomainUserPid);
    clock.Advance(10);
    Request(1, "POST /form?a=1 HTTP/1.1\r\n", "Host: example.com\r\nContent-Length: 9\r\n\r\n", "name=text");
    clock.Advance(5);
    Response(1, "HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n\r\n", "ok");
    Request(1, "GET /empty HTTP/1.1\r\n", "Host: example.com\r\n\r\n");
    Response(1, "HTTP/1.1 204 No Content\r\n", "\r\n");
    const std::time_t after = std::time(nullptr);

    std::string folder = dumpDir / (HourFolder(before) + "/0");
    if (HourFolder(before) != HourFolder(after) && Names(folder).empty()) folder = dumpDir / (HourFolder(after) + "/0");
    EXPECT_EQ(Names(folder), (std::set<std::string>{"2_request_header.txt", "2_request_content.dat",
                                                     "2_response_header.txt", "2_response_content.dat",
                                                     "2_details.txt", "3_request_header.txt", "3_response_header.txt",
                                                     "3_details.txt"}));
    EXPECT_EQ(ReadFile(folder + "/2_request_header.txt"),
              "POST /form?a=1 HTTP/1.1\r\nHost: example.com\r\nContent-Length: 9\r\n\r\n");
    EXPECT_EQ(ReadFile(folder + "/2_request_content.dat"), "name=text");
    EXPECT_EQ(ReadFile(folder + "/2_response_content.dat"), "ok");
    EXPECT_EQ(ReadFile(folder + "/3_response_header.txt"), "HTTP/1.1 204 No Content\r\n\r\n");

    const std::string expected =
        "Url: http://example.com/form?a=1\r\n"
        "Status: 200\r\n"
        "User: corp\\\\tester\r\n"
        "App: curl\r\n"
        "IpAddr: 93.184.216.34:80\r\n"
        "Is64Bit: 1\r\n"
        "IsClient: 1\r\n"
        "Timings: 5000:5000:5010:5010:5015:5015\r\n"
        "RequestRawSize: 9\r\n"
        "RequestUnzipSize: 9\r\n"
        "ResponseRawSize: 2\r\n"
        "ResponseUnzipSize: 2\r\n"
        "ProtocolVersion: 11\r\n"
        "ConnectionId: 2\r\n"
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
        "ResponseMessageCount: 0\r\n";
    EXPECT_EQ(ReadFile(folder + "/2_details.txt"), expected);

    struct stat st{};
    ASSERT_EQ(stat((folder + "/2_details.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace corvane::test
