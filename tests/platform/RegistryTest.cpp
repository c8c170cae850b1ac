#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::TempDir;

constexpr char kKey[] = "Software\\Quorbit\\Corvane\\Settings";

TEST(Registry, TypedValuesRoundTrip) {
    TempDir dir;
    struct Case {
        const char* name;
        RegistryValue value;
    } cases[] = {
        {"dword", RegistryValue::Dword(0xfffffffe)},
        {"qword", RegistryValue::Qword(0x0123456789abcdefULL)},
        {"string", RegistryValue::String("line one\nline two\twith\0nul")},
        {"empty", RegistryValue::String("")},
        {"binary", RegistryValue::Binary(std::string("\x00\xff\n \x01", 5))},
        {"name with spaces\nand newline", RegistryValue::Dword(7)},
    };
    {
        Registry reg(dir.path());
        for (auto& c : cases) ASSERT_TRUE(reg.Set(kKey, c.name, c.value).ok()) << c.name;
    }
    Registry reopened(dir.path());
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = reopened.Get(kKey, c.name);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.value);
    }
    EXPECT_EQ(reopened.Get(kKey, "dword")->AsDword(), 0xfffffffeu);
    EXPECT_EQ(reopened.Get(kKey, "qword")->AsQword(), 0x0123456789abcdefULL);
    EXPECT_FALSE(reopened.Get(kKey, "string")->AsDword().has_value());
    EXPECT_FALSE(reopened.Get(kKey, "dword")->AsString().has_value());
    EXPECT_EQ(reopened.ValueNames(kKey).size(), std::size(cases));
}

TEST(Registry, NamesIgnoreAsciiCaseAndOverwriteInPlace) {
    TempDir dir;
    Registry reg(dir.path());
    ASSERT_TRUE(reg.Set(kKey, "EnableDiagnosticLogs", RegistryValue::Dword(1)).ok());
    ASSERT_TRUE(reg.Set("SOFTWARE\\QUORBIT\\corvane\\settings", "enablediagnosticlogs", RegistryValue::Dword(2)).ok());
    EXPECT_EQ(reg.Get(kKey, "ENABLEDIAGNOSTICLOGS")->AsDword(), 2u);
    EXPECT_EQ(reg.ValueNames(kKey).size(), 1u);
    ASSERT_TRUE(reg.Delete(kKey, "EnableDiagnosticLogs").ok());
    EXPECT_FALSE(reg.Get(kKey, "EnableDiagnosticLogs").has_value());
}

TEST(Registry, CrashMidWriteKeepsOldValue) {
    TempDir dir;
    {
        Registry reg(dir.path());
        ASSERT_TRUE(reg.Set(kKey, "Theme", RegistryValue::Dword(0)).ok());
    }
    pid_t pid = fork();
    if (pid == 0) {
        Registry::Options o;
        o.beforeReplace = [](const std::string&) { _exit(3); };
        Registry reg(dir.path(), o);
        (void)reg.Set(kKey, "Theme", RegistryValue::Dword(2));
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 3);

    Registry reg(dir.path());
    EXPECT_EQ(reg.Get(kKey, "Theme")->AsDword(), 0u);
    // The key stays writable after the crash (the lock died with its holder).
    ASSERT_TRUE(reg.Set(kKey, "Theme", RegistryValue::Dword(2)).ok());
    EXPECT_EQ(reg.Get(kKey, "Theme")->AsDword(), 2u);
}

TEST(Registry, ConcurrentWritersFromTwoProcessesLoseNothing) {
    TempDir dir;
    constexpr int kPerProcess = 40;
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        if (pids[p] == 0) {
            Registry reg(dir.path());
            for (int i = 0; i < kPerProcess; ++i)
                if (!reg.Set(kKey, "v" + std::to_string(p) + "_" + std::to_string(i), RegistryValue::Dword(i)).ok())
                    _exit(1);
            _exit(0);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(Registry(dir.path()).ValueNames(kKey).size(), 2u * kPerProcess);
}

TEST(Registry, KeysStayInsideTheRoot) {
    TempDir dir;
    Registry reg(dir / "root");
    for (const char* bad : {"..\\escape", "a\\..\\..\\b", "a/b", "."}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(reg.Set(bad, "x", RegistryValue::Dword(1)).ok());
        EXPECT_FALSE(reg.Get(bad, "x").has_value());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
}

TEST(Registry, SubKeysAndDeleteKey) {
    TempDir dir;
    Registry reg(dir.path());
    ASSERT_TRUE(reg.Set("Software\\Corvane\\PaneA", "x", RegistryValue::Dword(1)).ok());
    ASSERT_TRUE(reg.Set("Software\\Corvane\\PaneB\\Deep", "y", RegistryValue::Dword(1)).ok());
    EXPECT_EQ(reg.SubKeys("Software\\Corvane"), (std::vector<std::string>{"panea", "paneb"}));
    ASSERT_TRUE(reg.DeleteKey("Software\\Corvane\\PaneB").ok());
    EXPECT_FALSE(reg.KeyExists("Software\\Corvane\\PaneB\\Deep"));
    EXPECT_TRUE(reg.KeyExists("Software\\Corvane\\PaneA"));
    EXPECT_FALSE(reg.DeleteKey("").ok());
}

TEST(Registry, DamagedFileReadsAsEmptyAndIsRepairedByNextWrite) {
    TempDir dir;
    Registry reg(dir.path());
    ASSERT_TRUE(reg.Set(kKey, "a", RegistryValue::Dword(1)).ok());
    test::WriteFile(dir / "software/quorbit/corvane/settings/values", "garbage\n4 zz 00\n");
    EXPECT_FALSE(reg.Get(kKey, "a").has_value());
    ASSERT_TRUE(reg.Set(kKey, "b", RegistryValue::Dword(2)).ok());
    EXPECT_EQ(reg.Get(kKey, "b")->AsDword(), 2u);
}

}  // namespace
}  // namespace corvane
