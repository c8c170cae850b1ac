#include "platform/process/RunProgram.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::ReadFile;
using test::TempDir;

TEST(RunProgramTest, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    TempDir dir;
    // Metacharacters must arrive as plain bytes: no shell ever sees them.
    const std::string tricky = "a b; touch " + dir / "pwned" + " $(id) `id` 'q'";
    auto rc = RunProgram({"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", tricky, dir / "out"});
    ASSERT_TRUE(rc.ok()) << rc.error();
    EXPECT_EQ(rc.value(), 0);
    EXPECT_EQ(ReadFile(dir / "out"), tricky);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(RunProgramTest, ExitStatusAndFailures) {
    auto three = RunProgram({"/bin/sh", "-c", "exit 3"});
    ASSERT_TRUE(three.ok());
    EXPECT_EQ(three.value(), 3);
    EXPECT_TRUE(RunProgram({"true"}).ok());  // looked up in PATH
    EXPECT_FALSE(RunProgram({"/nonexistent/program"}).ok());
    EXPECT_FALSE(RunProgram({}).ok());
    EXPECT_FALSE(RunProgram({"/bin/sh", "-c", "kill -KILL $$"}).ok());
}

TEST(RunProgramTest, ProgramThatOutlivesTheBoundIsKilled) {
    RunProgramOptions options;
    options.timeoutMs = 100;
    auto rc = RunProgram({"/bin/sleep", "30"}, options);
    ASSERT_FALSE(rc.ok());
    EXPECT_NE(rc.error().find("did not finish"), std::string::npos);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(RunProgramTest, CapturesStandardOutputUpToItsCap) {
    std::string out;
    RunProgramOptions options;
    options.output = &out;
    auto rc = RunProgram({"/bin/sh", "-c", "echo active; echo noise >&2; exit 3"}, options);
    ASSERT_TRUE(rc.ok());
    EXPECT_EQ(rc.value(), 3);
    EXPECT_EQ(out, "active\n");
    options.maxOutputBytes = 10;
    ASSERT_TRUE(RunProgram({"/bin/sh", "-c", "head -c 100000 /dev/zero"}, options).ok());
    EXPECT_EQ(out.size(), 10u);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The answer of StartProgramThen, taken on whatever thread gives it.
struct Settled {
    std::mutex lock;
    std::optional<Result<std::optional<int>>> outcome;
    int calls = 0;
    ProgramSettled Callback() {
        return [this](const Result<std::optional<int>>& got) {
            std::scoped_lock hold(lock);
            outcome = got;
            ++calls;
        };
    }
    bool Given() {
        std::scoped_lock hold(lock);
        return outcome.has_value();
    }
};

TEST(RunProgramTest, StartedProgramsSettleOnceWithTheirStatusOrStillRunning) {
    TempDir dir;
    const std::string release = dir / "release";
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        uint32_t settleMs;
        bool ok;
        std::optional<int> status;
    } cases[] = {
        {"ends with a status", {"/bin/sh", "-c", "exit 3"}, 60000, true, 3},
        {"ends well", {"true"}, 60000, true, 0},
        {"still running", {"/bin/sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.05; done", "sh", release}, 100, true,
         std::nullopt},
        {"killed", {"/bin/sh", "-c", "kill -KILL $$"}, 60000, false, std::nullopt},
        {"cannot start", {"/nonexistent/program"}, 60000, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settled settled;
        StartProgramThen(c.argv, c.settleMs, settled.Callback());
        ASSERT_TRUE(test::WaitUntil([&] { return settled.Given(); }, std::chrono::seconds(30)));
        std::scoped_lock hold(settled.lock);
        ASSERT_EQ(settled.outcome->ok(), c.ok) << (settled.outcome->ok() ? "" : settled.outcome->error());
        if (c.ok) {
            EXPECT_EQ(settled.outcome->value(), c.status);
        }
        EXPECT_EQ(settled.calls, 1);
    }
    // The one still running ends once let go; its end is collected unseen.
    test::WriteFile(release, "");
}

}  // namespace
}  // namespace corvane
