#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "platform/registry/Registry.h"
#include "support/TestSupport.h"
#include "ui/shell/core/StartupProfile.h"
#include "ui/toolkit/ProfileStore.h"

namespace corvane {
namespace {

const std::string kKey = kProfileKey;
constexpr char kVersion[] = "Corvane 3.0.0.0";

struct PlanCase {
    const char* name;
    std::optional<uint32_t> firstRun;
    std::optional<std::string> appVer;
    StartupPlan expected;
};

const PlanCase kPlanCases[] = {
    {"fresh profile", std::nullopt, std::nullopt, {true, true}},
    {"later start, same version", 0u, std::string(kVersion), {false, false}},
    {"version differs only in letter case", 0u, std::string("corvane 3.0.0.0"), {false, true}},
    {"older version", 0u, std::string("Corvane 2.9.0.0"), {false, true}},
    {"version written, first run not finished", 1u, std::string(kVersion), {true, false}},
    {"the default text itself", 0u, std::string(kDefaultAppVersion), {false, true}},
};

TEST(StartupProfile, PlanFromTheProfile) {
    for (const PlanCase& c : kPlanCases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        Registry user(dir / "user");
        if (c.firstRun) {
            ASSERT_TRUE(user.Set(kKey, "FirstRun", RegistryValue::Dword(*c.firstRun)).ok());
        }
        if (c.appVer) {
            ASSERT_TRUE(user.Set(kKey, "AppVer", RegistryValue::String(*c.appVer)).ok());
        }
        StartupPlan plan = StartupProfile(user).Read(kVersion);
        EXPECT_EQ(plan.firstRun, c.expected.firstRun);
        EXPECT_EQ(plan.versionChanged, c.expected.versionChanged);
    }
}

TEST(StartupProfile, FirstRunWritesDarkThemeAndDefaultLayoutThenIsDone) {
    test::TempDir dir;
    Registry user(dir / "user");
    StartupProfile profile(user);
    ASSERT_TRUE(profile.WriteFirstRunValues().ok());
    EXPECT_EQ(user.Get(kKey, "Theme")->AsDword(), 2u);
    EXPECT_EQ(user.Get(kKey, "Layout")->AsDword(), 0u);
    ASSERT_TRUE(profile.MarkFirstRunDone().ok());
    EXPECT_FALSE(profile.Read(kVersion).firstRun);
}

TEST(StartupProfile, NewVersionDeletesTheThreeKeysButKeepsValuesAndTheProxyPort) {
    test::TempDir dir;
    Registry user(dir / "user");
    ASSERT_TRUE(user.Set(kKey, "Layout", RegistryValue::Dword(1)).ok());
    ASSERT_TRUE(user.Set(kKey, "Theme", RegistryValue::Dword(2)).ok());
    ASSERT_TRUE(user.Set(kKey + "\\DockingPaneLayouts", "NormalLayout", RegistryValue::String("x")).ok());
    ASSERT_TRUE(user.Set(kKey + "\\Layout\\CMainFrame", "WindowPlacement", RegistryValue::Binary("p")).ok());
    ASSERT_TRUE(user.Set(kKey + "\\Settings", "ProxyPort", RegistryValue::Dword(9123)).ok());
    ASSERT_TRUE(user.Set(kKey + "\\Settings", "DiagnosticLog", RegistryValue::Dword(1)).ok());
    ASSERT_TRUE(user.Set(kKey + "\\Settings\\ChartDomains", "Top", RegistryValue::Dword(5)).ok());

    StartupProfile profile(user);
    profile.ResetForNewVersion();
    ASSERT_TRUE(profile.WriteAppVersion(kVersion).ok());

    EXPECT_FALSE(user.KeyExists(kKey + "\\DockingPaneLayouts"));
    EXPECT_FALSE(user.KeyExists(kKey + "\\Layout"));
    EXPECT_FALSE(user.KeyExists(kKey + "\\Settings\\ChartDomains"));
    EXPECT_FALSE(user.Get(kKey + "\\Settings", "DiagnosticLog").has_value());
    ASSERT_TRUE(user.Get(kKey + "\\Settings", "ProxyPort").has_value());
    EXPECT_EQ(user.Get(kKey + "\\Settings", "ProxyPort")->AsDword(), 9123u);
    // Only the key goes; the value of the same name under the profile stays.
    EXPECT_EQ(user.Get(kKey, "Layout")->AsDword(), 1u);
    EXPECT_EQ(user.Get(kKey, "Theme")->AsDword(), 2u);
    EXPECT_FALSE(profile.Read(kVersion).versionChanged);
}

TEST(StartupProfile, NewVersionWithoutAProxyPortWritesNone) {
    test::TempDir dir;
    Registry user(dir / "user");
    ASSERT_TRUE(user.Set(kKey + "\\Settings", "DiagnosticLog", RegistryValue::Dword(1)).ok());
    StartupProfile(user).ResetForNewVersion();
    EXPECT_FALSE(user.Get(kKey + "\\Settings", "ProxyPort").has_value());
    EXPECT_FALSE(user.Get(kKey + "\\Settings", "DiagnosticLog").has_value());
}

TEST(StartupProfile, TheMcpSwitchSetBeforeTheFirstStartSurvivesItButNotALaterVersionChange) {
    struct Case {
        const char* name;
        std::optional<std::string> appVer;
        bool kept;
    };
    for (const Case& c : {Case{"first start", std::nullopt, true}, Case{"new version", "Corvane 2.9.0.0", false}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        Registry user(dir / "user");
        if (c.appVer) {
            ASSERT_TRUE(user.Set(kKey, "AppVer", RegistryValue::String(*c.appVer)).ok());
        }
        ASSERT_TRUE(user.Set(kKey + "\\Settings", "McpServerEnabled", RegistryValue::Dword(1)).ok());
        ASSERT_TRUE(user.Set(kKey + "\\Settings", "DiagnosticLog", RegistryValue::Dword(1)).ok());
        // The start's steps, in the program's order.
        StartupProfile profile(user);
        const StartupPlan plan = profile.Read(kVersion);
        if (plan.firstRun) {
            ASSERT_TRUE(profile.WriteFirstRunValues().ok());
        }
        ASSERT_TRUE(plan.versionChanged);
        profile.ResetForNewVersion();
        ASSERT_TRUE(profile.WriteAppVersion(kVersion).ok());

        EXPECT_FALSE(user.Get(kKey + "\\Settings", "DiagnosticLog").has_value());
        std::optional<RegistryValue> mcp = user.Get(kKey + "\\Settings", "McpServerEnabled");
        EXPECT_EQ(mcp.has_value(), c.kept);
        if (mcp) {
            EXPECT_EQ(mcp->AsDword(), 1u);
        }
    }
}

// Whether some process waits for the lock on the file with inode `inode`.
bool SomeoneWaitsForLock(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string needle = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) return true;
    return false;
}

// The service stores its port in its own process while a first start resets
// the settings: before the reset, in the middle of it (its new file written,
// not yet in place) and after it. The port and the values the reset keeps
// survive every order, and the service's write never fails.
TEST(StartupProfile, TheResetAndTheServicesPortWriteSurviveEachOtherInEveryOrder) {
    enum class Moment { Before, During, After };
    struct Case {
        const char* name;
        Moment serviceWrites;
    };
    const Case cases[] = {{"port stored before the reset", Moment::Before},
                          {"port stored while the reset runs", Moment::During},
                          {"port stored after the reset", Moment::After}};
    const std::string settings = kKey + "\\Settings";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        Registry user(dir / "user");
        ASSERT_TRUE(user.Set(settings, "McpServerEnabled", RegistryValue::Dword(1)).ok());
        ASSERT_TRUE(user.Set(settings, "DiagnosticLog", RegistryValue::Dword(1)).ok());
        ASSERT_TRUE(user.Set(settings + "\\ChartDomains", "Top", RegistryValue::Dword(5)).ok());
        StartupProfile profile(user);
        if (c.serviceWrites == Moment::After) profile.ResetForNewVersion();

        // The service: its write held, new file complete, until told to go on.
        int held[2], go[2];
        ASSERT_EQ(::pipe(held), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t service = ::fork();
        if (service == 0) {
            Registry::Options options;
            options.beforeReplace = [&](const std::string&) {
                char b = 1;
                if (::write(held[1], &b, 1) != 1 || ::read(go[0], &b, 1) != 1) _exit(4);
            };
            Registry own(dir / "user", options);
            _exit(own.Set(settings, "ProxyPort", RegistryValue::Dword(9123)).ok() ? 0 : 3);
        }
        ASSERT_GT(service, 0);
        char b = 0;
        ASSERT_EQ(::read(held[0], &b, 1), 1);
        std::future<void> reset;
        if (c.serviceWrites == Moment::During) {
            struct stat lock {};
            const std::filesystem::path lockFile =
                std::filesystem::path(*user.ValuesFilePath(settings)).replace_filename(".lock");
            ASSERT_EQ(::stat(lockFile.c_str(), &lock), 0);
            reset = std::async(std::launch::async, [&] { profile.ResetForNewVersion(); });
            // Until the reset waits for the service's write, or is done without it.
            ASSERT_TRUE(test::WaitUntil(
                [&] {
                    return SomeoneWaitsForLock(lock.st_ino) ||
                           reset.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                },
                std::chrono::seconds(60)));
        }
        ASSERT_EQ(::write(go[1], &b, 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(service, &status, 0), service);
        if (reset.valid()) reset.get();
        for (int fd : {held[0], held[1], go[0], go[1]}) ::close(fd);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the service could not store its port";
        if (c.serviceWrites == Moment::Before) profile.ResetForNewVersion();

        std::optional<RegistryValue> port = user.Get(settings, "ProxyPort");
        ASSERT_TRUE(port.has_value());
        EXPECT_EQ(port->AsDword(), 9123u);
        std::optional<RegistryValue> mcp = user.Get(settings, "McpServerEnabled");
        EXPECT_TRUE(mcp && mcp->AsDword() == 1u);
        EXPECT_FALSE(user.Get(settings, "DiagnosticLog").has_value());
        EXPECT_FALSE(user.KeyExists(settings + "\\ChartDomains"));
    }
}

}  // namespace
}  // namespace corvane
