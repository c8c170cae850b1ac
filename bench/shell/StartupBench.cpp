// startup_bench: how fast CorvaneUI shows its main window beside the running
// service, and what it costs at rest, against the least wxWidgets program with
// one frame started the same way in the same run. It runs itself on a virtual
// display of its own (tests/support/run-under-xvfb). Prints one line:
//   ui_first_frame_ms  median of 5 starts, from exec to the mapped window
//   peer_first_frame_ms, first_frame_ratio
//   ui_idle_cpu_pct    CPU of one core over 10 s at rest, window shown
//   ui_rss_mib, peer_rss_mib, rss_ratio   resident memory at rest
//   first_preview_ms   median of 5 starts, from exec to the first HTML
//                      preview drawn (the web engine loaded as a module)
//   peer_blank_page_ms, first_preview_ratio   the same for WebKitGTK's own
//                      view linked at start, showing a blank page
// Aims: first frame within 1500 ms and 4 x the peer; idle CPU at most 1 %;
// RSS within 3 x the peer; first preview within 1.25 x the peer blank page
// (about 2.2 s on the development machine, most of it WebKit starting).

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "bench/support/Smoke.h"
#include "platform/registry/Registry.h"
#include "service/LogDiagnostic.h"
#include "support/TestSupport.h"
#include "support/X11Windows.h"

namespace {

using namespace corvane::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const int kStarts = SmokeOr(5, 1);
const auto kIdleWindow = SmokeOr<std::chrono::seconds>(10s, 1s);

// utime + stime of a process, in clock ticks.
long long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

double RssMib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

struct Measured {
    double firstFrameMs = 0;
    double idleCpuPct = 0;
    double rssMib = 0;
    bool ok = false;
};

void Stop(Child& c) {
    if (c.pid <= 0) return;
    ::kill(c.pid, SIGTERM);
    const auto until = Clock::now() + 30s;
    while (::waitpid(c.pid, nullptr, WNOHANG) != c.pid) {
        if (Clock::now() > until) {
            ::kill(c.pid, SIGKILL);
            ::waitpid(c.pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    ::close(c.stdinFd);
    ::close(c.stdoutFd);
    c.pid = -1;
}

// Five starts of `program`; the last one also stays up for the figures at rest.
Measured Measure(const std::string& program, corvane::test::X11Session& x11, bool idle) {
    Measured m;
    std::vector<double> times;
    for (int i = 0; i < kStarts; ++i) {
        const auto start = Clock::now();
        Child c = Spawn({program}, {}, true);
        if (c.pid <= 0) return m;
        bool shown = false;
        while (Clock::now() - start < 30s) {
            if (!x11.WindowsOf(c.pid).empty()) {
                shown = true;
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!shown) {
            Stop(c);
            return m;
        }
        times.push_back(ms);
        if (i == kStarts - 1) {
            // Let the start-up work settle before measuring the rest.
            std::this_thread::sleep_for(2s);
            if (idle) {
                const long long before = CpuTicks(c.pid);
                std::this_thread::sleep_for(kIdleWindow);
                const long long after = CpuTicks(c.pid);
                m.idleCpuPct = 100.0 * static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) /
                               std::chrono::duration<double>(kIdleWindow).count();
            }
            m.rssMib = RssMib(c.pid);
        }
        Stop(c);
    }
    m.firstFrameMs = Median(times);
    m.ok = true;
    return m;
}

// Five starts of a program that prints "drawn" once its page is shown: the
// median time from exec to that line, or a negative time when one never
// drew.
double MeasurePage(const std::string& program) {
    std::vector<double> times;
    for (int i = 0; i < kStarts; ++i) {
        const auto start = Clock::now();
        Child c = Spawn({program}, {}, true);
        if (c.pid <= 0) return -1;
        std::string out;
        bool drawn = false;
        while (!drawn && Clock::now() - start < 60s) {
            pollfd p{c.stdoutFd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(c.stdoutFd, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
            drawn = out.find("drawn\n") != std::string::npos;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        Stop(c);
        if (!drawn) {
            std::fprintf(stderr, "startup_bench: %s drew no page: %s\n", program.c_str(), out.c_str());
            return -1;
        }
        times.push_back(ms);
    }
    return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    RunOnOwnDisplay(argv[0], "CORVANE_STARTUP_BENCH_DISPLAY", CORVANE_SOURCE_DIR);
    (void)argc;
    const RunFolders runFolders("shell-startup-bench");
    const std::string& dir = runFolders.Path();
    const uint16_t port = corvane::test::FreePort();
    (void)corvane::Registry::ForHive(corvane::Hive::CurrentUser)
        .Set(corvane::kDiagnosticSettingsKey, "ProxyPort", corvane::RegistryValue::Dword(port));
    Child service = Spawn({CORVANE_SERVICE_PROGRAM, "/run"}, {}, true);
    if (service.pid <= 0 || !WaitListening(port, 60s)) {
        std::fprintf(stderr, "startup_bench: the service did not start\n");
        Stop(service);
        return 1;
    }
    corvane::test::X11Session x11;
    if (!x11.ok()) {
        std::fprintf(stderr, "startup_bench: no display\n");
        Stop(service);
        return 1;
    }
    const Measured ui = Measure(CORVANE_UI_PROGRAM, x11, true);
    const Measured peer = Measure(CORVANE_PEER_PROGRAM, x11, false);
    Stop(service);
    if (!ui.ok || !peer.ok) {
        std::fprintf(stderr, "startup_bench: a program never showed its window\n");
        return 1;
    }
    const double preview = MeasurePage(CORVANE_FIRST_PREVIEW_PROGRAM);
    const double page = MeasurePage(CORVANE_PEER_PAGE_PROGRAM);
    if (preview < 0 || page < 0) return 1;
    std::printf("ui_first_frame_ms=%s peer_first_frame_ms=%s first_frame_ratio=%s ui_idle_cpu_pct=%s ui_rss_mib=%s "
                "peer_rss_mib=%s rss_ratio=%s first_preview_ms=%s peer_blank_page_ms=%s first_preview_ratio=%s\n",
                Fmt(ui.firstFrameMs).c_str(), Fmt(peer.firstFrameMs).c_str(),
                Fmt(ui.firstFrameMs / peer.firstFrameMs, 2).c_str(), Fmt(ui.idleCpuPct, 2).c_str(),
                Fmt(ui.rssMib).c_str(), Fmt(peer.rssMib).c_str(), Fmt(ui.rssMib / peer.rssMib, 2).c_str(),
                Fmt(preview).c_str(), Fmt(page).c_str(), Fmt(preview / page, 2).c_str());
    return 0;
}
