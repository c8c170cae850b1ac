#include "platform/base/AtomicFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>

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

// A program's writes past its file-size limit (ulimit -f): the signal the
// system sends first would end it; with the signal ignored, as the programs
// do at their start, the write fails with EFBIG and is reported and cleaned
// up after as a full disk is. The old file stays either way.
TEST(AtomicFile, AFileSizeLimitIsAWriteErrorOnceItsSignalIsIgnored) {
    TempDir dir;
    const std::string target = dir / "CorvaneSession.xml";
    WriteFile(target, "old content");
    const auto writePastTheLimit = [&](bool ignore) {
        return InChild([&] {
            if (ignore) IgnoreFileSizeLimitSignal();
            rlimit lim{100, 100};
            setrlimit(RLIMIT_FSIZE, &lim);
            auto r = ReplaceFileAtomically(target, std::string(1000, 'x'));
            return !r.ok() && r.error().find("cannot write temporary file: File too large") != std::string::npos ? 0 : 1;
        });
    };
    EXPECT_EQ(writePastTheLimit(false), 128 + SIGXFSZ) << "the signal ends a program that takes it";
    EXPECT_EQ(CountTempFiles(dir.path()), 1) << "and its temporary file is left";
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("QVZ", 0) == 0) std::filesystem::remove(e.path());
    EXPECT_EQ(writePastTheLimit(true), 0);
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

// Resident bytes of the mapping that starts at `start`, from smaps.
std::optional<uint64_t> MappedResidentBytes(const void* start) {
    char head[32];
    std::snprintf(head, sizeof head, "%lx-", reinterpret_cast<unsigned long>(start));
    std::istringstream smaps(ReadFile("/proc/self/smaps"));
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        if (line.rfind(head, 0) == 0) inside = true;
        else if (inside && line.rfind("Rss:", 0) == 0) return std::stoull(line.substr(4)) * 1024;
    }
    return std::nullopt;
}

// A reader done with the front of a mapped file lets those pages go, and
// reads the same bytes if it comes back to them.
TEST(MappedFile, DroppedPagesLeaveTheMappingAndReadBackTheSame) {
    TempDir dir;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::string text;
    for (size_t i = 0; text.size() < 64 * page; ++i) text += std::to_string(i) + ",";
    WriteFile(dir / "pages", text);
    Result<MappedFile> mapped = MappedFile::Open(dir / "pages");
    ASSERT_TRUE(mapped.ok());
    const std::string_view view = mapped.value().view();
    uint64_t sum = 0;
    for (char c : view) sum += static_cast<unsigned char>(c);
    EXPECT_GT(sum, 0u);
    auto resident = MappedResidentBytes(view.data());
    ASSERT_TRUE(resident.has_value());
    ASSERT_GE(*resident, 60 * page) << "every page was read";

    // Half the file, from inside its first page to inside a later one: only
    // whole pages go.
    mapped.value().DropPages(1, 32 * page + 1);
    resident = MappedResidentBytes(view.data());
    ASSERT_TRUE(resident.has_value());
    EXPECT_LE(*resident, 35 * page) << "the dropped pages are no longer held";
    EXPECT_GE(*resident, 30 * page) << "the first page and the rest stay";

    mapped.value().DropPages(0, view.size() + page);  // past the end is clipped
    EXPECT_LE(MappedResidentBytes(view.data()).value_or(0), 2 * page);
    EXPECT_EQ(view, text) << "read again from the file";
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
