#include "platform/base/AtomicFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/base/MappedFile.h"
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

// Runs `body` in a child process and returns its exit status.
template <class F>
int InChild(F body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(AtomicFile, ReplacesContentWithModeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string target = dir / "settings.xml";
    WriteFile(target, "old");
    AtomicWriteOptions o;
    o.mode = 0640;
    ASSERT_TRUE(ReplaceFileAtomically(target, std::string("new\0bytes", 9), o).ok());
    EXPECT_EQ(ReadFile(target), std::string("new\0bytes", 9));
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(CountTempFiles(dir.path()), 0);
}

TEST(AtomicFile, FailedWriteKeepsOldFileAndRemovesTemporary) {
    TempDir dir;
    const std::string target = dir / "settings.xml";
    WriteFile(target, "old content");
    // A file-size limit makes the write itself fail the way a full disk does,
    // which works even for root.
    int rc = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4, 4};
        setrlimit(RLIMIT_FSIZE, &lim);
        auto r = ReplaceFileAtomically(target, std::string(1000, 'x'));
        return (!r.ok() && r.error().find("cannot write") != std::string::npos) ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadFile(target), "old content");
    EXPECT_EQ(CountTempFiles(dir.path()), 0);
}

TEST(AtomicFile, CrashBeforeRenameLeavesOldFile) {
    TempDir dir;
    const std::string target = dir / "settings.xml";
    WriteFile(target, "old content");
    int rc = InChild([&] {
        AtomicWriteOptions o;
        o.beforeRename = [](const std::string&) { _exit(42); };
        (void)ReplaceFileAtomically(target, "new content", o);
        return 0;
    });
    EXPECT_EQ(rc, 42);
    EXPECT_EQ(ReadFile(target), "old content");
}

TEST(AtomicFile, MissingFolderIsAnError) {
    TempDir dir;
    auto r = ReplaceFileAtomically(dir / "no/such/settings.xml", "x");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("temporary"), std::string::npos);
}

TEST(ReadWholeFile, RefusesWhatItMustNotRead) {
    TempDir dir;
    WriteFile(dir / "big", std::string(100, 'a'));
    symlink((dir / "big").c_str(), (dir / "link").c_str());
    mkfifo((dir / "fifo").c_str(), 0600);

    ReadFileOptions small;
    small.maxBytes = 99;
    EXPECT_FALSE(ReadWholeFile(dir / "big", small).ok());
    small.maxBytes = 100;
    EXPECT_EQ(ReadWholeFile(dir / "big", small).value(), std::string(100, 'a'));

    ReadFileOptions noFollow;
    noFollow.noFollow = true;
    EXPECT_FALSE(ReadWholeFile(dir / "link", noFollow).ok());
    EXPECT_TRUE(ReadWholeFile(dir / "link").ok());
    EXPECT_FALSE(ReadWholeFile(dir / "fifo").ok());
    EXPECT_FALSE(ReadWholeFile(dir / "missing").ok());
}

// The mapped reader refuses what ReadWholeFile refuses and reads the same.
TEST(MappedFile, ReadsAndRefusesLikeReadWholeFile) {
    TempDir dir;
    WriteFile(dir / "big", std::string(100, 'a'));
    WriteFile(dir / "empty", "");
    symlink((dir / "big").c_str(), (dir / "link").c_str());
    mkfifo((dir / "fifo").c_str(), 0600);
    ReadFileOptions small;
    small.maxBytes = 99;
    ReadFileOptions noFollow;
    noFollow.noFollow = true;
    struct Case {
        std::string name;
        ReadFileOptions options;
    } cases[] = {{"big", small},   {"big", {}},    {"empty", {}},  {"link", noFollow},
                 {"link", {}},     {"fifo", {}},   {"missing", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<std::string> whole = ReadWholeFile(dir / c.name, c.options);
        Result<MappedFile> mapped = MappedFile::Open(dir / c.name, c.options);
        ASSERT_EQ(mapped.ok(), whole.ok());
        if (whole.ok())
            EXPECT_EQ(mapped.value().view(), whole.value());
        else
            EXPECT_EQ(mapped.error(), whole.error());
    }
}

TEST(AtomicFile, StreamedWriteFailureKeepsOldFileAndPassesTheReasonOn) {
    TempDir dir;
    const std::string target = dir / "session.xml";
    WriteFile(target, "old");
    Status r = ReplaceFileAtomicallyWith(target, [](int fd) -> Status {
        if (!WriteAll(fd, "partial", 7)) return Fail("cannot write");
        return Fail("item 3 cannot be written");
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "item 3 cannot be written");
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(CountTempFiles(dir.path()), 0);

    ASSERT_TRUE(ReplaceFileAtomicallyWith(target, [](int fd) -> Status {
        for (int i = 0; i < 3; ++i)
            if (!WriteAll(fd, "piece ", 6)) return Fail("cannot write");
        return {};
    }).ok());
    EXPECT_EQ(ReadFile(target), "piece piece piece ");
}

}  // namespace
}  // namespace corvane
