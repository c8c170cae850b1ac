#include "ui/tools/core/MessageHeaderText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace corvane::headertext {
namespace {

TEST(MessageHeaderText, SetHeaderFindsTheNameAtTheStartOfALine) {
    struct Case {
        const char* name;
        std::string text;
        const char* header;
        const char* value;
        std::string expected;
    } cases[] = {
        {"empty text", "", "Host", "a", "Host: a\r\n"},
        {"in place, caller's spelling", "A: 1\r\nhost: x\r\nB: 2", "Host", "y", "A: 1\r\nHost: y\r\nB: 2\r\n"},
        {"every line of the name", "Host: a\r\nX: 1\r\nHost: b\r\n", "Host", "y",
         "Host: y\r\nX: 1\r\nHost: y\r\n"},
        {"a longer name is another header", "X-Host: a\r\n", "Host", "b", "X-Host: a\r\nHost: b\r\n"},
        {"a value holding the name", "Referer: http://h/Host: x\r\n", "Host", "h",
         "Referer: http://h/Host: x\r\nHost: h\r\n"},
        {"typed marker is text", "[replace]\r\nA: 1", "Host", "h", "[replace]\r\nA: 1\r\nHost: h\r\n"},
        {"names with pattern characters", "X.Y: 1\r\nA(b): 2\r\n", "A(b)", "3", "X.Y: 1\r\nA(b): 3\r\n"},
        {"dot is not a wildcard", "XaY: 1\r\n", "X.Y", "2", "XaY: 1\r\nX.Y: 2\r\n"},
        {"a lone bracket is a name", "A: 1\r\n\r\nB: 2", "(", "x", "A: 1\r\nB: 2\r\n(: x\r\n"},
        {"blank lines only", "\r\n\r\n", "A", "1", "A: 1\r\n"},
        {"blank lines dropped", "A: 1\r\n\r\n\r\nB: 2", "C", "3", "A: 1\r\nB: 2\r\nC: 3\r\n"},
        {"empty value removes", "A: 1\r\nB: 2\r\n", "A", "", "B: 2\r\n"},
        {"LF lines", "A: 1\nB: 2\n", "B", "3", "A: 1\r\nB: 3\r\n"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        SetHeader(text, c.header, c.value);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(MessageHeaderText, RemoveHeaderDropsEveryLineOfTheName) {
    std::string text = "Content-Length: 1\r\nX-Content-Length: 2\r\ncontent-length: 3\r\n";
    RemoveHeader(text, "Content-Length");
    EXPECT_EQ(text, "X-Content-Length: 2\r\n");
    RemoveHeader(text, "X-Content-Length");
    EXPECT_EQ(text, "");
    std::string blanks = "\r\n\r\n";
    RemoveHeader(blanks, "A");
    EXPECT_EQ(blanks, "");
}

class ContentLengthTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("corvane-length-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(ContentLengthTest, FollowsTheBodyThenTheFile) {
    const std::string tenBytes = (dir_ / "ten").string();
    std::ofstream(tenBytes) << "0123456789";
    const std::string emptyFile = (dir_ / "empty").string();
    std::ofstream(emptyFile).flush();
    struct Case {
        const char* name;
        const char* body;
        std::string file;
        std::string expected;
        std::string fileAfter;
    } cases[] = {
        {"3-byte body", "abc", "", "Content-Length: 3\r\nA: 1\r\n", ""},
        {"body wins over a file", "abc", tenBytes, "Content-Length: 3\r\nA: 1\r\n", ""},
        {"no body, no file", "", "", "A: 1\r\n", ""},
        {"10-byte file", "", tenBytes, "Content-Length: 10\r\nA: 1\r\n", tenBytes},
        {"empty file", "", emptyFile, "A: 1\r\n", emptyFile},
        {"missing file", "", (dir_ / "missing").string(), "A: 1\r\n", (dir_ / "missing").string()},
    };
    for (const Case& c : cases) {
        std::string text = "Content-Length: 99\r\nA: 1";
        std::string file = c.file;
        UpdateContentLength(text, c.body, &file);
        EXPECT_EQ(text, c.expected) << c.name;
        EXPECT_EQ(file, c.fileAfter) << c.name;
    }
    std::string text;
    UpdateContentLength(text, "abcd", nullptr);
    EXPECT_EQ(text, "Content-Length: 4\r\n");
}

TEST_F(ContentLengthTest, ASparseFileOfThreeGibibytesGivesItsRealSize) {
    const std::filesystem::path path = dir_ / "sparse";
    const uint64_t size = uint64_t{3} << 30;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (!sized) GTEST_SKIP() << "this file system cannot hold a sparse file of 3 GiB";
    std::string text;
    std::string file = path.string();
    UpdateContentLength(text, "", &file);
    EXPECT_EQ(text, "Content-Length: 3221225472\r\n");
}

}  // namespace
}  // namespace corvane::headertext
