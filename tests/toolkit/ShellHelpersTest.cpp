#include "ui/toolkit/ShellHelpers.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/ScriptedPrompts.h"
#include "ui/toolkit/ProfileStore.h"

namespace corvane {
namespace {

// A profile holding only texts, as the compare-program setting is kept.
class TextProfile : public IProfileStore {
public:
    std::optional<int> GetProfileInt(std::string_view, std::string_view) const override { return std::nullopt; }
    Status WriteProfileInt(std::string_view, std::string_view, int) override { return {}; }
    std::optional<std::string> GetProfileString(std::string_view section, std::string_view entry) const override {
        auto it = texts.find(std::string(section) + "|" + std::string(entry));
        if (it == texts.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, std::string> texts;
};

// Runs with PATH pointing at one empty folder, so no compare program is found.
class EmptySearchPath {
public:
    EmptySearchPath() {
        const char* old = std::getenv("PATH");
        if (old) saved_ = old;
        char pattern[] = "/tmp/corvane-path-XXXXXX";
        folder_ = ::mkdtemp(pattern) ? pattern : "";
        ::setenv("PATH", folder_.c_str(), 1);
    }
    ~EmptySearchPath() {
        if (saved_) ::setenv("PATH", saved_->c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::optional<std::string> saved_;
    std::string folder_;
};

TEST(ShellHelpersTest, AMissingCompareProgramIsOfferedAndTheResultStaysEmpty) {
    EmptySearchPath path;
    TextProfile profile;
    for (gui::BoxAnswer answer : {gui::BoxAnswer::Ok, gui::BoxAnswer::Cancel}) {
        test::ScriptedPrompts prompts;
        prompts.boxAnswer = answer;
        EXPECT_EQ(GetWinMergePath(prompts, profile), "");
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_NE(prompts.boxes[0].text.find("meld"), std::string::npos);
        EXPECT_EQ(prompts.boxes[0].buttons, gui::BoxButtons::OkCancel);
        EXPECT_EQ(prompts.boxes[0].icon, gui::BoxIcon::Question);
        // OK opens the download page, Cancel nothing.
        EXPECT_EQ(prompts.opened.size(), answer == gui::BoxAnswer::Ok ? 1u : 0u);
    }
    // A program the setting names is asked for by name; there is no page for it.
    profile.texts["|CompareTool"] = "my-compare";
    test::ScriptedPrompts prompts;
    EXPECT_EQ(GetWinMergePath(prompts, profile), "");
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_NE(prompts.boxes[0].text.find("my-compare"), std::string::npos);
    EXPECT_TRUE(prompts.opened.empty());
}

TEST(ShellHelpersTest, AFoundCompareProgramIsReturnedWithoutAQuestion) {
    TextProfile profile;
    profile.texts["|CompareTool"] = "/bin/sh";  // any program that is there
    test::ScriptedPrompts prompts;
    EXPECT_EQ(GetWinMergePath(prompts, profile), "/bin/sh");
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST(ShellHelpersTest, AFileBesideTheProgramOrItsFallback) {
    char pattern[] = "/tmp/corvane-beside-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::ofstream(folder + "/help.html") << "<p>help</p>";
    struct Case {
        const char* name;
        const char* file;
        const char* fallback;
        bool openSucceeds;
        std::vector<std::string> opened;
        bool result;
    };
    const std::string page = "https://example.invalid/help";
    const Case cases[] = {
        {"the file is there", "help.html", "https://example.invalid/help", true, {folder + "/help.html"}, true},
        {"a missing file opens the fallback", "nothing.html", "https://example.invalid/help", true, {page}, true},
        {"a missing file without a fallback", "nothing.html", "", true, {}, false},
        {"a file the desktop cannot open falls back", "help.html", "https://example.invalid/help", false,
         {folder + "/help.html", page}, false},
        {"a name climbing out is never opened", "../help.html", "https://example.invalid/help", true, {page}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedPrompts prompts;
        prompts.openSucceeds = c.openSucceeds;
        EXPECT_EQ(OpenFileBesideProgram(prompts, c.file, c.fallback, folder), c.result);
        EXPECT_EQ(prompts.opened, c.opened);
    }
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(ProgramFolder().empty());
}

TEST(ShellHelpersTest, FolderPickerClipboardAndBoxes) {
    test::ScriptedPrompts prompts;
    std::string path = "/var/tmp";
    EXPECT_FALSE(BrowseForFolder(prompts, path));  // cancelled: the path stays
    EXPECT_EQ(path, "/var/tmp");
    prompts.folderAnswers.push_back(std::string("/home/user/dumps"));
    EXPECT_TRUE(BrowseForFolder(prompts, path));
    EXPECT_EQ(path, "/home/user/dumps");
    ASSERT_EQ(prompts.pickers.size(), 2u);
    EXPECT_EQ(prompts.pickers[1].title, "/var/tmp");  // starts at the given folder

    EXPECT_EQ(CopyTextToClipboard(prompts, ""), 1);
    ASSERT_EQ(prompts.clipboard.size(), 1u);
    EXPECT_EQ(prompts.clipboard[0], "");

    prompts.boxAnswer = gui::BoxAnswer::Ok;
    EXPECT_EQ(ShowMessageBoxById(prompts, 169, gui::BoxIcon::Question, gui::BoxButtons::OkCancel),
              gui::BoxAnswer::Ok);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_NE(prompts.boxes[0].text.find("replaced"), std::string::npos);
    // An id the table lacks asks nothing and does not count as OK.
    EXPECT_EQ(ShowMessageBoxById(prompts, 99999, gui::BoxIcon::Error, gui::BoxButtons::Ok), gui::BoxAnswer::Cancel);
    EXPECT_EQ(prompts.boxes.size(), 1u);
    EXPECT_FALSE(ShellOpen(prompts, ""));
}

}  // namespace
}  // namespace corvane
