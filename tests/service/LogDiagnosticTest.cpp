#include "service/LogDiagnostic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <regex>
#include <vector>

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

// Logging on a busy path asks for the switch all the time; the settings
// files are read again only when one of them changes.
TEST_F(LogDiagnosticTest, SwitchIsReadOnceUntilItsFilesChange) {
    SetSwitch(Hive::CurrentUser, RegistryValue::Dword(1));
    ASSERT_TRUE(IsDiagnosticLogEnabled());
    uint64_t reads = DiagnosticSwitchReads();
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(IsDiagnosticLogEnabled());
        LogDiagnostic("line %d", i);
    }
    EXPECT_LE(DiagnosticSwitchReads() - reads, 1u);

    // Either hive's change is seen by the very next call.
    SetSwitch(Hive::CurrentUser, RegistryValue::Dword(0));
    EXPECT_FALSE(IsDiagnosticLogEnabled());
    SetSwitch(Hive::LocalMachine, RegistryValue::Dword(1));
    EXPECT_TRUE(IsDiagnosticLogEnabled());
    SetSwitch(Hive::LocalMachine, std::nullopt);
    EXPECT_FALSE(IsDiagnosticLogEnabled());
    reads = DiagnosticSwitchReads();
    for (int i = 0; i < 200; ++i) ASSERT_FALSE(IsDiagnosticLogEnabled());
    EXPECT_LE(DiagnosticSwitchReads() - reads, 1u);
}

TEST_F(LogDiagnosticTest, UnwritableLogFolderLosesTheMessageQuietly) {
    SetSwitch(Hive::CurrentUser, RegistryValue::Dword(1));
    test::WriteFile(dir / "blocker", "file where a folder should be");
    ScopedEnv badLogs("CORVANE_LOG_DIR", dir / "blocker/logs");
    LogDiagnostic("lost");  // must neither crash nor throw
    EXPECT_FALSE(std::filesystem::exists(dir / "blocker/logs"));
}

// What follows the line prefix, without the line end, of each line.
std::vector<std::string> Messages(const std::string& text) {
    std::vector<std::string> out;
    const std::regex line(R"(\d\d:\d\d:\d\d, -?\d+, Thread ID: \d+, ([^\r\n]*)\r\n)");
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
}

TEST_F(LogDiagnosticTest, ControlBytesAreEscapedAndPrintableUtf8Kept) {
    SetSwitch(Hive::CurrentUser, RegistryValue::Dword(1));
    struct Case {
        const char* name;
        std::string text, written;
    } cases[] = {
        {"control byte in a host", "host=ex\x01mple.test", "host=ex\\x01mple.test"},
        {"line breaks cannot forge a line", "a\r\n12:00:00, 1, Thread ID: 1, forged", "a\\x0d\\x0a12:00:00, 1, Thread ID: 1, forged"},
        {"tab, escape and delete", std::string("\t\x1b[31m\x7f", 7), "\\x09\\x1b[31m\\x7f"},
        {"nul inside", std::string("a\0b", 3), "a\\x00b"},
        {"printable UTF-8", "gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x90\xa6", "gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x90\xa6"},
        {"C1 control", "x\xc2\x9by", "x\\xc2\\x9by"},
        {"stray and overlong bytes", "\xff\xc0\xaf!", "\\xff\\xc0\\xaf!"},
        {"cut sequence at the end", "end\xe6\x97", "end\\xe6\\x97"},
        {"backslash stays", "C:\\Logs", "C:\\Logs"},
    };
    for (const auto& c : cases) AppendDiagnosticLogLine(c.text);
    LogDiagnostic("via format %s", "\x02");
    std::vector<std::string> messages = Messages(LogText());
    ASSERT_EQ(messages.size(), std::size(cases) + 1) << LogText();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(messages[i], cases[i].written);
    }
    EXPECT_EQ(messages.back(), "via format \\x02");
}

// Sets the log's size cap for one test.
class ScopedLogCap {
public:
    explicit ScopedLogCap(uint64_t bytes) : previous_(DiagnosticLogFile::Instance().SetSizeCap(bytes)) {}
    ~ScopedLogCap() { DiagnosticLogFile::Instance().SetSizeCap(previous_); }

private:
    uint64_t previous_;
};

TEST_F(LogDiagnosticTest, FilePastTheCapIsRenamedOnceAndStartedAnew) {
    EXPECT_EQ(DiagnosticLogFile::kDefaultSizeCap, 64u << 20);
    SetSwitch(Hive::CurrentUser, RegistryValue::Dword(1));
    const uint64_t cap = 1000;
    ScopedLogCap scoped(cap);
    const std::string log = dir / "logs/service_log_tests.log";
    auto lineNumbers = [](const std::string& text) {
        std::vector<int> numbers;
        for (const auto& m : Messages(text)) numbers.push_back(std::stoi(m.substr(5, 4)));
        return numbers;
    };
    // Each line is about 100 bytes: 40 lines pass the cap several times.
    for (int i = 0; i < 40; ++i) LogDiagnostic("line %04d %s", i, std::string(50, 'y').c_str());
    const std::string current = ReadFile(log), older = ReadFile(log + ".1");
    EXPECT_LE(current.size(), cap);
    EXPECT_LE(older.size(), cap);
    EXPECT_FALSE(std::filesystem::exists(log + ".2"));
    std::vector<int> a = lineNumbers(older), b = lineNumbers(current);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // The two files hold the newest lines, in order and without a gap; the
    // oldest went with the .1 they replaced.
    EXPECT_GT(a.front(), 0);
    EXPECT_EQ(b.back(), 39);
    std::vector<int> both = a;
    both.insert(both.end(), b.begin(), b.end());
    for (size_t i = 1; i < both.size(); ++i) EXPECT_EQ(both[i], both[i - 1] + 1);

    // A single line longer than the cap still gets written, to a fresh file.
    std::string huge(1500, 'z');
    AppendDiagnosticLogLine(huge);
    EXPECT_NE(ReadFile(log).find(huge), std::string::npos);
    EXPECT_EQ(lineNumbers(ReadFile(log + ".1")).back(), 39);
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
