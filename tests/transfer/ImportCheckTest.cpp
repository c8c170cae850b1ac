// The import check program end to end: archives and HAR files in, a session
// file out, read back with the session-file loader.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/MessageBody.h"
#include "transfer/ArchiveFixtures.h"
#include "ui/model/SessionFile.h"

namespace corvane {
namespace {

using test::ArchiveFolder;

test::CommandRun RunCheck(const std::string& arguments) {
    return test::RunCommand(test::ShellQuote(CORVANE_IMPORT_CHECK) + " " + arguments);
}

std::string Body(const HttpTransaction& t, bool response) { return test::Body(response ? t.Response : t.Request); }

TEST(ImportCheckTest, SazToSessionFile) {
    const std::string gzipChunked = std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                                "Content-Encoding: gzip\r\n\r\n3\r\n\x1f\x8b\x08\r\n0\r\n\r\n");
    const std::string metadata =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><Session SID=\"1\"><SessionTimers "
        "ClientBeginRequest=\"2026-12-14T11:00:00.0000001+01:00\" ClientDoneRequest=\"2026-12-14T10:00:00.0200000Z\" "
        "ClientBeginResponse=\"2026-12-14T05:00:00.0300000-05:00\" ClientDoneResponse=\"2026-12-14T10:00:00.0500000Z\""
        "/><SessionFlags><SessionFlag N=\"x-usehttps\" V=\"true\" /></SessionFlags></Session>";
    ArchiveFolder folder;
    ASSERT_TRUE(test::MakeArchiveOf(
        folder, "capture.saz",
        {{"[Content_Types].xml", "<Types/>"},
         {"_index.htm", "<html/>"},
         {"raw/01_c.txt", "GET /gz HTTP/1.1\r\nHost: www.test\r\n\r\n"},
         {"raw/01_s.txt", gzipChunked},
         {"raw/01_m.xml", metadata},
         {"raw/02_c.txt", "CONNECT www.test:443 HTTP/1.1\r\nHost: www.test:443\r\n\r\n"},
         {"raw/02_s.txt", "HTTP/1.1 200 Connection Established\r\n\r\n"},
         {"raw/03_c.txt", "POST http://api.test/form HTTP/1.1\r\nHost: api.test\r\nContent-Length: 3\r\n\r\na=1"},
         {"raw/03_s.txt", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno"}}));
    const std::string session = folder.File("out.session");
    auto run = RunCheck(test::ShellQuote(folder.File("capture.saz")) + " --session " + test::ShellQuote(session));
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("status=0 sessions=2"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Import 1: parse|unsupported|missing-session-scheme|capture.saz|6\n"), std::string::npos);

    TransactionList loaded;
    std::string error;
    ASSERT_TRUE(LoadSessionFile(loaded, session, &error)) << error;
    ASSERT_EQ(loaded.size(), 2u);
    const HttpTransaction& gz = *loaded[0];
    EXPECT_EQ(gz.Url, "https://www.test/gz");
    EXPECT_EQ(gz.StatusCode, "200");
    EXPECT_EQ(gz.Request.HeaderText, "GET /gz HTTP/1.1\r\nHost: www.test\r\n\r\n");
    // The chunk framing goes as capture takes it off; a body the gzip reader
    // cannot inflate keeps the de-chunked bytes, as capture keeps them.
    EXPECT_EQ(gz.Response.HeaderText, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n");
    EXPECT_EQ(Body(gz, true), "\x1F\x8B\b");
    // 2026-12-14T10:00:00Z in milliseconds since 1601.
    constexpr int64_t kTen = 13441716000000;
    EXPECT_EQ(gz.Timings.sendStart, kTen);
    EXPECT_EQ(gz.Timings.sendEnd, kTen + 20);
    EXPECT_EQ(gz.Timings.recvStart, kTen + 30);
    EXPECT_EQ(gz.Timings.recvEnd, kTen + 50);
    const HttpTransaction& post = *loaded[1];
    EXPECT_EQ(post.Url, "http://api.test/form");
    EXPECT_EQ(Body(post, false), "a=1");
    EXPECT_EQ(Body(post, true), "no");
    EXPECT_EQ(post.StatusCode, "404");
}

TEST(ImportCheckTest, ExitStatusOfAFailedImport) {
    ArchiveFolder folder;
    ASSERT_TRUE(folder.Run("printf 'x' > a.saz"));
    std::string args;
    for (int i = 0; i < 33; ++i) args += test::ShellQuote(folder.File("a.saz")) + " ";
    auto run = RunCheck(args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.output.find("Import 1: plan|limit|explicit-file-limit-exceeded|sources|0\n"), std::string::npos) << run.output;
    // A plan with nothing in it fails at the rules step: nothing to commit.
    auto one = RunCheck(test::ShellQuote(folder.File("a.saz")));
    EXPECT_EQ(one.exitStatus, 2);
    EXPECT_NE(one.output.find("Import 1: intake|format|invalid-archive|a.saz|0\n"), std::string::npos) << one.output;
}

}  // namespace
}  // namespace corvane
