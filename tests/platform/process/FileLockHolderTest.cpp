#include "platform/process/FileLockHolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/UniqueFd.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(FileLockHolderTest, ParsesTheLockTable) {
    const std::string table =
        "1: POSIX  ADVISORY  WRITE 111 08:02:500 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 222 08:02:501 0 EOF\n"
        "2: -> FLOCK  ADVISORY  WRITE 333 08:02:501 0 EOF\n"
        "3: OFDLCK ADVISORY  READ  -1 fd:01:501 0 EOF\n"
        "4: FLOCK  ADVISORY  WRITE 444 fd:01:77 0 EOF\n";
    EXPECT_EQ(FindFlockHolderIn(table, makedev(8, 2), 501), 222u);
    EXPECT_EQ(FindFlockHolderIn(table, makedev(0xfd, 1), 77), 444u);
    EXPECT_EQ(FindFlockHolderIn(table, makedev(8, 2), 500), std::nullopt);  // POSIX lock, not a flock
    EXPECT_EQ(FindFlockHolderIn(table, makedev(0xfd, 1), 501), std::nullopt);
    EXPECT_EQ(FindFlockHolderIn("garbage\n\n1: FLOCK\n", makedev(8, 2), 501), std::nullopt);
}

TEST(FileLockHolderTest, FindsTheChildThatHoldsTheLock) {
    TempDir dir;
    const std::string gate = dir / "gate";
    WriteFile(gate, "");
    EXPECT_EQ(FindFlockHolder(gate), std::nullopt);

    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open(gate.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        char one = 1;
        if (write(ready[1], &one, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    auto holder = FindFlockHolder(gate);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(holder, static_cast<uint32_t>(child));
    EXPECT_EQ(FindFlockHolder(gate), std::nullopt);  // freed with its owner
    EXPECT_EQ(FindFlockHolder(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace corvane
