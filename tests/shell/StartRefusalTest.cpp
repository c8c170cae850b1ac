#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"
#include "ui/shell/core/StartRefusal.h"
#include "ui/toolkit/MessageBarModel.h"

namespace corvane {
namespace {

// The text as a user who cannot enter the folder reads it: root is dropped to
// nobody in a child, and the folder is root's alone; any other user gets a
// folder without rights.
std::string TextForUserShutOut(const std::string& folder, bool serviceInstalled = false) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0 && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(2);
        const std::string text = ServiceUnreachableText(folder, "alice", serviceInstalled);
        const ssize_t wrote = ::write(fds[1], text.data(), text.size());
        ::_exit(wrote == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

// The installed service's IPC folder as a user sees it: one open to them
// (a member's), one closed (anyone else's), and none at all.
class StartRefusalFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
        std::filesystem::create_directories(open);
        std::filesystem::create_directories(closed);
        ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(closed.c_str(), ::geteuid() == 0 ? 0750 : 0), 0);
    }
    test::TempDir dir;
    const std::string open = dir / "open", closed = dir / "closed";
};

// Beside the installed service, a user outside its group finds its folder
// closed: told to join the group, never to start a service of their own
// (which would fail on the installed one's port).
TEST_F(StartRefusalFolders, AUserOutsideTheGroupIsToldHowToJoinIt) {

    const std::string join = TextForUserShutOut(closed);
    EXPECT_NE(join.find("sudo usermod -aG corvane alice"), std::string::npos) << join;
    EXPECT_NE(join.find("group corvane"), std::string::npos) << join;
    EXPECT_EQ(join.find("CorvaneSvc /run"), std::string::npos) << join;

    for (const std::string& folder : {open, dir / "missing"}) {
        SCOPED_TRACE(folder);
        const std::string text = TextForUserShutOut(folder);
        EXPECT_EQ(text.rfind("The Corvane service is not running.", 0), 0u) << text;
        EXPECT_EQ(text.find("usermod"), std::string::npos) << text;
    }
}

// The installed service has stopped (its start limit reached): a member is
// told to start that one again as the window's bar tells it, never to run a
// service of their own, which would take the installed one's port.
TEST_F(StartRefusalFolders, AMemberWhoseInstalledServiceStoppedIsToldToStartThatOne) {
    for (const std::string& folder : {open, dir / "missing"}) {
        SCOPED_TRACE(folder);
        const std::string text = TextForUserShutOut(folder, true);
        EXPECT_EQ(text.rfind("The installed Corvane service is not running.", 0), 0u) << text;
        EXPECT_NE(text.find(ServiceGoneRemedy(true, {})), std::string::npos) << text;
        EXPECT_EQ(text.find("CorvaneSvc /run"), std::string::npos) << text;
    }
    // A user outside the group still hears how to join it first.
    EXPECT_NE(TextForUserShutOut(closed, true).find("sudo usermod -aG corvane alice"), std::string::npos);
}

TEST(StartRefusal, ARefusedWindowIsToldWhoseWindowHoldsTheCapture) {
    struct Case {
        std::optional<uint32_t> pid;
        std::optional<std::string> user;
        std::string says;
        bool reinstall;
    } cases[] = {
        {4242, std::string("root"), "Another Corvane window holds the capture (user root, process 4242)", false},
        {4242, std::nullopt, "Another Corvane window holds the capture (process 4242)", false},
        // Nobody holds it: the objects themselves are at fault.
        {std::nullopt, std::nullopt, "The network driver cannot be started", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string text = CaptureRefusedText(c.pid, c.user);
        EXPECT_EQ(text.rfind(c.says, 0), 0u) << text;
        EXPECT_EQ(text.find("reinstall") != std::string::npos, c.reinstall) << text;
    }
}

}  // namespace
}  // namespace corvane
