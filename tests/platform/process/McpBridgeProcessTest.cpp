#include "platform/process/McpBridgeProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::TempDir;

// A small shell program in place of the bridge.
std::string Script(const TempDir& dir, const std::string& name, const std::string& body) {
    std::string path = dir / name;
    test::WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

std::string ReadOne(McpBridgeProcess& p, BridgeReadResult expected = BridgeReadResult::Line, uint32_t waitMs = 5000) {
    std::string line;
    uint32_t error = 0;
    EXPECT_EQ(p.ReadLine(waitMs, nullptr, line, error), expected);
    return line;
}

TEST(McpBridgeProcessTest, TestVariableIsRemovedInAnyLetterCase) {
    std::string a = "corvane_mcp_test_endpoint=old", b = "CORVANE_MCP_TEST_ENDPOINT=old2", c = "PATH=/bin",
                d = "CORVANE_MCP_TEST_ENDPOINTX=keep";
    char* parent[] = {a.data(), b.data(), c.data(), d.data(), nullptr};
    EXPECT_EQ(BuildBridgeEnvironment("", parent), (std::vector<std::string>{"PATH=/bin", "CORVANE_MCP_TEST_ENDPOINTX=keep"}));
    EXPECT_EQ(BuildBridgeEnvironment("ep", parent),
              (std::vector<std::string>{"PATH=/bin", "CORVANE_MCP_TEST_ENDPOINTX=keep", "CORVANE_MCP_TEST_ENDPOINT=ep"}));

    TempDir dir;
    test::ScopedEnv planted("Corvane_Mcp_Test_Endpoint", std::string("planted"));
    std::string env = Script(dir, "env.sh", "env | grep -ic '^corvane_mcp_test_endpoint='\n");
    for (const char* endpoint : {"", "x"}) {
        McpBridgeProcess p;
        uint32_t error = 0;
        ASSERT_TRUE(p.Launch(env, endpoint, error)) << error;
        EXPECT_EQ(ReadOne(p), *endpoint ? "1" : "0") << endpoint;
    }
}

TEST(McpBridgeProcessTest, RunsInTheBridgesFolderAndFramesLines) {
    TempDir dir;
    std::string path = Script(dir, "lines.sh", "pwd\nprintf 'a\\r\\nb\\r\\r\\nc\\nd'\n");
    McpBridgeProcess p;
    uint32_t error = 0;
    ASSERT_TRUE(p.Launch(path, "", error));
    char real[PATH_MAX];
    ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(ReadOne(p), real);
    EXPECT_EQ(ReadOne(p), "a");
    EXPECT_EQ(ReadOne(p), "b\r");
    EXPECT_EQ(ReadOne(p, BridgeReadResult::Line, 0), "c") << "a line already read comes at once";
    ReadOne(p, BridgeReadResult::Ended);
    McpBridgeStopResult stop = p.Stop(2000);
    EXPECT_EQ(stop.status, 0u);
    EXPECT_EQ(stop.exitCode, 0u);
}

TEST(McpBridgeProcessTest, EchoesInputAndReportsItsExit) {
    TempDir dir;
    std::string path = Script(dir, "echo.sh", "while read l; do echo \"got:$l\"; done\necho bye >&2\nexit 3\n");
    McpBridgeProcess p;
    uint32_t error = 0;
    ASSERT_TRUE(p.Launch(path, "", error));
    ASSERT_TRUE(p.WriteInput("one\ntwo\n", 3, error));
    EXPECT_EQ(ReadOne(p), "got:one");
    EXPECT_EQ(ReadOne(p), "got:two");
    std::atomic<bool> cancel{true};
    std::string line;
    EXPECT_EQ(p.ReadLine(5000, &cancel, line, error), BridgeReadResult::Cancelled);
    EXPECT_EQ(p.ReadLine(50, nullptr, line, error), BridgeReadResult::TimedOut);
    McpBridgeStopResult stop = p.Stop(2000);
    EXPECT_EQ(stop.status, 1u);
    EXPECT_EQ(stop.exitCode, 3u);
    EXPECT_EQ(p.Stop(250).exitCode, 3u) << "a second stop reports the kept code";
}

TEST(McpBridgeProcessTest, ChildThatIgnoresEndOfInputIsKilled) {
    TempDir dir;
    std::string path = Script(dir, "stubborn.sh", "trap '' TERM\nwhile :; do sleep 1; done\n");
    McpBridgeProcess p;
    uint32_t error = 0;
    ASSERT_TRUE(p.Launch(path, "", error));
    McpBridgeStopResult stop = p.Stop(200);
    EXPECT_EQ(stop.status, 2u);
    EXPECT_EQ(stop.error, kBridgeKilledCode);
    EXPECT_EQ(stop.exitCode, kBridgeKilledCode);
}

bool Gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(McpBridgeProcessTest, GrandchildLeftInTheGroupIsKilled) {
    TempDir dir;
    std::string path = Script(dir, "parent.sh", "sleep 60 >/dev/null 2>&1 &\necho $!\nread x\nexit 0\n");
    McpBridgeProcess p;
    uint32_t error = 0;
    ASSERT_TRUE(p.Launch(path, "", error));
    pid_t grandchild = static_cast<pid_t>(std::stol(ReadOne(p)));
    McpBridgeStopResult stop = p.Stop(300);
    EXPECT_EQ(stop.exitCode, 0u);
    EXPECT_EQ(stop.status, 2u) << "the group did not empty by itself";
    EXPECT_TRUE(test::WaitUntil([&] { return Gone(grandchild); }, std::chrono::seconds(5)));
}

TEST(McpBridgeProcessTest, MissingProgramFailsToLaunch) {
    McpBridgeProcess p;
    uint32_t error = 0;
    EXPECT_FALSE(p.Launch("/nonexistent/CorvaneMcp", "", error));
    EXPECT_EQ(error, static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(p.Stop(10).exitCode, kBridgeStillActive);
}

}  // namespace
}  // namespace corvane
