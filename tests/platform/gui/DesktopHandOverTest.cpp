// The real hand-over to the desktop: the program asks xdg-open, found on
// PATH, with the file's name as one argument and no shell in between. A stub
// first on PATH stands in for the desktop and writes down what it got.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gui/Prompts.h"
#include "support/GuiTestSupport.h"

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;

class DesktopHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        char pattern[] = "/tmp/corvane-handover-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        record_ = folder_ + "/args";
        WriteStub("");
        const char* path = ::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (folder_ + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override {
        if (!folder_.empty()) {
            ::setenv("PATH", oldPath_.c_str(), 1);
            std::string rm = "rm -rf '" + folder_ + "'";
            [[maybe_unused]] int ignored = std::system(rm.c_str());
        }
    }
    // The stand-in writes down its arguments, then runs `ending`.
    void WriteStub(const std::string& ending) {
        const std::string stub = folder_ + "/xdg-open";
        std::ofstream(stub) << "#!/bin/sh\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record_ + ".part'\n"
                               "echo $# >> '" + record_ + ".part'\n"
                               "mv '" + record_ + ".part' '" + record_ + "'\n" + ending;
        ASSERT_EQ(::chmod(stub.c_str(), 0755), 0);
    }
    // This process's children called `name` that have not ended (an ended
    // one waiting to be collected has done all it does).
    static int RunningChildrenNamed(const std::string& name) {
        int running = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            std::ifstream in(entry.path() / "stat");
            std::string stat;
            if (!std::getline(in, stat)) continue;
            // "pid (comm) state ppid ...": comm may hold spaces and brackets.
            const size_t open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close < open) continue;
            std::istringstream rest(stat.substr(close + 1));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == ::getpid() && state != 'Z' && stat.substr(open + 1, close - open - 1) == name) ++running;
        }
        return running;
    }
    std::string Recorded() {
        test::PumpUntil([&] { return ::access(record_.c_str(), R_OK) == 0; }, 10s);
        std::ifstream in(record_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::string folder_, record_, oldPath_;
};

TEST_F(DesktopHandOverTest, AFileGoesToXdgOpenAsOneArgument) {
    const std::string workbook = folder_ + "/export $(id) `id` 'q' \"d\".xlsx";
    std::ofstream(workbook) << "x";
    WxPrompts prompts;
    ASSERT_TRUE(prompts.OpenWithDesktop(workbook));
    EXPECT_EQ(Recorded(), workbook + "\n1\n");
}

// xdg-open's status 3: no program on the desktop handles the file; 4: the
// one it found failed. Either way the file was not opened.
TEST_F(DesktopHandOverTest, AnOpenerThatFindsNoProgramIsAFailure) {
    const std::string workbook = folder_ + "/export.xlsx";
    std::ofstream(workbook) << "x";
    WxPrompts prompts;
    for (const char* status : {"3", "4"}) {
        SCOPED_TRACE(status);
        WriteStub(std::string("exit ") + status + "\n");
        EXPECT_FALSE(prompts.OpenWithDesktop(workbook));
        EXPECT_EQ(Recorded(), workbook + "\n1\n");
        ::unlink(record_.c_str());
    }
}

// An opener that waits for the program it started is showing the file: the
// hand-over succeeds without waiting for it to end.
TEST_F(DesktopHandOverTest, AnOpenerStillRunningHasOpenedTheFile) {
    const std::string workbook = folder_ + "/export.xlsx";
    std::ofstream(workbook) << "x";
    const std::string release = folder_ + "/release", ended = folder_ + "/ended";
    WriteStub("while [ ! -e '" + release + "' ]; do sleep 0.05; done\n: > '" + ended + "'\nexit 3\n");
    WxPrompts prompts;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(prompts.OpenWithDesktop(workbook));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(Recorded(), workbook + "\n1\n");
    std::ofstream(release) << "";
    EXPECT_TRUE(test::PumpUntil([&] { return ::access(ended.c_str(), F_OK) == 0; }, 10s));
}

// An empty name starts no opener. A real hand-over after it is the moment
// that proves it: once that one is written down and every opener this
// program started has ended, a hand-over of the empty name would have
// written its line to the log too.
TEST_F(DesktopHandOverTest, NothingIsHandedOverForAnEmptyName) {
    const std::string log = folder_ + "/log";
    WriteStub("printf '[%s]\\n' \"$*\" >> '" + log + "'\n");
    const std::string workbook = folder_ + "/export.xlsx";
    std::ofstream(workbook) << "x";
    WxPrompts prompts;
    EXPECT_FALSE(prompts.OpenWithDesktop(""));
    ASSERT_TRUE(prompts.OpenWithDesktop(workbook));
    EXPECT_EQ(Recorded(), workbook + "\n1\n");
    ASSERT_TRUE(test::PumpUntil([] { return RunningChildrenNamed("xdg-open") == 0; }, 10s))
        << "an opener is still running";
    std::ifstream in(log);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), "[" + workbook + "]\n");
}

}  // namespace
}  // namespace corvane::gui
