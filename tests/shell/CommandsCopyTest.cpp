// The copy texts, the proposed name of a saved body and the compare files
// with their private folder.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ui/model/TransactionRecord.h"
#include "ui/shell/commands/CopyCommands.h"

namespace corvane {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Exchange(TransactionRecord& r, const std::string& url) {
    r.Url = url;
    r.ServerName = "host.test";
    r.IpAddr = "127.0.0.1";
    r.ResponseContentType = "text/plain";
    r.Request.HeaderText = "POST " + url + " HTTP/1.1\r\nHost: host.test\r\n\r\n";
    r.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    r.Request.AddBlockCopy(1, "req-a", 5, 1);
    r.Request.AddBlockCopy(2, "req-b", 5, 2);
    r.Response.AddBlockCopy(3, "{\"ok\":1}", 8, 3);
}

TEST(CopyCommands, FieldsJoinedWithoutFinalBreak) {
    TransactionRecord a, b, c;
    Exchange(a, "http://one.test/");
    Exchange(b, "http://two.test/x");
    Exchange(c, "http://three.test/y?z");
    EXPECT_EQ(JoinSelectedField(kCmdCopyUrls, {&a, &b, &c}), "http://one.test/\r\nhttp://two.test/x\r\nhttp://three.test/y?z");
    EXPECT_EQ(JoinSelectedField(kCmdCopyHosts, {&a}), "host.test");
    EXPECT_EQ(JoinSelectedField(kCmdCopyUrls, {}), "");
    EXPECT_EQ(JoinSelectedField(kCmdCopyHeaders, {&a}), "");
}

TEST(CopyCommands, SaveProposalFollowsTheContentType) {
    TransactionRecord r;
    Exchange(r, "http://one.test/");
    const BodySaveProposal json = ProposeBodySave(r, 1);
    EXPECT_EQ(json.DefaultName, "response_content.json");
    EXPECT_EQ(json.FilterLabel, "JSON files (*.json)");
    r.Request.HeaderText = "POST / HTTP/1.1\r\n\r\n";
    EXPECT_EQ(ProposeBodySave(r, 0).DefaultName, "request_content.data");
}

TEST(CopyCommands, CompareFilesOfBothModes) {
    TransactionRecord r;
    Exchange(r, "http://one.test/");
    std::string folderPath;
    std::string headersFile, bodiesFile;
    {
        CompareFolder folder;
        Result<std::string> path = folder.Path();
        ASSERT_TRUE(path.ok()) << path.error();
        folderPath = path.value();
        struct stat st {};
        ASSERT_EQ(::stat(folderPath.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        Result<std::string> headers = WriteCompareFile(r, 0, folderPath);
        ASSERT_TRUE(headers.ok()) << headers.error();
        headersFile = headers.value();
        EXPECT_EQ(ReadAll(headersFile), r.Request.HeaderText + "\r\n" + r.Response.HeaderText);
        const std::string name = headersFile.substr(headersFile.rfind('/') + 1);
        EXPECT_EQ(name.rfind("http", 0), 0u);
        EXPECT_TRUE(name.ends_with(".tmp"));

        Result<std::string> bodies = WriteCompareFile(r, 1, folderPath);
        ASSERT_TRUE(bodies.ok());
        bodiesFile = bodies.value();
        EXPECT_NE(bodiesFile, headersFile);
        EXPECT_EQ(ReadAll(bodiesFile), "req-areq-b\r\n{\"ok\":1}");
        EXPECT_FALSE(WriteCompareFile(r, 2, folderPath).ok());
    }
    EXPECT_NE(::access(headersFile.c_str(), F_OK), 0);
    EXPECT_NE(::access(folderPath.c_str(), F_OK), 0);
}

TEST(CopyCommands, CompareFileInAMissingFolderFails) {
    TransactionRecord r;
    Exchange(r, "http://one.test/");
    EXPECT_FALSE(WriteCompareFile(r, 0, "/nonexistent-corvane-folder").ok());
}

TEST(CopyCommands, CompareProgramGetsPathsAsArguments) {
    // A path with quotes, blanks and a semicolon stays one argument.
    const std::string odd = "/tmp/a b\";touch x'.tmp";
    const std::vector<std::string> argv = CompareProgramArgv("/usr/bin/meld", odd, "/tmp/b.tmp");
    ASSERT_GE(argv.size(), 3u);
    EXPECT_EQ(argv[argv.size() - 3], "/usr/bin/meld");
    EXPECT_EQ(argv[argv.size() - 2], odd);
    EXPECT_EQ(argv.back(), "/tmp/b.tmp");
    EXPECT_TRUE(CanCompare(2, 2));
    EXPECT_FALSE(CanCompare(3, 3));
    EXPECT_FALSE(CanCompare(2, 1));
}

}  // namespace
}  // namespace corvane
