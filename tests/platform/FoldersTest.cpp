#include "platform/base/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(Folders, ModesAndOverrides) {
    ScopedEnv home("HOME", "/home/dev");
    ScopedEnv xdgData("XDG_DATA_HOME", std::nullopt);
    ScopedEnv xdgState("XDG_STATE_HOME", "/state");
    ScopedEnv xdgRuntime("XDG_RUNTIME_DIR", "/run/user/1000");
    ScopedEnv data("CORVANE_DATA_DIR", std::nullopt);
    ScopedEnv log("CORVANE_LOG_DIR", std::nullopt);
    ScopedEnv ipc("CORVANE_IPC_DIR", std::nullopt);

    EXPECT_EQ(DataFolder(RunMode::Embedded), "/home/dev/.local/share/Corvane");
    EXPECT_EQ(LogFolder(RunMode::Embedded), "/state/Corvane/Logs");
    EXPECT_EQ(RuntimeFolder(RunMode::Embedded), "/run/user/1000/corvane");
    EXPECT_EQ(DataFolder(RunMode::System), "/var/lib/corvane");
    EXPECT_EQ(LogFolder(RunMode::System), "/var/log/corvane");
    EXPECT_EQ(RuntimeFolder(RunMode::System), "/run/corvane");

    {
        // A relative XDG value is ignored, as the base-directory rules say.
        ScopedEnv relative("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(DataFolder(RunMode::Embedded), "/home/dev/.local/share/Corvane");
    }
    ScopedEnv dataOverride("CORVANE_DATA_DIR", "/t/data");
    ScopedEnv logOverride("CORVANE_LOG_DIR", "/t/log");
    ScopedEnv ipcOverride("CORVANE_IPC_DIR", "/t/ipc");
    for (RunMode mode : {RunMode::Embedded, RunMode::System}) {
        EXPECT_EQ(DataFolder(mode), "/t/data");
        EXPECT_EQ(LogFolder(mode), "/t/log");
        EXPECT_EQ(RuntimeFolder(mode), "/t/ipc");
    }
}

// Without a runtime folder from the session, the IPC objects go to a
// memory-backed folder shared as /dev/shm is; anything else that only looks
// like it leaves them in /tmp.
TEST(Folders, WithoutARuntimeFolderTheIpcObjectsGoToSharedMemory) {
    const std::string own = "corvane-" + std::to_string(::getuid());
    ScopedEnv xdgRuntime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv ipc("CORVANE_IPC_DIR", std::nullopt);
    EXPECT_EQ(RuntimeFolder(RunMode::Embedded), "/dev/shm/" + own);

    TempDir disk;
    // Shared like /dev/shm, but on the disk.
    const std::string sticky = disk / "sticky";
    ASSERT_TRUE(EnsureFolder(sticky, 0700).ok());
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    const std::string link = disk / "shm-link";
    ASSERT_EQ(::symlink("/dev/shm", link.c_str()), 0);
    // In memory, but a folder of one user's, not shared.
    char pattern[] = "/dev/shm/corvane-folders-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string privateInMemory = pattern;
    struct Case {
        std::string memory;
        std::string chosen;
    } cases[] = {
        {"/dev/shm", "/dev/shm/" + own},
        {sticky, "/somewhere/" + own},
        {link, "/somewhere/" + own},
        {privateInMemory, "/somewhere/" + own},
        {disk / "missing", "/somewhere/" + own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory);
        EXPECT_EQ(FallbackRuntimeFolder(c.memory, "/somewhere"), c.chosen);
    }
    ::rmdir(privateInMemory.c_str());
}

TEST(Folders, RunModeFromEnvironment) {
    {
        ScopedEnv m("CORVANE_MODE", "system");
        EXPECT_EQ(CurrentRunMode(), RunMode::System);
    }
    {
        ScopedEnv m("CORVANE_MODE", "SYSTEM ");
        EXPECT_EQ(CurrentRunMode(), RunMode::Embedded);
    }
    ScopedEnv m("CORVANE_MODE", std::nullopt);
    EXPECT_EQ(CurrentRunMode(), RunMode::Embedded);
}

TEST(Folders, EnsureFolderCreatesParentsWithMode) {
    TempDir dir;
    const std::string deep = dir / "a/b/c";
    ASSERT_TRUE(EnsureFolder(deep, 0700).ok());
    struct stat st{};
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(EnsureFolder(deep, 0700).ok());  // existing is fine
    test::WriteFile(dir / "file", "x");
    EXPECT_FALSE(EnsureFolder(dir / "file", 0700).ok());
}

TEST(Folders, JoinPathAndExecutableName) {
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(JoinPath("", "b"), "b");
    EXPECT_EQ(ExecutableName(), "platform_base_tests");
}

}  // namespace
}  // namespace corvane
