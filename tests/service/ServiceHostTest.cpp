#include "service/ServiceHost.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "../platform/certstore/DebianTrustTree.h"
#include "../platform/certstore/TestCertificates.h"
#include "../platform/service/FakeSystemctl.h"
#include "platform/certstore/CertificateStore.h"
#include "platform/registry/Registry.h"
#include "platform/service/ServiceNotifier.h"
#include "platform/service/StopSignal.h"
#include "platform/service/SystemGroups.h"
#include "platform/service/SystemdServiceManager.h"
#include "service/CaptureEngine.h"
#include "service/DriverInstances.h"
#include "service/LogDiagnostic.h"
#include "service/RootCertificate.h"
#include "service/StartFailureText.h"
#include "EngineFakes.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;

// Keeps its state like a real manager; the states QueryState reports can be scripted.
class FakeServiceManager final : public ServiceManager {
public:
    bool exists = false;
    bool failCreate = false, failEnable = false, failStart = false, failDelete = false, failStatus = false;
    std::function<void()> onStart;  // what the service does while it is started
    bool stopNotActive = false;
    std::deque<ServiceState> states;  // answers in turn; the last one repeats
    std::vector<std::string> calls;
    std::vector<std::vector<std::string>> afterStop;  // of the last definition created

    bool Exists(const std::string&) override { return exists; }
    bool restartOnFailure = false;  // of the last definition created
    Status Create(const ServiceDefinition& d) override {
        afterStop = d.afterStopCommands;
        restartOnFailure = d.restartOnFailure;
        calls.push_back("create " + d.name + " " + d.description + " " + d.executable + " " + d.environment.at(0));
        if (failCreate || exists) return Fail(std::string("exists"));
        exists = true;
        return {};
    }
    Status Enable(const std::string&) override {
        calls.push_back("enable");
        if (failEnable) return Fail(std::string("enable failed"));
        return {};
    }
    Status Start(const std::string&) override {
        calls.push_back("start");
        if (onStart) onStart();
        if (failStart) return Fail(std::string("start failed"));
        return {};
    }
    Result<StopRequest> RequestStop(const std::string&) override {
        calls.push_back("stop");
        return stopNotActive ? StopRequest::NotActive : StopRequest::Sent;
    }
    Result<ServiceState> QueryState(const std::string&) override {
        calls.push_back("query");
        if (failStatus) return Fail(std::string("no status"));
        ServiceState s = states.empty() ? ServiceState::Stopped : states.front();
        if (states.size() > 1) states.pop_front();
        return s;
    }
    Status Delete(const std::string&) override {
        calls.push_back("delete");
        if (failDelete) return Fail(std::string("delete failed"));
        exists = false;
        return {};
    }
};

using test::FakeDrivers;

// The machine's groups, kept in memory.
class FakeGroups final : public SystemGroups {
public:
    bool present = false;
    std::optional<std::string> failEnsure;
    std::vector<std::string> calls;
    bool Exists(const std::string&) override { return present; }
    Result<bool> Ensure(const std::string& name) override {
        calls.push_back("ensure " + name);
        if (failEnsure) return Fail(*failEnsure);
        if (present) return false;
        present = true;
        return true;
    }
    Status Delete(const std::string& name) override {
        calls.push_back("delete " + name);
        present = false;
        return {};
    }
};

std::string Lower(std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

class FakeEngine final : public CaptureEngine {
public:
    bool startResult = true;
    int starts = 0, stops = 0;
    std::vector<std::string>* steps = nullptr;
    std::vector<std::string> startLog;  // logged by each start, as the real one tells its reasons
    std::function<void()> onStart;
    bool Start() override {
        ++starts;
        if (steps) steps->push_back("start");
        for (const auto& line : startLog) LogDiagnostic("%s", line.c_str());
        if (onStart) onStart();
        return startResult;
    }
    void Stop() override {
        ++stops;
        if (steps) steps->push_back("stop");
    }
};

class RecordingNotifier final : public ServiceNotifier {
public:
    std::vector<std::string> reports;
    void StartPending(uint32_t hint) override { reports.push_back("start-pending " + std::to_string(hint)); }
    void Running() override { reports.push_back("running"); }
    void StopPending(uint32_t hint) override { reports.push_back("stop-pending " + std::to_string(hint)); }
    void Stopped(int code) override { reports.push_back("stopped " + std::to_string(code)); }
};

// Answers "no stop yet" a given number of times, then "stop"; records the waits.
class ScriptedStop final : public StopSignal {
public:
    int idleRounds = 0;
    std::vector<uint32_t> waits;
    bool WaitForStop(uint32_t ms) override {
        waits.push_back(ms);
        return idleRounds-- <= 0;
    }
};

// What every host here is made of besides its service manager: the
// registry's hives and the logs under one temporary root, so that no test
// reads or writes the machine's, and fakes for the engine and its drivers.
class ServiceHostFixture : public ::testing::Test {
protected:
    TempDir root;
    ScopedEnv user{"CORVANE_REGISTRY_USER_DIR", root / "user"};
    ScopedEnv machine{"CORVANE_REGISTRY_MACHINE_DIR", root / "machine"};
    ScopedEnv logs{"CORVANE_LOG_DIR", root / "logs"};
    FakeDrivers drivers;
    FakeEngine engine;
    RecordingNotifier notifier;
    ScriptedStop stop;
    FakeClock clock;
    FakeGroups groups;
    std::vector<std::string> said;  // what the terminal was told
};

class ServiceHostTest : public ServiceHostFixture {
protected:
    ScopedEnv mode{"CORVANE_MODE", std::nullopt};
    FakeServiceManager services;
    std::vector<uint32_t> sleeps;
    bool ipcOk = true, underSystemd = false;
    int ipcOpens = 0;
    std::string ipcRefusal;  // what a failing IPC step logs, as the real one does
    ServiceHost host{{services, drivers, nullptr, engine, notifier, stop,
                      [this] {
                          ++ipcOpens;
                          if (!ipcRefusal.empty()) LogDiagnostic("%s", ipcRefusal.c_str());
                          return ipcOk;
                      },
                      [this] { return underSystemd; }, "/opt/corvane/CorvaneSvc", clock,
                      [this](uint32_t ms) {
                          sleeps.push_back(ms);
                          clock.Advance(ms);
                      },
                      [this](const std::string& text) { said.push_back(text); },
                      [] { return std::string("proxy on 127.0.0.1:8866"); }, "", root / "log/install.log", &groups,
                      root / "log/service-start.log", ServiceHost::kConsoleRunMs,
                      [this](uint16_t port) { listenedOn.push_back(port); }, [this] { return listening; }}};
    std::vector<uint16_t> listenedOn;  // ports a run was told to listen on
    uint16_t listening = 18080;        // the port the kit says it listens on

    void SetUp() override {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                        .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1))
                        .ok());
    }
    std::string Log() { return ReadFile(DiagnosticLogPath()); }
};

TEST_F(ServiceHostTest, InstallCreatesEnablesStartsThenCleansUpKeepingTheCurrentDriver) {
    EXPECT_EQ(host.Main({"/install"}), 0);
    EXPECT_EQ(services.calls, (std::vector<std::string>{
                                  "create Corvane Corvane Windows Service /opt/corvane/CorvaneSvc CORVANE_MODE=system",
                                  "enable", "start"}));
    EXPECT_EQ(drivers.cleanups, std::vector<std::string>{"CorvaneSdk7142"});
    EXPECT_EQ(ipcOpens, 0);
    EXPECT_EQ(engine.starts, 0);
}

TEST_F(ServiceHostTest, InstallIsQuietWhenItWorksAndTellsWhyWhenItFails) {
    // The reason reaches the terminal and the install log with the
    // diagnostic log off, as on a machine set up a moment ago.
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(0))
                    .ok());
    const std::string installLog = root / "log/install.log";
    // Over an installed unit one message says what is so: not that the
    // service was not installed.
    struct Case {
        const char* name;
        bool exists, failStart;
        const char* told;
    } cases[] = {
        {"installedButNotRunning", true, false,
         "CorvaneSvc: Service Corvane is already installed but does not run (stopped); \"CorvaneSvc /remove\" takes "
         "it away, then \"CorvaneSvc /install\" installs it again."},
        {"startFails", false, true,
         "CorvaneSvc: the service was not installed\n  Cannot start service Corvane. start failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        services.exists = c.exists;
        services.failStart = c.failStart;
        EXPECT_EQ(host.Main({"/install"}), 1);
        const std::string expected = c.told;
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], expected + "\n(kept in " + installLog + ")");
        EXPECT_EQ(ReadFile(installLog), expected + "\n");
    }
    // Success says nothing, and the earlier failure's reason goes.
    said.clear();
    services.exists = false;
    services.failStart = false;
    EXPECT_EQ(host.Main({"/install"}), 0);
    EXPECT_TRUE(said.empty()) << said[0];
    EXPECT_FALSE(std::filesystem::exists(installLog));
    // Driver lines after the install are no reason of it, nor are those of
    // taking back the install whose start failed (its cleanup of every instance).
    EXPECT_EQ(drivers.cleanups, (std::vector<std::string>{"CorvaneSdk7142", "", "CorvaneSdk7142", "CorvaneSdk7142"}));
}

TEST_F(ServiceHostTest, AFailedInstallTakesBackWhatItDidAndNothingElse) {
    const std::string installLog = root / "log/install.log";
    const std::string create = "create Corvane Corvane Windows Service /opt/corvane/CorvaneSvc CORVANE_MODE=system";
    struct Case {
        const char* name;
        bool groupThere;
        std::optional<std::string> groupFails;
        bool failCreate, failEnable, failStart;
        std::vector<std::string> serviceCalls, groupCalls, reasons;
    } cases[] = {
        {"groupCannotBeMade", false, "groupadd exited with 10: groupadd: cannot lock /etc/group", false, false, false,
         {}, {"ensure corvane"},
         {"Cannot create the group corvane, which the service shares its settings with. groupadd exited with 10: "
          "groupadd: cannot lock /etc/group"}},
        {"createFails", false, std::nullopt, true, false, false,
         {create}, {"ensure corvane", "delete corvane"}, {"Cannot create service Corvane. exists"}},
        // A group that was there before belongs to the machine, not to this install.
        {"enableFails", true, std::nullopt, false, true, false,
         {create, "enable", "stop", "query", "delete"}, {"ensure corvane"}, {"Cannot enable service Corvane. enable failed"}},
        {"startFails", false, std::nullopt, false, false, true,
         {create, "enable", "start", "stop", "query", "delete"}, {"ensure corvane", "delete corvane"},
         {"Cannot start service Corvane. start failed",
          "The service said why it did not start: Capture kit: cannot listen on 127.0.0.1:8866: Address already in use"}},
    };
    // The service's failed start leaves its words where the install reads them.
    services.onStart = [&] {
        test::WriteFile(root / "log/service-start.log",
                        "Capture kit: cannot listen on 127.0.0.1:8866: Address already in use\n");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        services.calls.clear();
        services.exists = false;
        services.failCreate = c.failCreate;
        services.failEnable = c.failEnable;
        services.failStart = c.failStart;
        groups.calls.clear();
        groups.present = c.groupThere;
        groups.failEnsure = c.groupFails;
        drivers.cleanups.clear();
        EXPECT_EQ(host.Main({"/install"}), 1);
        EXPECT_EQ(services.calls, c.serviceCalls);
        EXPECT_FALSE(services.exists);
        EXPECT_EQ(groups.calls, c.groupCalls);
        EXPECT_EQ(groups.present, c.groupThere);
        // Every driver instance goes with a unit that was written, as "/remove" does.
        const bool unitWritten = c.serviceCalls.size() > 1;
        const std::vector<std::string> cleanups =
            unitWritten ? std::vector<std::string>{"", "CorvaneSdk7142"} : std::vector<std::string>{"CorvaneSdk7142"};
        EXPECT_EQ(drivers.cleanups, cleanups);
        std::string expected = "CorvaneSvc: the service was not installed";
        for (const auto& reason : c.reasons) expected += "\n  " + reason;
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], expected + "\n(kept in " + installLog + ")");
        EXPECT_EQ(ReadFile(installLog), expected + "\n");
    }
}

TEST_F(ServiceHostTest, AnInstallThatCannotTakeItselfBackSaysSo) {
    services.failStart = true;
    services.failDelete = true;
    EXPECT_EQ(host.Main({"/install"}), 1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("Cannot delete service Corvane. delete failed"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("Not all of what this install did could be taken back: \"CorvaneSvc /remove\" takes "
                           "away the rest."),
              std::string::npos)
        << said[0];
}

TEST_F(ServiceHostTest, ASecondInstallLeavesTheInstalledServiceAlone) {
    const std::string installLog = root / "log/install.log";
    test::WriteFile(installLog, "an earlier failure\n");
    services.exists = true;
    services.states = {ServiceState::Running};
    groups.present = true;
    EXPECT_EQ(host.Main({"/install"}), 0);
    EXPECT_EQ(services.calls, std::vector<std::string>{"query"});
    EXPECT_TRUE(groups.calls.empty());
    EXPECT_EQ(said, std::vector<std::string>{"CorvaneSvc: the service is already installed and running; nothing was "
                                             "changed (\"CorvaneSvc /remove\" takes it away)."});
    // The service runs: no failure is on record.
    EXPECT_FALSE(std::filesystem::exists(installLog));

    // One that does not run is not taken away by an install either.
    said.clear();
    services.calls.clear();
    services.states = {ServiceState::StartPending};
    EXPECT_EQ(host.Main({"/install"}), 1);
    EXPECT_EQ(services.calls, std::vector<std::string>{"query"});
    EXPECT_TRUE(services.exists);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("already installed but does not run (starting)"), std::string::npos) << said[0];
}

TEST_F(ServiceHostTest, TheServiceTellsWhyItsEngineDidNotStartWhereTheJournalAndTheInstallSeeIt) {
    // The diagnostic log is off, as on a machine set up a moment ago.
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(0))
                    .ok());
    const std::string startLog = root / "log/service-start.log";
    underSystemd = true;
    engine.startResult = false;
    engine.startLog = {"Capture engine start: rules profile p published.",
                       "Capture kit: cannot listen on 127.0.0.1:8866: Address already in use"};
    EXPECT_EQ(host.Main({}), 1);
    // Both say it in the words the user knows, as the console does, with the
    // remedy of the installed service: its port is no option of a command.
    const std::string why =
        "Port 8866 on 127.0.0.1 is taken by another program: stop that program, then install the service again "
        "(sudo CorvaneSvc /install), or start it again when it is installed (sudo systemctl restart corvane).";
    EXPECT_EQ(said, std::vector<std::string>{"CorvaneSvc: the capture service did not start\n  " + why});
    EXPECT_EQ(ReadFile(startLog), why + "\n");
    // A start that works leaves no earlier reason behind.
    engine.startResult = true;
    EXPECT_EQ(host.Main({}), 0);
    EXPECT_FALSE(std::filesystem::exists(startLog));
}

// The installed service over a /run/corvane that is not root's cannot make
// its objects: it says why in the journal and where "/install" reads it, as
// a failed engine start does, not a silent status 1.
TEST_F(ServiceHostTest, TheServiceTellsWhyItCannotMakeItsObjectsWhereTheJournalAndTheInstallSeeIt) {
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(0))
                    .ok());
    const std::string startLog = root / "log/service-start.log";
    const std::string reason =
        "/run/corvane belongs to alice (uid 1000), not to root (uid 0); it is not used (remove it, or let its owner "
        "remove it)";
    ipcOk = false;
    ipcRefusal = "IPC folder /run/corvane cannot be prepared: " + reason;
    const std::string why =
        "The files the service shares with the desktop program cannot be made in /run/corvane: " + reason + ".";
    for (bool systemd : {true, false}) {
        SCOPED_TRACE(systemd ? "started by the service manager" : "started by hand");
        said.clear();
        underSystemd = systemd;
        EXPECT_EQ(host.Main({}), 1);
        EXPECT_EQ(said, std::vector<std::string>{"CorvaneSvc: the capture service did not start\n  " + why});
        EXPECT_EQ(engine.starts, 0);
        // Only the service manager's run leaves its reason for "/install".
        EXPECT_EQ(std::filesystem::exists(startLog), systemd);
        if (systemd) {
            EXPECT_EQ(ReadFile(startLog), why + "\n");
        }
        std::filesystem::remove(startLog);
    }
}

TEST_F(ServiceHostTest, InstalledUnitWithdrawsTheCurrentInstanceAfterAnyEnd) {
    EXPECT_EQ(host.Main({"/install"}), 0);
    EXPECT_EQ(services.afterStop, (std::vector<std::vector<std::string>>{
                                      {"/usr/sbin/nft", "delete", "table", "inet", "CorvaneSdk7142"}}));
    EXPECT_TRUE(services.restartOnFailure);
    drivers.current.reset();
    services.exists = false;
    EXPECT_EQ(host.Main({"/install"}), 0);
    EXPECT_TRUE(services.afterStop.empty());
}

TEST_F(ServiceHostTest, RunsCleanUpBeforeTheStartAndWithdrawTheInstanceBeforeTheStop) {
    std::vector<std::string> steps;
    drivers.steps = &steps;
    engine.steps = &steps;
    struct Case {
        const char* name;
        bool underSystemd;
        std::vector<std::string> args;
        bool start;
        std::vector<std::string> steps;
    } cases[] = {
        {"console", false, {"/run"}, true,
         {"cleanup keeping CorvaneSdk7142", "start", "release CorvaneSdk7142", "stop"}},
        {"service", true, {}, true, {"cleanup keeping CorvaneSdk7142", "start", "release CorvaneSdk7142", "stop"}},
        // A start that fails half-way may have registered the instance.
        {"consoleStartFails", false, {"/run"}, false,
         {"cleanup keeping CorvaneSdk7142", "start", "release CorvaneSdk7142"}},
        {"serviceStartFails", true, {}, false, {"cleanup keeping CorvaneSdk7142", "start", "release CorvaneSdk7142"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        steps.clear();
        underSystemd = c.underSystemd;
        engine.startResult = c.start;
        host.Main(c.args);
        EXPECT_EQ(steps, c.steps);
    }
}

TEST_F(ServiceHostTest, InstallOverAnExistingServiceFailsButStillCleansUp) {
    services.exists = true;
    EXPECT_EQ(host.Main({"/install"}), 1);
    EXPECT_EQ(services.calls.size(), 1u);  // nothing enabled or started
    EXPECT_EQ(drivers.cleanups.size(), 1u);
}

TEST_F(ServiceHostTest, InstallSkipsTheCleanupItCannotDoSafely) {
    drivers.registered = false;
    EXPECT_EQ(host.Main({"/install"}), 0);
    EXPECT_TRUE(drivers.cleanups.empty());
    EXPECT_NE(Log().find("Driver cleanup skipped: the current instance CorvaneSdk7142 is not registered yet."),
              std::string::npos);
    drivers.current.reset();
    services.exists = false;
    EXPECT_EQ(host.Main({"/install"}), 0);
    EXPECT_NE(Log().find("Driver cleanup skipped: the current driver instance name is unknown."), std::string::npos);
    services.failStart = true;
    services.exists = false;
    EXPECT_EQ(host.Main({"/install"}), 1);
}

TEST_F(ServiceHostTest, RemoveOfAStoppedServiceDeletesWithoutPolling) {
    services.exists = true;
    services.stopNotActive = true;
    EXPECT_EQ(host.Main({"/remove"}), 0);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"stop", "delete"}));
    EXPECT_EQ(drivers.cleanups, std::vector<std::string>{""});
}

TEST_F(ServiceHostTest, RemoveSendsTheStopOnceMoreToAServiceStillRunning) {
    services.exists = true;
    services.states = {ServiceState::Running, ServiceState::Running, ServiceState::StopPending, ServiceState::Stopped};
    EXPECT_EQ(host.Main({"/remove"}), 0);
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"stop", "query", "stop", "query", "query", "query", "delete"}));
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{500, 500}));
}

TEST_F(ServiceHostTest, RemoveGivesUpAfterTheDeadlineAndStillDeletes) {
    services.exists = true;
    services.states = {ServiceState::StopPending};
    EXPECT_EQ(host.Main({"/remove"}), 0);
    EXPECT_EQ(sleeps.size(), 60u);  // 30 s in 500 ms steps
    EXPECT_EQ(services.calls.back(), "delete");
    EXPECT_NE(Log().find("Service Corvane did not reach the stopped state in time."), std::string::npos);
}

TEST_F(ServiceHostTest, RemoveStopsPollingWhenTheStatusCannotBeRead) {
    services.exists = true;
    services.failStatus = true;
    EXPECT_EQ(host.Main({"/remove"}), 0);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_NE(Log().find("Cannot read the status of service Corvane while stopping it. error=no status"),
              std::string::npos);
    services.exists = true;
    services.failStatus = false;
    services.failDelete = true;
    EXPECT_EQ(host.Main({"/remove"}), 1);
    EXPECT_EQ(drivers.cleanups.size(), 2u);  // the cleanup runs either way
}

TEST_F(ServiceHostTest, OneArgumentWithSeveralSwitchesRunsEachInOrder) {
    EXPECT_EQ(host.Main({"/install/remove"}), 0);
    EXPECT_EQ(services.calls.front().rfind("create", 0), 0u);
    EXPECT_EQ(services.calls.back(), "delete");
    EXPECT_FALSE(services.exists);
}

// Words after a switch that it does not take are refused with the usage, so
// that no one reads the quiet end as a working install; words without a
// switch still do nothing.
TEST_F(ServiceHostTest, TwoArgumentsDoNothingAndASwitchSaysWhatItTakes) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string told;
    } cases[] = {
        {{"install", "remove"}, 0, ""},
        {{"/install", "--port", "9000"}, 2, "CorvaneSvc: /install takes no arguments, not \"--port 9000\""},
        {{"/remove", "now"}, 2, "CorvaneSvc: /remove takes no arguments, not \"now\""},
        {{"/install", "/remove"}, 2, "CorvaneSvc: /install takes no arguments, not \"/remove\""},
        {{"/run", "9000"}, 2, "CorvaneSvc: /run takes only --port and a port number, not \"9000\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        said.clear();
        EXPECT_EQ(host.Main(c.args), c.code);
        EXPECT_TRUE(services.calls.empty());
        EXPECT_EQ(ipcOpens, 0);
        EXPECT_EQ(engine.starts, 0);
        if (c.told.empty()) {
            EXPECT_TRUE(said.empty());
        } else {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0].rfind(c.told, 0), 0u) << said[0];
            EXPECT_NE(said[0].find(kUsageText), std::string::npos) << said[0];
        }
    }
}

TEST_F(ServiceHostTest, NoArgumentOutsideSystemdOpensIpcAndEnds) {
    EXPECT_EQ(host.Main({}), 0);
    EXPECT_EQ(ipcOpens, 1);
    EXPECT_EQ(engine.starts, 0);
    ipcOk = false;
    EXPECT_EQ(host.Main({}), 1);
}

TEST_F(ServiceHostTest, ServiceRunsUntilTheStopRequestThenStopsTheEngineOnce) {
    underSystemd = true;
    stop.idleRounds = 3;
    EXPECT_EQ(host.Main({}), 0);
    EXPECT_EQ(notifier.reports,
              (std::vector<std::string>{"start-pending 180000", "running", "stop-pending 30000", "stopped 0"}));
    EXPECT_EQ(stop.waits, (std::vector<uint32_t>{1500, 1500, 1500, 1500}));
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(engine.stops, 1);
}

TEST_F(ServiceHostTest, ServiceWhoseEngineCannotStartReportsFailure) {
    underSystemd = true;
    engine.startResult = false;
    EXPECT_EQ(host.Main({}), 1);
    EXPECT_EQ(notifier.reports, (std::vector<std::string>{"start-pending 180000", "stopped 1"}));
    EXPECT_EQ(engine.stops, 0);
}

TEST_F(ServiceHostTest, ConsoleRunTable) {
    struct Case {
        const char* name;
        bool ipc, start;
        int exitCode, stops;
    } cases[] = {
        {"runs", true, true, 0, 1},
        {"ipcFails", false, true, 1, 0},
        {"engineFails", true, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ipcOk = c.ipc;
        engine.startResult = c.start;
        engine.stops = 0;
        stop.waits.clear();
        EXPECT_EQ(host.Main({"/run"}), c.exitCode);
        EXPECT_EQ(engine.stops, c.stops);
        if (c.stops) {
            EXPECT_EQ(stop.waits, std::vector<uint32_t>{3600000});
        }
    }
}

// A run limit shorter than the hour ends "/run" sooner, on a port of its own too.
TEST_F(ServiceHostTest, AShorterRunLimitEndsTheConsoleRunSooner) {
    ServiceHost shortRun{{services, drivers, nullptr, engine, notifier, stop, [] { return true; }, [] { return false; },
                          "/opt/corvane/CorvaneSvc", clock, [](uint32_t) {}, nullptr, nullptr, "", "", nullptr, "", 2500}};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/run"}, std::vector<std::string>{"/run", "--port", "18082"}}) {
        SCOPED_TRACE(args.size());
        stop.waits.clear();
        EXPECT_EQ(shortRun.Main(args), 0);
        EXPECT_EQ(stop.waits, std::vector<uint32_t>{2500});
    }
}

// The run the launcher starts beside its window has no hour: it waits hour
// after hour, on a port of its own too, and ends only with a stop.
TEST_F(ServiceHostTest, ARunUntilStoppedOutlastsTheHourAndEndsWithTheStop) {
    ServiceHost untilStopped{{services, drivers, nullptr, engine, notifier, stop, [] { return true; },
                              [] { return false; }, "/opt/corvane/CorvaneSvc", clock, [](uint32_t) {}, nullptr,
                              nullptr, "", "", nullptr, "", ServiceHost::kConsoleRunUntilStopped}};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/run"}, std::vector<std::string>{"/run", "--port", "18083"}}) {
        SCOPED_TRACE(args.size());
        stop.waits.clear();
        stop.idleRounds = 3;
        engine.stops = 0;
        EXPECT_EQ(untilStopped.Main(args), 0);
        EXPECT_EQ(stop.waits, std::vector<uint32_t>(4, ServiceHost::kConsoleRunMs)) << "three hours, then the stop";
        EXPECT_EQ(engine.stops, 1);
    }
}

TEST_F(ServiceHostTest, ConsoleRunTellsTheTerminalWhereItRunsOrWhyItDidNot) {
    EXPECT_EQ(host.Main({"/run"}), 0);
    EXPECT_EQ(said, std::vector<std::string>{"proxy on 127.0.0.1:8866"});

    // The reasons reach the terminal with the log file switched off, the
    // engine's progress and a repeated reason only once or not at all.
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(0))
                    .ok());
    said.clear();
    engine.startResult = false;
    engine.startLog = {"Capture engine start: rules profile p published.", "Capture kit: cannot listen on 127.0.0.1:8866: busy",
                       "Capture kit: cannot listen on 127.0.0.1:8866: busy", "nf_init failed"};
    EXPECT_EQ(host.Main({"/run"}), 1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0],
              "CorvaneSvc: the capture service did not start\n"
              "  Port 8866 on 127.0.0.1 is taken by another program: stop that program, or start with --port and a "
              "free port.");

    // With the log on, the same lines are in the file too; a start that
    // fails at the IPC objects tells that reason and leaves the engine alone.
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1))
                    .ok());
    EXPECT_EQ(host.Main({"/run"}), 1);
    EXPECT_NE(Log().find("Capture kit: cannot listen on 127.0.0.1:8866: busy"), std::string::npos);
    said.clear();
    engine.starts = 0;
    ipcOk = false;
    EXPECT_EQ(host.Main({"/run"}), 1);
    EXPECT_EQ(engine.starts, 0);
    EXPECT_EQ(said, std::vector<std::string>{"CorvaneSvc: the capture service did not start (no reason was recorded)"});
    // Nothing is left behind that would catch later lines.
    EXPECT_EQ(InstalledDiagnosticSink(), &DiagnosticLogFile::Instance());
}

TEST_F(ServiceHostTest, RunOnAPortKeepsItAsTheSettingThenRuns) {
    const Registry settings = Registry::ForHive(Hive::CurrentUser);
    EXPECT_EQ(host.Main({"/run", "--port", "18080"}), 0);
    EXPECT_EQ(engine.starts, 1);
    auto stored = settings.Get("SOFTWARE\\Quorbit\\Corvane\\Settings", "ProxyPort");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->AsDword(), std::optional<uint32_t>(18080));

    for (const char* bad : {"0", "65536", "99999999999", "abc", "", "8080x", "-1", " 80", "+80"}) {
        SCOPED_TRACE(bad);
        said.clear();
        EXPECT_EQ(host.Main({"/run", "--port", bad}), 1);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("--port takes a port number from 1 to 65535"), std::string::npos) << said[0];
    }
    EXPECT_EQ(settings.Get("SOFTWARE\\Quorbit\\Corvane\\Settings", "ProxyPort")->AsDword(),
              std::optional<uint32_t>(18080));
    EXPECT_EQ(engine.starts, 1);

    // Any other form of several arguments does nothing at all, and says so.
    for (std::vector<std::string> args : {std::vector<std::string>{"/run", "--port"},
                                          {"/install", "--port", "18081"}, {"/run", "-p", "18081"}}) {
        EXPECT_EQ(host.Main(args), 2);
    }
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(ipcOpens, 1);
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(ServiceHostTest, RunOnAPortThatCannotBeKeptSaysWhyAndDoesNotRun) {
    test::WriteFile(root / "blocker", "a file where the settings folder should be");
    ScopedEnv blocked("CORVANE_REGISTRY_USER_DIR", root / "blocker/user");
    EXPECT_EQ(host.Main({"/run", "--port", "18080"}), 1);
    // The port is kept only once the proxy listens on it: the engine that
    // started is stopped again before the run begins.
    EXPECT_EQ(engine.starts, 1);
    EXPECT_EQ(engine.stops, 1);
    EXPECT_TRUE(stop.waits.empty());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("the proxy port cannot be kept"), std::string::npos) << said[0];
}

// A run on a port that does not start, for whatever reason, leaves the port
// kept before: the next plain run and the desktop program still find the
// service there. One that starts listens on the port asked for and keeps it
// only then.
TEST_F(ServiceHostTest, RunOnAPortKeepsItOnlyOnceTheProxyListensThere) {
    Registry settings = Registry::ForHive(Hive::CurrentUser);
    ASSERT_TRUE(settings.Set("SOFTWARE\\Quorbit\\Corvane\\Settings", "ProxyPort", RegistryValue::Dword(8866)).ok());
    auto kept = [&] { return settings.Get("SOFTWARE\\Quorbit\\Corvane\\Settings", "ProxyPort")->AsDword(); };
    struct Case {
        const char* name;
        bool ipc, start;
        uint16_t listening;  // what the kit says it listens on after a start
        int exitCode;
        uint32_t keptAfter;
    };
    const Case cases[] = {
        {"another service holds the IPC objects", false, true, 9000, 1, 8866},
        {"the engine did not start (port taken)", true, false, 0, 1, 8866},
        {"started, but not on the port asked for", true, true, 8866, 1, 8866},
        {"listens on the port asked for", true, true, 9000, 0, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(settings.Set("SOFTWARE\\Quorbit\\Corvane\\Settings", "ProxyPort", RegistryValue::Dword(8866)).ok());
        ipcOk = c.ipc;
        engine.startResult = c.start;
        engine.starts = engine.stops = 0;
        listenedOn.clear();
        std::optional<uint32_t> keptAtStart;
        engine.onStart = [&] {
            keptAtStart = kept();
            listening = c.listening;
        };
        listening = 0;
        said.clear();
        EXPECT_EQ(host.Main({"/run", "--port", "9000"}), c.exitCode);
        EXPECT_EQ(kept(), std::optional<uint32_t>(c.keptAfter));
        EXPECT_EQ(listenedOn, std::vector<uint16_t>{9000});
        if (c.ipc) {
            // The engine is started with the old setting still in place.
            EXPECT_EQ(keptAtStart, std::optional<uint32_t>(8866));
            EXPECT_EQ(engine.stops, c.start ? 1 : 0);
        }
        if (c.exitCode != 0) {
            ASSERT_FALSE(said.empty());
            EXPECT_NE(said[0].find("did not start"), std::string::npos) << said[0];
        }
    }
}

TEST(StartFailureTextTest, ReasonsNameWhatTheUserKnows) {
    struct Case {
        std::vector<std::string> logged;
        std::vector<std::string> told;
        bool consoleRun = true;
    };
    const Case cases[] = {
        {{"Capture kit: cannot listen on 127.0.0.1:9000: Address already in use",
          "nf_init failed for driver instance CorvaneSdk1000"},
         {"Port 9000 on 127.0.0.1 is taken by another program: stop that program, or start with --port and a free "
          "port."}},
        // The installed service's port is no option of any command: the
        // advice is one that works for it.
        {{"Capture kit: cannot listen on 127.0.0.1:8866: Address already in use"},
         {"Port 8866 on 127.0.0.1 is taken by another program: stop that program, then install the service again "
          "(sudo CorvaneSvc /install), or start it again when it is installed (sudo systemctl restart corvane)."},
         false},
        {{"Capture kit: cannot listen on 127.0.0.1:80: Permission denied", "nf_init failed for driver instance CorvaneSdk1000"},
         {"The proxy cannot listen on port 80 of 127.0.0.1: Permission denied."}},
        // Every channel refuses alike: told once.
        {{"IPC channel Global\\CorvaneIpcSettings cannot be created in /run/user/1000/corvane: a live service holds it",
          "IPC channel Global\\CorvaneIpcEngineCommand cannot be created in /run/user/1000/corvane: a live service holds it"},
         {"Another Corvane capture service is already running for this user (its files are in "
          "/run/user/1000/corvane): use that one, or stop it first."}},
        {{"IPC channel Global\\CorvaneIpcSettings cannot be created in /tmp/x: /tmp/x belongs to uid 65534"},
         {"The files the service shares with the desktop program cannot be made in /tmp/x: /tmp/x belongs to uid "
          "65534."}},
        {{"IPC folder /run/corvane cannot be prepared: /run/corvane belongs to uid 1000, not to root (uid 0)"},
         {"The files the service shares with the desktop program cannot be made in /run/corvane: /run/corvane "
          "belongs to uid 1000, not to root (uid 0)."},
         false},
        {{"nf_init failed for driver instance CorvaneSdk1000"},
         {"The proxy did not start; the diagnostic log CorvaneSvc.log, when it is switched on, may say more."}},
        {{"Cannot read the rules file: too large"}, {"Cannot read the rules file: too large"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged.front());
        const std::vector<std::string> told = DescribeStartFailure(c.logged, c.consoleRun);
        EXPECT_EQ(told, c.told);
        for (const std::string& line : told) {
            EXPECT_EQ(line.find("Global\\"), std::string::npos) << line;
            EXPECT_EQ(line.find("CorvaneSdk"), std::string::npos) << line;
            EXPECT_EQ(line.find("nf_init"), std::string::npos) << line;
        }
    }
}

// The real systemd layer against a unit folder in the temporary root, with a
// systemctl that only records what it is asked and whose stop takes effect.
class ServiceHostRootTest : public ServiceHostFixture {
protected:
    test::FakeSystemctl systemctl{root.path()};
    SystemdServiceManager services{{root / "etc/systemd/system", systemctl.program(), 10000, 10000, ""}};

    void SetUp() override { systemctl.StopTakesEffect(); }

    // The parts each host here starts from: `store` for the root's trust, IPC
    // that opens, a start outside systemd and sleeps that only move the
    // clock. A test fills in what else its host needs.
    ServiceHostParts Parts(CertificateStore* store) {
        return {services, drivers, store, engine, notifier, stop, [] { return true; }, [] { return false; },
                "/opt/corvane/CorvaneSvc", clock, [this](uint32_t ms) { clock.Advance(ms); }};
    }
};

// A certificate store in the temporary root as well.
TEST_F(ServiceHostRootTest, InstallAndRemoveInATemporaryRoot) {
    FolderCertificateStore store({root / "usr/local/share/ca-certificates", {}, 5000});
    ASSERT_TRUE(EnsureFolder(root / "usr/local/share/ca-certificates").ok());
    auto ours = ParseCertificate(test::MakeSelfSignedDer(std::string("CORVANE CA for DEBUG ONLY 3"), 1));
    auto theirs = ParseCertificate(test::MakeSelfSignedDer(std::string("Other Root"), 2));
    ASSERT_TRUE(store.Import(ours.value(), "ours").ok());
    ASSERT_TRUE(store.Import(theirs.value(), "theirs").ok());
    ServiceHost host(Parts(&store));

    EXPECT_EQ(host.Main({"/install"}), 0);
    std::string unit = ReadFile(root / "etc/systemd/system/corvane.service");
    EXPECT_NE(unit.find("Description=Corvane Windows Service"), std::string::npos);
    EXPECT_NE(unit.find("Environment=\"CORVANE_MODE=system\""), std::string::npos);
    EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStopPost=-\"/usr/sbin/nft\" \"delete\" \"table\" \"inet\" \"CorvaneSdk7142\"\n"),
              std::string::npos)
        << unit;
    EXPECT_EQ(systemctl.Calls(), "daemon-reload\nenable corvane.service\nstart corvane.service\n");

    systemctl.SetState("active");
    EXPECT_EQ(host.Main({"/remove"}), 0);
    EXPECT_FALSE(std::filesystem::exists(root / "etc/systemd/system/corvane.service"));
    EXPECT_EQ(systemctl.Calls(),
              "daemon-reload\nenable corvane.service\nstart corvane.service\n"
              "is-active corvane.service\nstop --no-block corvane.service\nis-active corvane.service\n"
              "disable corvane.service\ndaemon-reload\nreset-failed corvane.service\n");
    auto left = store.Enumerate();
    ASSERT_TRUE(left.ok());
    ASSERT_EQ(left.value().certificates.size(), 1u);
    EXPECT_EQ(left.value().certificates[0].certificate.commonName, "Other Root");
}

// The machine's stores kept by Debian's own update program and its Java
// hook: what the service's start made trusted, "/remove" takes out of every
// one of them, and the root's key goes with it.
TEST_F(ServiceHostRootTest, RemoveLeavesNothingOfOursTrustedInAnyStore) {
    if (std::string missing = test::DebianTrustTree::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    test::DebianTrustTree tree(root.path());
    auto packaged = ParseCertificate(test::MakeSelfSignedDer(std::string("Packaged Root"), 7));
    tree.AddPackaged(packaged.value().ToPem());
    ASSERT_TRUE(tree.Update());

    FolderCertificateStore store(tree.StoreSettings());
    auto ours = [](long serial) { return ParseCertificate(test::MakeSelfSignedDer(std::string(kRootCertificateName) + " 3", serial)).value(); };
    auto base64Of = [](const Certificate& c) {
        std::string pem = c.ToPem();
        return pem.substr(pem.find('\n') + 1, 64);  // the first line of its body
    };
    // The service's start makes its root trusted; a new root (a renewal)
    // replaces the old one everywhere.
    const Certificate old = ours(1), current = ours(2);
    ASSERT_TRUE(RefreshRootCertificate(store, old.der));
    EXPECT_NE(tree.Bundle().find(base64Of(old)), std::string::npos);
    EXPECT_NE(Lower(tree.JavaKeystore()).find("debian:corvane-root-ca-"), std::string::npos)
        << tree.JavaKeystore();
    ASSERT_TRUE(RefreshRootCertificate(store, current.der));
    EXPECT_EQ(tree.Bundle().find(base64Of(old)), std::string::npos);
    EXPECT_NE(tree.Bundle().find(base64Of(current)), std::string::npos);
    const std::string oldAlias = "debian:corvane-root-ca-" + old.fingerprint.substr(0, 16) + ".pem";
    const std::string currentAlias = "debian:corvane-root-ca-" + current.fingerprint.substr(0, 16) + ".pem";
    EXPECT_EQ(Lower(tree.JavaKeystore()).find(oldAlias), std::string::npos) << tree.JavaKeystore();
    EXPECT_NE(Lower(tree.JavaKeystore()).find(currentAlias), std::string::npos) << tree.JavaKeystore();
    EXPECT_TRUE(tree.Links(true).empty()) << tree.Links(true).front();

    // The root's key pair where the service keeps it.
    const std::string ssl = root / "var/lib/corvane/Cert/SSL";
    ASSERT_TRUE(EnsureFolder(ssl).ok());
    for (const char* name : {"CORVANE CA for DEBUG ONLY 3.key", "CORVANE CA for DEBUG ONLY 3.cer",
                             "CORVANE CA for DEBUG ONLY 3.pem"})
        test::WriteFile(ssl + "/" + name, "x");
    test::WriteFile(ssl + "/settings-of-the-user.xml", "kept");

    ServiceHostParts parts = Parts(&store);
    parts.certificateFolder = ssl;
    ServiceHost host(parts);
    EXPECT_EQ(host.Main({"/install"}), 0);
    systemctl.SetState("active");
    EXPECT_EQ(host.Main({"/remove"}), 0);

    std::vector<std::string> ourLinks;
    for (const auto& link : tree.Links())
        if (Lower(std::filesystem::path(link).filename().string()).find("corvane") != std::string::npos ||
            Lower(link.substr(0, link.find(' '))).find("corvane") != std::string::npos)
            ourLinks.push_back(link);
    EXPECT_TRUE(ourLinks.empty()) << ourLinks.front();
    EXPECT_TRUE(tree.Links(true).empty()) << "dangling: " << tree.Links(true).front();
    EXPECT_EQ(tree.Bundle().find(base64Of(current)), std::string::npos);
    EXPECT_EQ(Lower(tree.JavaKeystore()).find("corvane"), std::string::npos) << tree.JavaKeystore();
    for (const auto& entry : std::filesystem::directory_iterator(tree.localFolder()))
        ADD_FAILURE() << "left in the local CA folder: " << entry.path();
    // Only ours went: the machine's own trust stays as it was.
    EXPECT_NE(tree.Bundle().find(base64Of(packaged.value())), std::string::npos);
    EXPECT_NE(Lower(tree.JavaKeystore()).find("debian:packaged_root.pem"), std::string::npos)
        << tree.JavaKeystore();
    EXPECT_NE(ReadFile(tree.linkFolder() + "/Packaged_Root.pem"), "");
    EXPECT_FALSE(std::filesystem::exists(ssl + "/CORVANE CA for DEBUG ONLY 3.key"));
    EXPECT_FALSE(std::filesystem::exists(ssl + "/CORVANE CA for DEBUG ONLY 3.cer"));
    EXPECT_FALSE(std::filesystem::exists(ssl + "/CORVANE CA for DEBUG ONLY 3.pem"));
    EXPECT_EQ(ReadFile(ssl + "/settings-of-the-user.xml"), "kept");
}

// An install whose service does not start (its port taken): what its start
// made trusted in the machine's stores, the root's key, the unit and the
// group the install made all go, and systemctl's words are in the reason.
TEST_F(ServiceHostRootTest, AnInstallWhoseServiceDoesNotStartLeavesNothingBehind) {
    if (std::string missing = test::DebianTrustTree::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    test::DebianTrustTree tree(root.path());
    auto packaged = ParseCertificate(test::MakeSelfSignedDer(std::string("Packaged Root"), 7));
    tree.AddPackaged(packaged.value().ToPem());
    ASSERT_TRUE(tree.Update());
    FolderCertificateStore store(tree.StoreSettings());
    const Certificate ours =
        ParseCertificate(test::MakeSelfSignedDer(std::string(kRootCertificateName) + " 3", 1)).value();
    const std::string ssl = root / "var/lib/corvane/Cert/SSL";
    const std::string startLog = root / "logs/service-start.log";

    systemctl.FailCommand("start",
                          "Job for corvane.service failed because the control process exited with error code.\n");
    ServiceHostParts parts = Parts(&store);
    parts.console = [&](const std::string& text) { said.push_back(text); };
    parts.certificateFolder = ssl;
    parts.installLog = root / "logs/install.log";
    parts.groups = &groups;
    parts.serviceStartLog = startLog;
    ServiceHost host(parts);
    // What the service's start does before its listener fails: its root made
    // trusted, its key pair written, and its reason kept. The stand-in
    // systemctl cannot run it, so the test does it at the start.
    ASSERT_TRUE(RefreshRootCertificate(store, ours.der));
    ASSERT_TRUE(EnsureFolder(ssl).ok());
    for (const char* name : {"CORVANE CA for DEBUG ONLY 3.key", "CORVANE CA for DEBUG ONLY 3.cer",
                             "CORVANE CA for DEBUG ONLY 3.pem"})
        test::WriteFile(ssl + "/" + name, "x");
    // "systemctl start" runs the service, which keeps its reason where the
    // install reads it; the one left from an earlier start is no reason of this one.
    ASSERT_TRUE(EnsureFolder(root / "logs").ok());
    test::WriteFile(startLog, "an earlier start's reason\n");
    const std::string words = root / "service-words";
    test::WriteFile(words, "Capture kit: cannot listen on 127.0.0.1:8866: Address already in use\n");
    std::string script = ReadFile(systemctl.program());
    script.insert(script.find('\n') + 1, "[ \"$1\" = start ] && cp '" + words + "' '" + startLog + "'\n");
    test::WriteFile(systemctl.program(), script);

    EXPECT_EQ(host.Main({"/install"}), 1);
    ASSERT_EQ(said.size(), 1u);
    const std::string& reason = said[0];
    EXPECT_NE(reason.find("Cannot start service Corvane. systemctl start exited with 1: Job for corvane.service failed "
                          "because the control process exited with error code."),
              std::string::npos)
        << reason;
    EXPECT_NE(reason.find("The service said why it did not start: Capture kit: cannot listen on 127.0.0.1:8866: "
                          "Address already in use"),
              std::string::npos)
        << reason;
    EXPECT_EQ(reason.find("Not all of"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("an earlier start"), std::string::npos) << reason;

    EXPECT_FALSE(std::filesystem::exists(root / "etc/systemd/system/corvane.service"));
    EXPECT_NE(systemctl.Calls().find("disable corvane.service\n"), std::string::npos) << systemctl.Calls();
    EXPECT_FALSE(groups.present);
    for (const auto& link : tree.Links()) {
        // "name -> target": neither the link's name nor its target's file is ours.
        const std::string name = link.substr(0, link.find(' '));
        const std::string target = std::filesystem::path(link.substr(link.find("-> ") + 3)).filename().string();
        EXPECT_EQ(Lower(name + " " + target).find("corvane"), std::string::npos) << "still linked: " << link;
    }
    EXPECT_TRUE(tree.Links(true).empty()) << "dangling: " << tree.Links(true).front();
    const std::string pem = ours.ToPem();
    EXPECT_EQ(tree.Bundle().find(pem.substr(pem.find('\n') + 1, 64)), std::string::npos);
    EXPECT_EQ(Lower(tree.JavaKeystore()).find("corvane"), std::string::npos) << tree.JavaKeystore();
    for (const auto& entry : std::filesystem::directory_iterator(tree.localFolder()))
        ADD_FAILURE() << "left in the local CA folder: " << entry.path();
    for (const auto& entry : std::filesystem::directory_iterator(ssl)) ADD_FAILURE() << "left: " << entry.path();
    // The machine's own trust stays.
    EXPECT_NE(Lower(tree.JavaKeystore()).find("debian:packaged_root.pem"), std::string::npos) << tree.JavaKeystore();
}

// What "/remove" leaves in the folders the service shared with its group
// (the rules, the IPC objects) is root's group's alone afterwards, whatever
// group it had: a group deleted after the removal leaves its number free,
// and a group made later with that number would read the rules. A link is
// changed itself, never what it points to.
TEST_F(ServiceHostRootTest, RemoveLeavesWhatItKeepsToRootsGroupOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: it gives files to other groups";
    const std::string data = root / "var/lib/corvane", ipc = root / "run/corvane", outside = root / "outside.xml";
    ASSERT_TRUE(EnsureFolder(data + "/Cert/SSL").ok());
    ASSERT_TRUE(EnsureFolder(ipc).ok());
    test::WriteFile(data + "/settings.xml", "rules");
    test::WriteFile(data + "/Cert/SSL/CORVANE CA for DEBUG ONLY 3.cer", "x");
    test::WriteFile(ipc + "/CorvaneIpcSettings", "");
    test::WriteFile(outside, "not ours");
    std::filesystem::create_symlink(outside, data + "/link.xml");
    // 4242 stands for the number of a group already deleted; 65534 for one
    // still there.
    const std::vector<std::pair<std::string, gid_t>> shared = {
        {data, 4242}, {data + "/settings.xml", 4242}, {data + "/Cert", 65534},
        {data + "/Cert/SSL/CORVANE CA for DEBUG ONLY 3.cer", 65534}, {ipc, 65534}, {ipc + "/CorvaneIpcSettings", 4242}};
    for (const auto& [path, gid] : shared) ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), gid), 0) << path;
    ASSERT_EQ(::chown(outside.c_str(), static_cast<uid_t>(-1), 4242), 0);

    ServiceHostParts parts = Parts(nullptr);
    parts.groupFolders = {data, ipc, root / "logs-never-made"};
    ServiceHost host(parts);
    EXPECT_EQ(host.Main({"/remove"}), 0);

    for (const auto& [path, gid] : shared) {
        struct stat st{};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_gid, 0u) << path << " still has the group " << st.st_gid;
    }
    struct stat link{}, target{};
    ASSERT_EQ(::lstat((data + "/link.xml").c_str(), &link), 0);
    EXPECT_EQ(link.st_gid, 0u);
    ASSERT_EQ(::stat(outside.c_str(), &target), 0);
    EXPECT_EQ(target.st_gid, 4242u) << "the link was followed out of the folder";
    EXPECT_EQ(ReadFile(data + "/settings.xml"), "rules") << "the rules stay for the next install";
}

// "/remove" while a package manager holds dpkg's lock: the Java keystore's
// hook cannot run its update, so that store still trusts our root. The
// removal says so and what finishes it, and that does finish it.
TEST_F(ServiceHostRootTest, RemoveWhileDpkgIsBusySaysWhichStoreStillTrustsTheRoot) {
    if (std::string missing = test::DebianTrustTree::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    test::DebianTrustTree tree(root.path());
    ASSERT_TRUE(tree.Update());
    FolderCertificateStore store(tree.StoreSettings());
    const Certificate ours =
        ParseCertificate(test::MakeSelfSignedDer(std::string(kRootCertificateName) + " 3", 1)).value();
    ASSERT_TRUE(RefreshRootCertificate(store, ours.der));
    ASSERT_NE(Lower(tree.JavaKeystore()).find("debian:corvane-root-ca-"), std::string::npos) << tree.JavaKeystore();

    ServiceHostParts parts = Parts(&store);
    parts.console = [&](const std::string& text) { said.push_back(text); };
    ServiceHost host(parts);
    EXPECT_EQ(host.Main({"/install"}), 0);
    systemctl.SetState("active");

    tree.SetDpkgBusy(true);
    EXPECT_EQ(host.Main({"/remove"}), 1);
    EXPECT_FALSE(std::filesystem::exists(root / "etc/systemd/system/corvane.service"));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("not every store took that: " + tree.updateProgram() +
                           " did not update every store: E: " + root / "etc/ca-certificates/update.d/jks-keystore" +
                           " exited with code 2. (dpkg: error: dpkg frontend lock was locked by another process with "
                           "pid 4242)"),
              std::string::npos)
        << said[0];
    EXPECT_NE(said[0].find("run \"sudo update-ca-certificates\" once the package manager (apt, dpkg) is done."),
              std::string::npos)
        << said[0];
    // The bundle and the links went at once; the keystore waits.
    EXPECT_EQ(Lower(tree.Bundle()).find("corvane"), std::string::npos);
    EXPECT_NE(Lower(tree.JavaKeystore()).find("debian:corvane-root-ca-"), std::string::npos) << tree.JavaKeystore();

    // What it says to run, once dpkg is free, takes our root out of that store too.
    tree.SetDpkgBusy(false);
    ASSERT_TRUE(tree.Update());
    EXPECT_EQ(Lower(tree.JavaKeystore()).find("corvane"), std::string::npos) << tree.JavaKeystore();
}

}  // namespace
}  // namespace corvane
