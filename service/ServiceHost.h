#pragma once
// The program's modes: install the service, remove it, run the engine in the
// foreground, or run as the service that systemd started. Every collaborator
// comes in through an interface so that each mode runs in tests against a
// temporary root.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/DiagnosticSink.h"
#include "platform/service/ServiceManager.h"

namespace corvane {

class CaptureEngine;
class CertificateStore;
class DriverInstances;
class ServiceNotifier;
class StopSignal;
class SystemGroups;

inline constexpr char kServiceName[] = "Corvane";
inline constexpr char kServiceDescription[] = "Corvane Windows Service";
// A failed "/install" keeps its reason in this file of the system log folder.
inline constexpr char kInstallLogFileName[] = "install.log";
// The installed service, started by systemd, keeps why its engine did not
// start in this file of the system log folder (besides its standard error,
// which the journal keeps), so that "/install" can tell it in its own words.
inline constexpr char kServiceStartLogFileName[] = "service-start.log";
// The installed unit runs the service in the system mode.
inline constexpr char kServiceEnvironment[] = "CORVANE_MODE=system";
// What a command line the program does not take is answered with.
inline constexpr char kUsageText[] =
    "Usage: CorvaneSvc /install | /remove | /run [--port PORT]";

struct ServiceHostParts {
    ServiceManager& services;
    DriverInstances& drivers;
    CertificateStore* rootStore = nullptr;  // where "/remove" withdraws the trust in our root
    CaptureEngine& engine;
    ServiceNotifier& notifier;
    StopSignal& stop;
    std::function<bool()> openIpc;                  // creates the IPC objects of the process
    std::function<bool()> startedByServiceManager;  // systemd started us
    std::string executablePath;
    const Clock& clock;
    std::function<void(uint32_t ms)> sleep;
    // The person at the terminal of a console run: told where the running
    // engine listens and keeps its files, or why it did not start. Null: nobody.
    std::function<void(const std::string& text)> console = nullptr;
    // The text that says where the running engine listens and keeps its files.
    std::function<std::string()> describeRun = nullptr;
    // The system mode's root certificate folder: "/remove" deletes the root's
    // key pair there. Empty: left alone.
    std::string certificateFolder = {};
    // Where a failed "/install" leaves its reason (besides the console). Empty: nowhere.
    std::string installLog = {};
    // The machine's groups: "/install" makes the group the system mode shares
    // its settings, certificate and IPC objects with (kSettingsGroupName),
    // whose members may run the desktop program beside the service. Null: left alone.
    SystemGroups* groups = nullptr;
    // Where the service started by systemd keeps why its engine did not
    // start, and where "/install" reads it. Empty: nowhere.
    std::string serviceStartLog = {};
    // How long "/run" runs before it ends by itself; kConsoleRunUntilStopped:
    // it does not, only a stop ends it (the run scripts/corvane-launch starts
    // beside its window, which stops it when the window closes).
    uint32_t consoleRunMs = 3600000;
    // "/run --port N": the proxy listens on N for this run, whatever the
    // setting says; afterwards, the port it listens on (0: none).
    std::function<void(uint16_t port)> listenOn = nullptr;
    std::function<uint16_t()> listeningPort = nullptr;
    // The folders the running service shares with the group (its data and
    // IPC objects): a failed "/install" that deletes the group it made gives
    // what the group held there back to root's group first, and "/remove"
    // gives what it leaves there to root's group, so that a group made later
    // with the same number gets no way in. Empty: none.
    std::vector<std::string> groupFolders = {};
    // Runs while the port kept by "/run --port N" is written, its new file
    // complete and the key's lock held, before it replaces the old one; lets
    // a test hold the write there. Null: nothing.
    std::function<void()> whileKeepingPort = nullptr;
    // Once the proxy listens: the mark a window waits for before it takes
    // the service up; false fails the start. Null: nothing to mark.
    std::function<bool()> markListening = nullptr;
    // A start that failed: what the service said on why, left where a window
    // waiting for it reads it. Null: nowhere.
    std::function<void(const std::string& text)> leaveStartFailure = nullptr;
};

class ServiceHost {
public:
    // Starting the engine may take long (certificates, driver); systemd waits this long.
    static constexpr uint32_t kStartWaitHintMs = 180000;
    static constexpr uint32_t kStopWaitHintMs = 30000;
    static constexpr uint32_t kStopDeadlineMs = 30000;
    static constexpr uint32_t kStopPollMs = 500;
    static constexpr uint32_t kConsoleRunMs = 3600000;
    static constexpr uint32_t kConsoleRunUntilStopped = 0;
    static constexpr uint32_t kIdleStepMs = 1500;

    explicit ServiceHost(ServiceHostParts parts);

    // args without the program name. Exit code: 0 when every requested
    // action worked, 1 otherwise.
    int Main(const std::vector<std::string>& args);

    bool Install();
    bool Remove();
    int ConsoleRun(uint32_t durationMs = kConsoleRunMs);
    int ServiceMain();

    // "/run --port N": runs as "/run" listening on N, and keeps N as the
    // "ProxyPort" setting once the proxy listens on it; a start that fails
    // leaves the setting as it was.
    int ConsoleRunOnPort(const std::string& port);

private:
    // Keeps what is logged while a console run starts, so a failed start can
    // tell the terminal why whether the log file is on or not; each line
    // still goes on to the sink that was installed before.
    class StartTrace final : public DiagnosticSink {
    public:
        static constexpr size_t kMaxLines = 32;
        // How the engine's lines about a step that worked begin.
        static constexpr std::string_view kProgressPrefix = "Capture engine start: ";
        void Begin(DiagnosticSink* next);
        // Forgets every line after the first `count`.
        void KeepFirst(size_t count);
        bool IsEnabled() override { return true; }
        void Append(std::string_view text) override;
        std::vector<std::string> Lines();

    private:
        std::mutex mutex_;
        DiagnosticSink* next_ = nullptr;
        std::vector<std::string> lines_;
    };

    // `started`: right after the engine started; false stops it again and
    // fails the run.
    int ConsoleRunThen(uint32_t durationMs, const std::function<bool()>& started);
    void Say(const std::string& text);
    // Why the start failed: to the console, and for a window waiting.
    void SayStartFailure(const std::string& text);
    void SayNotStarted(bool consoleRun = true);
    // The proxy listens: marked for the windows (traced as a start step).
    bool MarkListening();
    // What a failed install traced: to the console and the install log;
    // `takenBack` tells whether what it did was all undone.
    void ReportFailedInstall(bool takenBack, bool installedNotRunning);
    // What an install did so far, for taking it back when it fails.
    struct InstallDone {
        bool group = false;    // the group was made by this install
        bool service = false;  // the unit was written (and maybe enabled and started)
    };
    enum class InstallOutcome { Installed, AlreadyRunning, InstalledNotRunning, Failed };
    InstallOutcome InstallSteps(InstallDone& done);
    // An install that did not end with a running service leaves nothing of
    // it: no unit, no trust in our root, no key, no group it made. True when
    // all of that went.
    bool TakeBackInstall(const InstallDone& done);
    // "/remove"'s steps: the service stopped and deleted, the driver instances
    // and every trust in our root withdrawn, the root's key deleted. False
    // when any did not work; `trustLeft` receives why a store still trusts
    // our root (empty when none does).
    bool RemoveEverything(std::string* trustLeft);
    // The lines the service gave for its failed start, when it left any.
    std::vector<std::string> ServiceStartReasons();
    void KeepServiceStartReasons(const std::vector<std::string>& lines);

    void CleanUpDriversAfterInstall();
    // The engine's driver instance around a run: what a killed run left is
    // removed before the start, the instance is withdrawn after the stop.
    void CleanUpDriversBeforeStart();
    void ReleaseDrivers();
    void StopEngineOnce();

    ServiceHostParts parts_;
    std::atomic<bool> engineRunning_{false};
    // A member, not a local: a kit thread may still be inside it when the
    // start is over and the earlier sink is back.
    StartTrace startTrace_;
};

}  // namespace corvane
