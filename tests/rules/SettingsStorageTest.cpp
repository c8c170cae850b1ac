#include "rules/SettingsStorage.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "rules/RulesCatalog.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

int CountTempFiles(const std::string& folder) {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("QVZ", 0) == 0) ++n;
    return n;
}

TEST(SettingsStorage, MissingFileGivesDefaultsWithoutWritingThem) {
    TempDir dir;
    for (const std::string& path : {dir / "settings.xml", dir / "missing/settings.xml"}) {
        SCOPED_TRACE(path);
        RulesCatalog c;
        ASSERT_TRUE(c.LoadFile(path, false));
        EXPECT_EQ(c.LoadStatus, RulesLoadStatus::DefaultsCreated);
        EXPECT_EQ(c.CatalogRevision, 2u);
        EXPECT_EQ(c.Profiles[0].HttpFilterRules.size(), 38u);
        EXPECT_FALSE(std::filesystem::exists(path));

        RulesCatalog strict;
        EXPECT_FALSE(strict.LoadFile(path, true));
        EXPECT_EQ(strict.LoadStatus, RulesLoadStatus::Failed);
    }
}

TEST(SettingsStorage, BrokenFilesFailAndKeepTheCatalog) {
    TempDir dir;
    const std::string path = dir / "settings.xml";
    RulesCatalog good;
    good.Profiles[0].Name = "Kept";
    const std::string text = good.ToXmlText();
    for (const std::string& content : {std::string(), text.substr(0, text.size() / 2)}) {
        WriteFile(path, content);
        RulesCatalog c;
        c.CatalogRevision = 33;
        EXPECT_FALSE(c.LoadFile(path, false));
        EXPECT_EQ(c.LoadStatus, RulesLoadStatus::Failed);
        EXPECT_EQ(c.CatalogRevision, 33u);
    }
    // Something that exists but is no readable file is not "missing".
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    RulesCatalog c;
    EXPECT_FALSE(c.LoadFile(path, false));
    EXPECT_EQ(c.LoadStatus, RulesLoadStatus::Failed);
}

// What loading the file gives to an account that is not its owner: root
// reads any file whatever its bits, so as root the load runs in a child that
// first drops to the unprivileged "nobody" (65534); otherwise the bits hold
// for the test's own account. The status comes back as the exit code.
int LoadStatusForAnotherAccount(const std::string& path) {
    if (::geteuid() != 0) {
        RulesCatalog c;
        c.LoadFile(path, false);
        return static_cast<int>(c.LoadStatus);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(100);
        if (::geteuid() == 0) ::_exit(101);
        RulesCatalog c;
        c.LoadFile(path, false);
        ::_exit(static_cast<int>(c.LoadStatus));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(SettingsStorage, UnreadableFileFails) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string path = dir / "settings.xml";
    WriteFile(path, RulesCatalog().ToXmlText());
    // The same account reads the file while its bits let it, so the failure
    // below is the permission's, not the account change's.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(LoadStatusForAnotherAccount(path), static_cast<int>(RulesLoadStatus::Loaded));
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(LoadStatusForAnotherAccount(path), static_cast<int>(RulesLoadStatus::Failed));
}

TEST(SettingsStorage, SaveAndLoadRoundTripWithPrivateMode) {
    TempDir dir;
    const std::string path = dir / "settings.xml";
    RulesCatalog c;
    ASSERT_EQ(c.ResetToDefaults(), RuleEditStatus::Applied);
    c.SavedRequests.push_back({"token", 1, "GET", "http://h/", "Authorization: Bearer x", "", ""});
    ASSERT_TRUE(c.SaveFileAtomically(path, SettingsFileAccessFor(RunMode::Embedded)));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(CountTempFiles(dir.path()), 0);
    RulesCatalog back;
    ASSERT_TRUE(back.LoadFile(path, false));
    EXPECT_EQ(back.LoadStatus, RulesLoadStatus::Loaded);
    back.LoadStatus = c.LoadStatus;
    EXPECT_EQ(back, c);
}

TEST(SettingsStorage, SystemModeNeedsItsGroup) {
    TempDir dir;
    RulesCatalog c;
    SettingsFileAccess access = SettingsFileAccessFor(RunMode::System);
    EXPECT_EQ(access.mode, 0640u);
    access.groupName = "corvane-no-such-group";
    EXPECT_FALSE(c.SaveFileAtomically(dir / "settings.xml", access));
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.xml"));
    EXPECT_EQ(CountTempFiles(dir.path()), 0);
}

// A settings file put in place by hand with another mode (0600 as a
// restored backup often has, or one open to every user) gets the group and
// the mode the service saves with when the service takes up its folder, so
// the group's members read it after the restart. Here the group is the
// test's own.
TEST(SettingsStorage, SharingTheFolderGivesTheFileTheGroupsReadAndNothingMore) {
    std::vector<char> buf(16384);
    group entry{};
    group* own = nullptr;
    ASSERT_EQ(getgrgid_r(::getegid(), &entry, buf.data(), buf.size(), &own), 0);
    ASSERT_NE(own, nullptr);
    const std::string groupName = own->gr_name;
    for (const mode_t handMade : {mode_t{0600}, mode_t{0644}, mode_t{0400}, mode_t{0640}}) {
        SCOPED_TRACE(handMade);
        TempDir dir;
        const std::string path = dir / kSettingsFileName;
        WriteFile(path, RulesCatalog().ToXmlText());
        ASSERT_EQ(::chmod(path.c_str(), handMade), 0);
        ShareSettingsWithGroup(dir.path(), groupName);
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, SettingsFileAccessFor(RunMode::System).mode);
        EXPECT_EQ(st.st_gid, ::getegid());
    }
}

TEST(SettingsStorage, InterruptedSaveLeavesTheOldFile) {
    TempDir dir;
    const std::string path = dir / "settings.xml";
    RulesCatalog old;
    ASSERT_TRUE(old.SaveFileAtomically(path, {}));
    const std::string before = ReadFile(path);

    // A crash right after the temporary file is complete: the child dies
    // before the rename.
    pid_t pid = fork();
    if (pid == 0) {
        RulesCatalog next;
        next.Profiles[0].Name = "Next";
        SettingsFileAccess access;
        access.beforeRename = [](const std::string&) { _exit(3); };
        next.SaveFileAtomically(path, access);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(ReadFile(path), before);
    RulesCatalog back;
    ASSERT_TRUE(back.LoadFile(path, false));
    EXPECT_EQ(back.Profiles[0].Name, "Default");
}

TEST(SettingsStorage, ExhaustedIdsFailBeforeAnyFileIsMade) {
    TempDir dir;
    RulesCatalog c;
    HttpFilterRule full, fresh;
    full.Id = 2147483646;
    c.Profiles[0].HttpFilterRules = {full, fresh};
    EXPECT_FALSE(c.SaveFileAtomically(dir / "settings.xml", {}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SettingsStorage, FolderComesFromTheDataFolderAndIsNeverGuessed) {
    TempDir dir;
    {
        test::ScopedEnv env("CORVANE_DATA_DIR", dir / "data");
        EXPECT_EQ(GetSettingsFilePath(RunMode::Embedded), dir / "data/settings.xml");
        EXPECT_TRUE(std::filesystem::is_directory(dir / "data"));
        EXPECT_FALSE(RootCertificateFileExists(RunMode::Embedded));
    }
    {
        // A data folder that cannot be created: no path, and saving fails.
        WriteFile(dir / "file", "x");
        test::ScopedEnv env("CORVANE_DATA_DIR", dir / "file/sub");
        EXPECT_EQ(GetSettingsFilePath(RunMode::Embedded), "");
        RulesCatalog c;
        EXPECT_FALSE(c.SaveFileAtomically(GetSettingsFilePath(RunMode::Embedded)));
    }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(SettingsStorage, LegacyFileIsMigratedLeniently) {
    TempDir dir;
    const std::string path = dir / "settings.xml";
    WriteFile(path, "<Corvane><HttpFilter><Rule Name=\"old\" App=\"a\"/></HttpFilter>"
                    "<HttpSubmitter Method=\"PUT\"/></Corvane>");
    RulesCatalog c;
    ASSERT_TRUE(c.LoadFile(path, false));
    EXPECT_EQ(c.LoadStatus, RulesLoadStatus::MigratedLegacy);
    EXPECT_EQ(c.Profiles[0].Name, "Main");
    EXPECT_EQ(c.ComposerRequest.Method, "PUT");
    EXPECT_EQ(c.ComposerRequest.Url, "http://");
    RulesCatalog strict;
    EXPECT_FALSE(strict.LoadFile(path, true));
    EXPECT_EQ(strict.LoadStatus, RulesLoadStatus::Failed);
}

TEST(SettingsStorage, BareFileNameSavesThroughTheCurrentFolder) {
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    RulesCatalog c;
    const bool saved = c.SaveFileAtomically("settings.xml", {});
    std::filesystem::current_path(previous);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.xml"));
    EXPECT_EQ(CountTempFiles(dir.path()), 0);
}

}  // namespace
}  // namespace corvane
