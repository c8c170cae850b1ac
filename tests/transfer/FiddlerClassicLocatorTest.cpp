// The Fiddler Classic locator on a fake system (registry value, environment,
// home folder, file kinds) and once on the real one.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/registry/Registry.h"
#include "support/TestSupport.h"
#include "transfer/FakeLocatorPlatform.h"
#include "ui/transfer/FiddlerClassicLocator.h"

namespace corvane {
namespace {

using test::FakeLocatorPlatform;

RegistryPathValue Value(uint32_t type, std::string bytes) {
    RegistryPathValue v;
    v.KeyPresent = true;
    v.Status = 1;
    v.Type = type;
    v.Bytes = std::move(bytes);
    return v;
}

TEST(FiddlerClassicLocatorTest, PathsAndExpansion) {
    struct Case {
        std::string in;
        bool ok;
        std::string out;
    } cases[] = {
        {"/home/u/F2", true, "/home/u/F2"},  {"/home/u/F2///", true, "/home/u/F2"},
        {"/", true, "/"},                    {"relative/F2", false, ""},
        {"", false, ""},                     {"/a/./b", false, ""},
        {"/a/../b", false, ""},              {"/a/..", false, ""},
        {"/a/b\tc", false, ""},              {"/a/b\x7f", false, ""},
        {"/a/...", true, "/a/..."},          {"C:\\Users\\u", false, ""},
        {"\\\\?\\C:\\x", false, ""},         {"/" + std::string(32766, 'a'), true, "/" + std::string(32766, 'a')},
        {"/" + std::string(32767, 'a'), false, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(NormalizeLocatedPath(c.in, out), c.ok) << c.in.substr(0, 40);
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
    }

    auto lookup = [](const std::string& name) -> std::optional<std::string> {
        if (name == "HOME") return "/home/u";
        if (name == "EMPTY") return "";
        return std::nullopt;
    };
    struct Expansion {
        const char* in;
        const char* out;
    } expansions[] = {{"%HOME%/F2", "/home/u/F2"},       {"%UNKNOWN%/x", "%UNKNOWN%/x"},
                      {"a%EMPTY%b", "ab"},               {"100%", "100%"},
                      {"%%HOME%", "%/home/u"},           {"%x%HOME%", "%x/home/u"},
                      {"%HOME%%HOME%", "/home/u/home/u"}};
    for (const Expansion& e : expansions) {
        std::string out;
        EXPECT_TRUE(ExpandEnvironmentText(e.in, lookup, out)) << e.in;
        EXPECT_EQ(out, e.out) << e.in;
    }
    std::string out;
    EXPECT_FALSE(ExpandEnvironmentText("%HOME%%HOME%", lookup, out, 10));
}

TEST(FiddlerClassicLocatorTest, RootFromRegistryOrHomeFallback) {
    const std::string fallback = "/home/u/Documents/Fiddler2";
    struct Case {
        const char* name;
        RegistryPathValue value;
        std::string root;
    } cases[] = {
        {"no key", RegistryPathValue{}, fallback},
        {"text", Value(kRegistryText, "/srv/f2"), "/srv/f2"},
        {"expandable", Value(kRegistryExpandableText, "%FAKEHOME%/f2/"), "/data/me/f2"},
        {"expandable unknown name", Value(kRegistryExpandableText, "%NOPE%/f2"), fallback},
        {"plain text is not expanded", Value(kRegistryText, "/x/%FAKEHOME%"), "/x/%FAKEHOME%"},
        {"embedded NUL", Value(kRegistryText, std::string("/srv/f2\0/x", 10)), fallback},
        {"relative", Value(kRegistryText, "srv/f2"), fallback},
        {"dot segment", Value(kRegistryText, "/srv/./f2"), fallback},
        {"dot-dot segment", Value(kRegistryText, "/srv/../f2"), fallback},
        {"device prefix", Value(kRegistryText, "\\\\?\\C:\\f2"), fallback},
        {"number", Value(4, "\x01\x00\x00\x00"), fallback},
        {"read error", RegistryPathValue{true, 2, kRegistryText, "/srv/f2"}, fallback},
        {"empty", Value(kRegistryText, ""), fallback},
        {"too long", Value(kRegistryText, "/" + std::string(65536, 'a')), fallback},
    };
    for (const Case& c : cases) {
        FakeLocatorPlatform platform;
        platform.value = c.value;
        FiddlerClassicLocation location;
        EXPECT_TRUE(ListFiddlerClassicCandidates(platform, location)) << c.name;
        EXPECT_EQ(location.Root, c.root) << c.name;
        EXPECT_EQ(location.KeyPresent, c.value.KeyPresent) << c.name;
    }

    FakeLocatorPlatform noHome;
    noHome.profile.reset();
    FiddlerClassicLocation location;
    location.Root = "stale";
    EXPECT_FALSE(ListFiddlerClassicCandidates(noHome, location));
    EXPECT_TRUE(location.Root.empty());
    FakeLocatorPlatform relativeHome;
    relativeHome.profile = "home/u";
    EXPECT_FALSE(ListFiddlerClassicCandidates(relativeHome, location));
    FakeLocatorPlatform rootHome;
    rootHome.profile = "/";
    EXPECT_TRUE(ListFiddlerClassicCandidates(rootHome, location));
    EXPECT_EQ(location.Root, "/Documents/Fiddler2");
}

TEST(FiddlerClassicLocatorTest, CandidatesAreFilesAndFoldersThatAreNoLinks) {
    using K = LocatedPathKind;
    const std::string root = "/home/u/Documents/Fiddler2";
    struct Case {
        const char* name;
        std::map<std::string, K> changes;
        std::vector<std::pair<ImportSourceKind, std::string>> expected;
        bool customRules;
    } cases[] = {
        {"all",
         {},
         {{ImportSourceKind::AutoResponderXml, root + "/AutoResponder.xml"},
          {ImportSourceKind::ComposerHistoryArchive, root + "/Captures/Requests/ComposerHistory.raz"},
          {ImportSourceKind::ComposerScratch, root + "/Composer_Scratch.txt"}},
         true},
        {"folder where a file belongs",
         {{root + "/AutoResponder.xml", K::Folder}, {root + "/Scripts/CustomRules.js", K::Folder}},
         {{ImportSourceKind::ComposerHistoryArchive, root + "/Captures/Requests/ComposerHistory.raz"},
          {ImportSourceKind::ComposerScratch, root + "/Composer_Scratch.txt"}},
         false},
        {"file where a folder belongs",
         {{root + "/Captures", K::File}, {root + "/Scripts", K::File}},
         {{ImportSourceKind::AutoResponderXml, root + "/AutoResponder.xml"},
          {ImportSourceKind::ComposerScratch, root + "/Composer_Scratch.txt"}},
         false},
        {"linked candidates and folders",
         {{root + "/AutoResponder.xml", K::Link}, {root + "/Captures/Requests", K::Link},
          {root + "/Composer_Scratch.txt", K::Other}},
         {},
         true},
        {"linked root", {{root, K::Link}}, {}, false},
        {"missing root", {{root, K::Missing}}, {}, false},
    };
    for (const Case& c : cases) {
        FakeLocatorPlatform platform;
        platform.Installation(root);
        for (const auto& [path, kind] : c.changes) platform.paths[path] = kind;
        FiddlerClassicLocation location;
        ASSERT_TRUE(ListFiddlerClassicCandidates(platform, location)) << c.name;
        ASSERT_EQ(location.Candidates.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(location.Candidates[i].Ordinal, i + 1) << c.name;
            EXPECT_EQ(location.Candidates[i].Kind, static_cast<uint32_t>(c.expected[i].first)) << c.name;
            EXPECT_EQ(location.Candidates[i].Path, c.expected[i].second) << c.name;
            EXPECT_EQ(location.Candidates[i].Explicit, 0u) << c.name;
        }
        EXPECT_EQ(location.HasCustomRules, c.customRules) << c.name;
    }
}

TEST(FiddlerClassicLocatorTest, RealHomeFolderWithAPlantedLink) {
    test::TempDir home;
    const std::string root = home / "Documents/Fiddler2";
    std::filesystem::create_directories(root + "/Captures/Requests");
    std::ofstream(root + "/Captures/Requests/ComposerHistory.raz") << "x";
    test::TempDir elsewhere;
    std::ofstream(elsewhere / "AutoResponder.xml") << "<x/>";
    ASSERT_EQ(::symlink((elsewhere / "AutoResponder.xml").c_str(), (root + "/AutoResponder.xml").c_str()), 0);
    test::ScopedEnv env("HOME", home.path() + "/");
    test::ScopedEnv registryFolder("CORVANE_REGISTRY_USER_DIR", home / "registry");

    LinuxFiddlerClassicLocatorPlatform platform;
    FiddlerClassicLocation location;
    ASSERT_TRUE(ListFiddlerClassicCandidates(platform, location));
    EXPECT_EQ(location.Root, root);
    EXPECT_FALSE(location.KeyPresent);
    ASSERT_EQ(location.Candidates.size(), 1u);
    EXPECT_EQ(location.Candidates[0].Path, root + "/Captures/Requests/ComposerHistory.raz");

    // The registry stand-in's UserPath wins over the home folder.
    test::TempDir other;
    std::ofstream(other / "Composer_Scratch.txt") << "GET http://h/ HTTP/1.1";
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(kFiddlerClassicKey, "UserPath", RegistryValue::String(other.path()))
                    .ok());
    ASSERT_TRUE(ListFiddlerClassicCandidates(platform, location));
    EXPECT_TRUE(location.KeyPresent);
    EXPECT_EQ(location.Root, other.path());
    ASSERT_EQ(location.Candidates.size(), 1u);
    EXPECT_EQ(location.Candidates[0].Kind, static_cast<uint32_t>(ImportSourceKind::ComposerScratch));
}

}  // namespace
}  // namespace corvane
