// A HAR whose URLs climb out of their folder ("http://../x/y",
// "http://h/../../etc/z"), imported with the import check and exported with
// the export check: every file lands inside the chosen folder, and links
// planted in it are not followed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"
#include "transfer/export/ExportFixtures.h"

namespace corvane {
namespace {

using exporttest::ListTree;
using exporttest::ReadFile;
using exporttest::RunCapture;
using exporttest::Tool;

std::string Entry(const std::string& url, const std::string& host, const std::string& body) {
    return R"({"startedDateTime":"2026-12-14T10:00:00.000Z","time":5,"request":{"method":"GET","url":")" + url +
           R"(","httpVersion":"HTTP/1.1","cookies":[],"headers":[{"name":"Host","value":")" + host +
           R"("}],"queryString":[],"headersSize":-1,"bodySize":0},"response":{"status":200,"statusText":"OK",)"
           R"("httpVersion":"HTTP/1.1","cookies":[],"headers":[{"name":"Content-Type","value":"text/plain"}],)"
           R"("content":{"size":)" + std::to_string(body.size()) + R"(,"mimeType":"text/plain","text":")" + body +
           R"("},"redirectURL":"","headersSize":-1,"bodySize":-1},"cache":{},"timings":{"send":1,"wait":2,"receive":3}})";
}

class HarTraversalExport : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir / "climb.har")
            << R"({"log":{"version":"1.2","creator":{"name":"test","version":"1"},"entries":[)" +
                   Entry("http://../x/y", "..", "first") + "," + Entry("http://h/../../etc/z", "h", "second") + "]}}";
        std::string out;
        ASSERT_EQ(RunCapture("'" + std::string(CORVANE_IMPORT_CHECK) + "' '" + (dir / "climb.har") + "' --session '" +
                                 (dir / "session.xml") + "' 2>&1",
                             out),
                  0)
            << out;
        ASSERT_NE(out.find("sessions=2"), std::string::npos) << out;
        for (const char* folder : {"tree", "files", "outside"}) std::filesystem::create_directory(dir / folder);
    }

    int Export(const std::string& option, const std::string& folder, std::string& out) {
        return RunCapture(Tool() + " '" + (dir / "session.xml") + "' " + option + " '" + (dir / folder) + "' 2>&1",
                          out);
    }

    test::TempDir dir;
};

TEST_F(HarTraversalExport, EveryFileStaysInsideTheChosenFolder) {
    std::string out;
    ASSERT_EQ(Export("--tree", "tree", out), 0) << out;
    ASSERT_EQ(Export("--files", "files", out), 0) << out;
    // The whole temporary tree: nothing beside the chosen folders.
    EXPECT_EQ(ListTree(dir.path()),
              (std::vector<std::string>{"climb.har", "files", "files/[1_response]y.txt", "files/[2_response]z.txt",
                                        "outside", "session.xml", "tree", "tree/_", "tree/_/x",
                                        "tree/_/x/[response]y.txt", "tree/h", "tree/h/_", "tree/h/_/_",
                                        "tree/h/_/_/etc", "tree/h/_/_/etc/[response]z.txt"}));
    EXPECT_EQ(ReadFile(dir / "tree/_/x/[response]y.txt"), "first");
    EXPECT_EQ(ReadFile(dir / "tree/h/_/_/etc/[response]z.txt"), "second");
}

TEST_F(HarTraversalExport, PlantedLinksAreNotFollowed) {
    // A folder link where the server's folder goes, a file link where a body
    // file goes.
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/h").c_str()), 0);
    std::filesystem::create_directories(dir / "tree/_/x");
    ASSERT_EQ(::symlink((dir / "outside/planted.txt").c_str(), (dir / "tree/_/x/[response]y.txt").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside/flat.txt").c_str(), (dir / "files/[1_response]y.txt").c_str()), 0);
    std::string out;
    EXPECT_EQ(Export("--tree", "tree", out), 1) << out;
    EXPECT_NE(out.find("tree"), std::string::npos) << out;
    EXPECT_EQ(Export("--files", "files", out), 1) << out;
    EXPECT_TRUE(ListTree(dir / "outside").empty());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "tree/h"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "files/[1_response]y.txt"));
}

}  // namespace
}  // namespace corvane
