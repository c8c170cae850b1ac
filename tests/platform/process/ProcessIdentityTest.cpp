#include "platform/process/ProcessIdentity.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "platform/base/Folders.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(ProcessIdentityTest, IdentifiesThisProcess) {
    ProcessInfo info = IdentifyProcess(static_cast<uint32_t>(getpid()), 777);
    EXPECT_EQ(info.processId, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(info.processFileName, ExecutableName());
    EXPECT_EQ(info.is64Bit, sizeof(void*) == 8 ? 1u : 0u);
    EXPECT_EQ(info.userName, AccountName(geteuid()).value_or(""));
    EXPECT_FALSE(info.userName.empty());
    EXPECT_EQ(info.creationTick, 777u);
}

TEST(ProcessIdentityTest, IdentifiesAChildRunningAnotherProgram) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The exec happens after fork returns: wait (bounded) until the image changed.
    ProcessInfo info;
    test::WaitUntil(
        [&] {
            info = IdentifyProcess(static_cast<uint32_t>(child), 1);
            return info.processFileName == "sleep";
        },
        std::chrono::seconds(30));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(info.processFileName, "sleep");
    EXPECT_EQ(info.is64Bit, ElfClassIs64(std::string("/bin/sleep")).value());
}

TEST(ProcessIdentityTest, UnknownProcessKeepsEveryDefault) {
    // Beyond the kernel's largest pid_max: no such process can exist.
    const uint32_t pid = 4194304u * 2;
    ProcessInfo info = IdentifyProcess(pid, 5);
    EXPECT_EQ(info, DefaultProcessInfo(pid, 5));
    EXPECT_EQ(info.userName, "unknown");
    EXPECT_EQ(info.processFileName, "unknown (pid: 8388608)");
    EXPECT_EQ(info.is64Bit, 0u);
}

TEST(ProcessIdentityTest, ElfClassTable) {
    TempDir dir;
    auto header = [](unsigned char cls) {
        std::string h(EI_NIDENT, '\0');
        h[0] = ELFMAG0;
        h[1] = ELFMAG1;
        h[2] = ELFMAG2;
        h[3] = ELFMAG3;
        h[EI_CLASS] = static_cast<char>(cls);
        return h + std::string(64, '\0');
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<uint32_t> expected;
    } cases[] = {
        {"class64", header(ELFCLASS64), 1u},
        {"class32", header(ELFCLASS32), 0u},
        {"classNone", header(ELFCLASSNONE), std::nullopt},
        {"script", "#!/bin/sh\necho hello\n", std::nullopt},
        {"short", "\x7f" "EL", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / c.name, c.bytes);
        EXPECT_EQ(ElfClassIs64(dir / c.name), c.expected);
    }
    EXPECT_EQ(ElfClassIs64(dir / "missing"), std::nullopt);
}

TEST(ProcessIdentityTest, ProcessOfAUidWithoutAccountHasAnEmptyUserName) {
    const uid_t unmapped = 54321;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child under another uid";
    if (AccountName(unmapped)) GTEST_SKIP() << "uid 54321 has an account on this machine";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        if (setresuid(unmapped, unmapped, unmapped) != 0) _exit(1);
        char one = 1;
        if (write(ready[1], &one, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    bool switched = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    ProcessInfo info = IdentifyProcess(static_cast<uint32_t>(child), 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!switched) GTEST_SKIP() << "the child could not change its uid here";
    EXPECT_EQ(info.userName, "");
    EXPECT_EQ(info.processFileName, ExecutableName());
}

TEST(ProcessIdentityTest, UidWithoutAccountHasNoName) {
    // uid values near the top are never given to accounts.
    EXPECT_EQ(AccountName(static_cast<uid_t>(INT_MAX - 7)), std::nullopt);
    EXPECT_EQ(AccountName(0).value_or(""), "root");
}

}  // namespace
}  // namespace corvane
