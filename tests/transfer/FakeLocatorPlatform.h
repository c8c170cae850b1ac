#pragma once
// The locator's view of the system kept in maps: the registry value, the
// environment, the home folder and the kind of each path.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ui/transfer/FiddlerClassicLocator.h"

namespace corvane::test {

class FakeLocatorPlatform final : public FiddlerClassicLocatorPlatform {
public:
    RegistryPathValue value;
    std::optional<std::string> profile = "/home/u";
    std::map<std::string, std::string> environment{{"FAKEHOME", "/data/me"}};
    std::map<std::string, LocatedPathKind> paths;

    void ReadUserPathValue(RegistryPathValue& out) override { out = value; }
    bool ExpandEnvironment(std::string_view text, std::string& out) override {
        return ExpandEnvironmentText(
            text,
            [this](const std::string& name) -> std::optional<std::string> {
                auto it = environment.find(name);
                return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            out);
    }
    bool GetUserProfileFolder(std::string& out) override {
        if (!profile) return false;
        out = *profile;
        return true;
    }
    LocatedPathKind QueryPathKind(const std::string& path) override {
        auto it = paths.find(path);
        return it == paths.end() ? LocatedPathKind::Missing : it->second;
    }

    // A Fiddler2 folder holding the three sources and the script.
    void Installation(const std::string& root) {
        using K = LocatedPathKind;
        paths[root] = K::Folder;
        paths[root + "/AutoResponder.xml"] = K::File;
        paths[root + "/Captures"] = K::Folder;
        paths[root + "/Captures/Requests"] = K::Folder;
        paths[root + "/Captures/Requests/ComposerHistory.raz"] = K::File;
        paths[root + "/Composer_Scratch.txt"] = K::File;
        paths[root + "/Scripts"] = K::Folder;
        paths[root + "/Scripts/CustomRules.js"] = K::File;
    }
};

}  // namespace corvane::test
