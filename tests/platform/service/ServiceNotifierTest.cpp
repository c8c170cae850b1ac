#include "platform/service/ServiceNotifier.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/UniqueFd.h"
#include "platform/service/StopSignal.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::ScopedEnv;
using test::TempDir;

// A notify socket like the one systemd hands to a service.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        bound_ = bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        timeval tv{2, 0};
        setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
    bool bound() const { return bound_; }
    std::string Next() {
        char buf[4096];
        ssize_t n = recv(fd_.get(), buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

private:
    UniqueFd fd_;
    bool bound_ = false;
};

TEST(ServiceNotifierTest, ReportsEachStateOnTheNotifySocket) {
    TempDir dir;
    NotifySocket socket(dir / "notify");
    ASSERT_TRUE(socket.bound());
    ScopedEnv env("NOTIFY_SOCKET", dir / "notify");
    EXPECT_TRUE(StartedByServiceManager());
    SystemdNotifier notifier;
    notifier.StartPending(180000);
    EXPECT_NE(socket.Next().find("EXTEND_TIMEOUT_USEC=180000000"), std::string::npos);
    notifier.Running();
    EXPECT_NE(socket.Next().find("READY=1"), std::string::npos);
    notifier.StopPending(30000);
    EXPECT_NE(socket.Next().find("STOPPING=1"), std::string::npos);
    notifier.Stopped(1);
    EXPECT_NE(socket.Next().find("EXIT_STATUS=1"), std::string::npos);
}

TEST(ServiceNotifierTest, OutsideTheServiceManager) {
    ScopedEnv env("NOTIFY_SOCKET", std::nullopt);
    EXPECT_FALSE(StartedByServiceManager());
    SystemdNotifier().Running();  // nobody listens; must not fail or block
}

TEST(StopSignalTest, TermIsTakenAsTheStopRequest) {
    ProcessStopSignal stop;
    EXPECT_FALSE(stop.WaitForStop(10));
    // Directed at this thread: the blocked signal waits until it is taken.
    pthread_kill(pthread_self(), SIGTERM);
    EXPECT_TRUE(stop.WaitForStop(1000));
    EXPECT_TRUE(stop.WaitForStop(0));  // stays requested
    ProcessStopSignal again;
    pthread_kill(pthread_self(), SIGINT);
    EXPECT_TRUE(again.WaitForStop(1000));
}

// Started ignoring SIGINT, as a script's background job is, the process
// keeps ignoring it: the terminal's Ctrl+C is no stop for it, SIGTERM still is.
TEST(StopSignalTest, AnInterruptIgnoredAtStartStaysIgnored) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_IGN);
        ProcessStopSignal stop;
        ::kill(::getpid(), SIGINT);
        // A signal sent to oneself is pending (or dropped) before kill returns.
        if (stop.WaitForStop(0)) ::_exit(1);
        ::kill(::getpid(), SIGTERM);
        ::_exit(stop.WaitForStop(5000) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 1) << "the ignored SIGINT was taken as a stop";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "SIGTERM was not taken as a stop";
}

}  // namespace
}  // namespace corvane
