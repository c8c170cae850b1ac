#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvane
