#include "service/LogDiagnostic.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/registry/Registry.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;

class LogDiagnosticTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv user{"CORVANE_REGISTRY_USER_DIR", dir / "user"};
    ScopedEnv machine{"CORVANE_REGISTRY_MACHINE_DIR", dir / "machine"};
    ScopedEnv logs{"CORVANE_LOG_DIR", dir / "logs"};
    ScopedEnv mode{"CORVANE_MODE", std::nullopt};

    void SetSwitch(Hive hive, const std::optional<RegistryValue>& value) {
        Registry reg = Registry::ForHive(hive);
        if (value)
            ASSERT_TRUE(reg.Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, *value).ok());
        else
            ASSERT_TRUE(reg.Delete(kDiagnosticSettingsKey, kDiagnosticSwitchValue).ok());
    }
    std::string LogText() { return ReadFile(dir / "logs/service_log_tests.log"); }
};

TEST_F(LogDiagnosticTest, SwitchTable) {
    using V = std::optional<RegistryValue>;
    struct Case {
        const char* name;
        V user, machine;
        bool on;
    } cases[] = {
        {"missing everywhere", {}, {}, false},
        {"user 0", RegistryValue::Dword(0), {}, false},
        {"user 1", RegistryValue::Dword(1), {}, true},
        {"user 0 machine 1", RegistryValue::Dword(0), RegistryValue::Dword(1), true},
        {"machine 7", {}, RegistryValue::Dword(7), true},
        {"user string 1", RegistryValue::String("1"), {}, false},
        {"user qword 1", RegistryValue::Qword(1), {}, false},
        {"both 0", RegistryValue::Dword(0), RegistryValue::Dword(0), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetSwitch(Hive::CurrentUser, c.user);
        SetSwitch(Hive::LocalMachine, c.machine);
        EXPECT_EQ(IsDiagnosticLogEnabled(), c.on);
    }
}

TEST_F(LogDiagnosticTest, LineFormatGoesToFileNamedAfterExecutable) {
    SetSwitch(Hive::CurrentUser, RegistryValue::Dword(1));
    LogDiagnostic("queuedEvents=%u, name=%s", 5u, "abc");
    LogDiagnostic("second");
    EXPECT_EQ(DiagnosticLogPath(), dir / "logs/service_log_tests.log");
    const std::regex line(R"(\d\d:\d\d:\d\d, -?\d+, Thread ID: \d+, queuedEvents=5, name=abc\r\n)"
                          R"(\d\d:\d\d:\d\d, -?\d+, Thread ID: \d+, second\r\n)");
    EXPECT_TRUE(std::regex_match(LogText(), line)) << LogText();
}

TEST_F(LogDiagnosticTest, LongMessageIsCutAndStillEndsTheLine) {
    SetSwitch(Hive::LocalMachine, RegistryValue::Dword(1));
    std::string longText(3000, 'x');
    LogDiagnostic("%s", longText.c_str());
    AppendDiagnosticLogLine(longText);
    std::string text = LogText();
    const std::string body(kMaxDiagnosticMessage, 'x');
    size_t first = text.find(body + "\r\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find(body + "\r\n", first + 1), std::string::npos);
    EXPECT_EQ(text.find(std::string(kMaxDiagnosticMessage + 1, 'x')), std::string::npos);
}

TEST_F(LogDiagnosticTest, OffWritesNothingAndSwitchTakesEffectAtOnce) {
    LogDiagnostic("hidden");
    EXPECT_FALSE(std::filesystem::exists(dir / "logs/service_log_tests.log"));
    SetSwitch(Hive::CurrentUser, RegistryValue::Dword(1));
    LogDiagnostic("shown");
    SetSwitch(Hive::CurrentUser, RegistryValue::Dword(0));
    LogDiagnostic("hidden again");
    std::string text = LogText();
    EXPECT_NE(text.find("shown"), std::string::npos);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST_F(LogDiagnosticTest, UnwritableLogFolderLosesTheMessageQuietly) {
    SetSwitch(Hive::CurrentUser, RegistryValue::Dword(1));
    test::WriteFile(dir / "blocker", "file where a folder should be");
    ScopedEnv badLogs("CORVANE_LOG_DIR", dir / "blocker/logs");
    LogDiagnostic("lost");  // must neither crash nor throw
    EXPECT_FALSE(std::filesystem::exists(dir / "blocker/logs"));
}

TEST(LogThrottle, OncePerIntervalAcrossTickWrap) {
    LogThrottle throttle;
    uint32_t t = 0xffffff00u;  // close to the 32-bit wrap
    EXPECT_TRUE(throttle.ShouldLog(t));
    EXPECT_FALSE(throttle.ShouldLog(t + 1));
    EXPECT_FALSE(throttle.ShouldLog(t + 29999));
    EXPECT_TRUE(throttle.ShouldLog(t + 30000));  // wrapped past zero
    EXPECT_FALSE(throttle.ShouldLog(t + 30001));
    EXPECT_TRUE(throttle.ShouldLog(t + 60000));
}

TEST(LogOnce, OnlyFirstCallPasses) {
    LogOnce once;
    EXPECT_TRUE(once.ShouldLog());
    EXPECT_FALSE(once.ShouldLog());
}

}  // namespace
}  // namespace corvane
