#include "platform/service/SystemGroups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A groupadd or groupdel that records its arguments and answers as told.
std::string Program(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir / name;
    WriteFile(path, "#!/bin/sh\necho \"$*\" >> '" + (dir / "calls") + "'\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(SystemGroupsTest, NamesThatCouldBeReadAsOptionsOrPathsNeverReachThePrograms) {
    TempDir dir;
    ShadowSystemGroups groups({Program(dir, "groupadd", "exit 0\n"), Program(dir, "groupdel", "exit 0\n"), 10000});
    for (const char* bad : {"", "-r", "--system", "Corvane", "a/b", "a b", "corvane\n", "0corvane",
                            "a-very-long-group-name-of-33-char"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ValidGroupName(bad));
        EXPECT_FALSE(groups.Ensure(bad).ok());
        EXPECT_FALSE(groups.Delete(bad).ok());
    }
    for (const char* good : {"corvane", "_corvane", "corvane-users2"}) EXPECT_TRUE(ValidGroupName(good)) << good;
    EXPECT_EQ(ReadFile(dir / "calls"), "");
}

TEST(SystemGroupsTest, AGroupThereIsKeptAndAFailureKeepsTheProgramsWords) {
    TempDir dir;
    // "root" is in every machine's group file.
    ShadowSystemGroups groups(
        {Program(dir, "groupadd", "echo 'groupadd: cannot lock /etc/group; try again later.' >&2\nexit 10\n"),
         Program(dir, "groupdel", "exit 0\n"), 10000});
    ASSERT_TRUE(groups.Exists("root"));
    auto kept = groups.Ensure("root");
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_FALSE(kept.value());
    EXPECT_EQ(ReadFile(dir / "calls"), "");

    const std::string missing = "corvane-none-1";
    ASSERT_FALSE(groups.Exists(missing));
    auto refused = groups.Ensure(missing);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              dir / "groupadd" + " exited with 10: groupadd: cannot lock /etc/group; try again later.");
    EXPECT_EQ(ReadFile(dir / "calls"), "--system " + missing + "\n");
    // Deleting a group that is not there asks nobody.
    EXPECT_TRUE(groups.Delete(missing).ok());
    EXPECT_EQ(ReadFile(dir / "calls"), "--system " + missing + "\n");
}

TEST(SystemGroupsTest, AGroupTheMachineDoesNotSeeAfterwardsIsAFailure) {
    TempDir dir;
    // Exits 0 but writes no group this process reads (another root, say).
    ShadowSystemGroups groups({Program(dir, "groupadd", "exit 0\n"), Program(dir, "groupdel", "exit 0\n"), 10000});
    auto made = groups.Ensure("corvane-none-2");
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().find("made no group corvane-none-2 that this machine sees"), std::string::npos)
        << made.error();
}

}  // namespace
}  // namespace corvane
