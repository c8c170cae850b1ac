#include "ui/toolkit/CompareTool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/registry/Registry.h"
#include "support/TestSupport.h"
#include "ui/toolkit/ProfileStore.h"

namespace corvane {
namespace {

TEST(CompareToolTest, SettingThenMeldThenDiffOnThePath) {
    struct Case {
        const char* name;
        std::optional<std::string> setting;
        std::set<std::string> installed;
        const char* path;
        const char* missing;
    };
    const Case cases[] = {
        {"meld preferred", std::nullopt, {"/usr/bin/meld", "/usr/bin/diff"}, "/usr/bin/meld", ""},
        {"diff when meld is missing", std::nullopt, {"/usr/bin/diff"}, "/usr/bin/diff", ""},
        {"first folder of the path wins", std::nullopt, {"/opt/bin/meld", "/usr/bin/meld"}, "/opt/bin/meld", ""},
        {"nothing: meld is offered", std::nullopt, {}, "", "meld"},
        {"empty setting counts as none", std::string(), {"/usr/bin/diff"}, "/usr/bin/diff", ""},
        {"setting by name", std::string("kdiff3"), {"/usr/bin/kdiff3", "/usr/bin/meld"}, "/usr/bin/kdiff3", ""},
        {"setting by full path", std::string("/srv/tools/cmp"), {"/srv/tools/cmp"}, "/srv/tools/cmp", ""},
        {"missing setting names its program", std::string("kdiff3"), {"/usr/bin/meld"}, "", "kdiff3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareToolLookup found = FindCompareTool(c.setting, "/opt/bin::relative/bin:/usr/bin",
                                                  [&](const std::string& p) { return c.installed.count(p) > 0; });
        EXPECT_EQ(found.path, c.path);
        EXPECT_EQ(found.missingProgram, c.missing);
    }
}

TEST(CompareToolTest, RelativeAndEmptyPathEntriesAreNeverSearched) {
    std::set<std::string> asked;
    FindCompareTool(std::nullopt, ":.:bin:/usr/bin", [&](const std::string& p) {
        asked.insert(p);
        return false;
    });
    EXPECT_EQ(asked, (std::set<std::string>{"/usr/bin/meld", "/usr/bin/diff"}));
}

TEST(CompareToolTest, SettingIsReadFromTheProfile) {
    test::TempDir dir;
    auto registry = std::make_shared<Registry>(dir.path());
    const std::string tool = dir / "my-compare";
    ASSERT_TRUE(registry->Set(kProfileKey, kCompareToolSetting, RegistryValue::String(tool)).ok());
    RegistryProfileStore profile(registry);
    EXPECT_EQ(FindCompareTool(profile).missingProgram, tool);
    {
        std::ofstream(tool) << "#!/bin/sh\n";
    }
    ASSERT_EQ(::chmod(tool.c_str(), 0700), 0);
    EXPECT_EQ(FindCompareTool(profile).path, tool);
}

TEST(CompareToolTest, QuestionAndDownloadPage) {
    EXPECT_EQ(CompareToolQuestion("meld"),
              "Corvane uses meld to perform the comparison. Would you like to download and install meld now?");
    EXPECT_TRUE(CompareToolDownloadPage("meld").has_value());
    EXPECT_TRUE(CompareToolDownloadPage("diff").has_value());
    EXPECT_FALSE(CompareToolDownloadPage("kdiff3").has_value());
}

}  // namespace
}  // namespace corvane
