#include "platform/service/SystemdServiceManager.h"

#include <gtest/gtest.h>

#include "FakeSystemctl.h"
#include "platform/base/Folders.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::FakeSystemctl;
using test::ReadFile;
using test::TempDir;

ServiceDefinition Corvane(const std::string& exe = "/opt/corvane/CorvaneSvc") {
    return {"Corvane", "Corvane Windows Service", exe, {"CORVANE_MODE=system"}, 180000, 30000, {}};
}

class SystemdServiceManagerTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeSystemctl systemctl{dir.path()};
    SystemdServiceManager manager{{dir / "units", systemctl.program(), 10000, 10000, ""}};
};

TEST_F(SystemdServiceManagerTest, CreateWritesTheUnitAndReloads) {
    ASSERT_TRUE(manager.Create(Corvane()).ok());
    std::string unit = ReadFile(dir / "units/corvane.service");
    EXPECT_NE(unit.find("Description=Corvane Windows Service\n"), std::string::npos);
    EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
    EXPECT_NE(unit.find("ExecStart=\"/opt/corvane/CorvaneSvc\"\n"), std::string::npos);
    EXPECT_NE(unit.find("Environment=\"CORVANE_MODE=system\"\n"), std::string::npos);
    EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos);
    EXPECT_EQ(systemctl.Calls(), "daemon-reload\n");
    EXPECT_TRUE(manager.Exists("Corvane"));

    auto again = manager.Create(Corvane());
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().find("already exists"), std::string::npos);
}

TEST_F(SystemdServiceManagerTest, AMachineThatSystemdDoesNotRunGetsNoUnitAndIsToldWhy) {
    SystemdServiceManager withoutSystemd({dir / "units", systemctl.program(), 10000, 10000, dir / "run/systemd/system"});
    auto created = withoutSystemd.Create(Corvane());
    ASSERT_FALSE(created.ok());
    EXPECT_NE(created.error().find("systemd does not run this machine (no " + dir / "run/systemd/system" + ")"),
              std::string::npos)
        << created.error();
    EXPECT_FALSE(withoutSystemd.Exists("Corvane"));
    EXPECT_EQ(systemctl.Calls(), "");
    ASSERT_TRUE(EnsureFolder(dir / "run/systemd/system").ok());
    EXPECT_TRUE(withoutSystemd.Create(Corvane()).ok());
}

TEST_F(SystemdServiceManagerTest, FailedReloadLeavesNoUnitBehind) {
    systemctl.FailCommand("daemon-reload");
    EXPECT_FALSE(manager.Create(Corvane()).ok());
    EXPECT_FALSE(manager.Exists("Corvane"));
}

TEST_F(SystemdServiceManagerTest, CommandsUseFixedArgumentVectors) {
    ASSERT_TRUE(manager.Enable("Corvane").ok());
    ASSERT_TRUE(manager.Start("Corvane").ok());
    systemctl.SetState("active");
    auto stop = manager.RequestStop("Corvane");
    ASSERT_TRUE(stop.ok());
    EXPECT_EQ(stop.value(), StopRequest::Sent);
    EXPECT_EQ(systemctl.Calls(),
              "enable corvane.service\nstart corvane.service\nis-active corvane.service\n"
              "stop --no-block corvane.service\n");
    EXPECT_FALSE(manager.Start("corvane; reboot").ok());  // never reaches systemctl
    systemctl.FailCommand("start");
    EXPECT_FALSE(manager.Start("Corvane").ok());
}

TEST_F(SystemdServiceManagerTest, AFailedCommandKeepsSystemctlsOwnWords) {
    systemctl.FailCommand("start",
                          "Job for corvane.service failed because the control process exited with error code.\n"
                          "See \"systemctl status corvane.service\" and \"journalctl -xeu corvane.service\" for details.\n");
    auto started = manager.Start("Corvane");
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(),
              "systemctl start exited with 1: Job for corvane.service failed because the control process exited "
              "with error code. See \"systemctl status corvane.service\" and \"journalctl -xeu corvane.service\" "
              "for details.");
    // Words without end are cut, control characters never pass into the reason.
    systemctl.FailCommand("enable", std::string(5000, 'x') + "\x1b[31m");
    auto enabled = manager.Enable("Corvane");
    ASSERT_FALSE(enabled.ok());
    EXPECT_LT(enabled.error().size(), 1100u);
    EXPECT_EQ(enabled.error().find('\x1b'), std::string::npos);
    // Silence keeps the exit code alone.
    systemctl.FailCommand("disable");
    auto deleted = manager.Delete("Corvane");
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error(), "systemctl disable exited with 1");
}

TEST_F(SystemdServiceManagerTest, StateTable) {
    struct Case {
        const char* answer;
        std::optional<ServiceState> state;
    } cases[] = {
        {"active", ServiceState::Running},       {"activating", ServiceState::StartPending},
        {"deactivating", ServiceState::StopPending}, {"inactive", ServiceState::Stopped},
        {"failed", ServiceState::Stopped},       {"gibberish", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        systemctl.SetState(c.answer);
        auto state = manager.QueryState("Corvane");
        ASSERT_EQ(state.ok(), c.state.has_value());
        if (c.state) {
            EXPECT_EQ(state.value(), *c.state);
        }
    }
}

TEST_F(SystemdServiceManagerTest, StopOfAStoppedServiceIsNotSent) {
    systemctl.SetState("inactive");
    auto stop = manager.RequestStop("Corvane");
    ASSERT_TRUE(stop.ok());
    EXPECT_EQ(stop.value(), StopRequest::NotActive);
    EXPECT_EQ(systemctl.Calls(), "is-active corvane.service\n");
}

TEST_F(SystemdServiceManagerTest, DeleteDisablesUnlinksAndReloads) {
    ASSERT_TRUE(manager.Create(Corvane()).ok());
    ASSERT_TRUE(manager.Delete("Corvane").ok());
    EXPECT_FALSE(manager.Exists("Corvane"));
    EXPECT_EQ(systemctl.Calls(),
              "daemon-reload\ndisable corvane.service\ndaemon-reload\nreset-failed corvane.service\n");
    // A unit with no failure to forget is deleted all the same.
    systemctl.FailCommand("reset-failed", "Failed to reset failed state of unit corvane.service: Unit not loaded.");
    ASSERT_TRUE(manager.Create(Corvane()).ok());
    EXPECT_TRUE(manager.Delete("Corvane").ok());
    EXPECT_FALSE(manager.Exists("Corvane"));
}

TEST(RenderUnitFileTest, PathsThatNeedQuotingAndPathsThatCannotGoIn) {
    auto odd = RenderUnitFile(Corvane("/opt/my \"odd\" 100% $HOME\\dir/CorvaneSvc"));
    ASSERT_TRUE(odd.ok());
    EXPECT_NE(odd.value().find("ExecStart=\"/opt/my \\\"odd\\\" 100%% $$HOME\\\\dir/CorvaneSvc\"\n"),
              std::string::npos);
    EXPECT_FALSE(RenderUnitFile(Corvane("relative/CorvaneSvc")).ok());
    EXPECT_FALSE(RenderUnitFile(Corvane("/opt/x\nExecStartPre=/bin/evil")).ok());
    auto badEnv = Corvane();
    badEnv.environment = {"A=1\nB=2"};
    EXPECT_FALSE(RenderUnitFile(badEnv).ok());
}

TEST(RenderUnitFileTest, AfterStopCommandsRunEvenAfterACrashAndMayFail) {
    auto d = Corvane();
    d.afterStopCommands = {{"/usr/sbin/nft", "delete", "table", "inet", "CorvaneSdk1000"}};
    auto unit = RenderUnitFile(d);
    ASSERT_TRUE(unit.ok());
    EXPECT_NE(unit.value().find("ExecStopPost=-\"/usr/sbin/nft\" \"delete\" \"table\" \"inet\" \"CorvaneSdk1000\"\n"),
              std::string::npos)
        << unit.value();
    // No command may smuggle in another unit line or run through a relative path.
    for (std::vector<std::string> bad : {std::vector<std::string>{"nft", "x"},
                                         std::vector<std::string>{"/usr/sbin/nft", "x\nExecStartPre=/bin/evil"},
                                         std::vector<std::string>{}}) {
        d.afterStopCommands = {bad};
        EXPECT_FALSE(RenderUnitFile(d).ok());
    }
}

TEST(RenderUnitFileTest, AServiceThatFailsIsStartedAgainAfterItsStopCommands) {
    auto d = Corvane();
    d.afterStopCommands = {{"/usr/sbin/nft", "delete", "table", "inet", "CorvaneSdk1000"}};
    auto plain = RenderUnitFile(d);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value().find("Restart"), std::string::npos);
    d.restartOnFailure = true;
    auto unit = RenderUnitFile(d);
    ASSERT_TRUE(unit.ok());
    const std::string& text = unit.value();
    const size_t service = text.find("[Service]\n");
    const size_t restart = text.find("Restart=on-failure\n");
    ASSERT_NE(restart, std::string::npos) << text;
    EXPECT_GT(restart, service);
    EXPECT_NE(text.find("RestartSec=5\n", service), std::string::npos) << text;
    // The give-up limit belongs to the unit section, where systemd reads it.
    EXPECT_LT(text.find("StartLimitIntervalSec=120\n"), service) << text;
    EXPECT_LT(text.find("StartLimitBurst=5\n"), service) << text;
    EXPECT_NE(text.find("ExecStopPost=-\"/usr/sbin/nft\" \"delete\" \"table\" \"inet\" \"CorvaneSdk1000\"\n"),
              std::string::npos);
}

TEST(SystemdSettingsTest, EnvironmentOverrides) {
    test::ScopedEnv units("CORVANE_SYSTEMD_UNIT_DIR", std::nullopt);
    test::ScopedEnv ctl("CORVANE_SYSTEMCTL", std::nullopt);
    EXPECT_EQ(SystemdSettingsFromEnvironment().unitFolder, "/etc/systemd/system");
    EXPECT_EQ(SystemdSettingsFromEnvironment().bootedMarker, "/run/systemd/system");
    test::ScopedEnv units2("CORVANE_SYSTEMD_UNIT_DIR", "/tmp/u");
    test::ScopedEnv ctl2("CORVANE_SYSTEMCTL", "/tmp/fake");
    EXPECT_EQ(SystemdSettingsFromEnvironment().unitFolder, "/tmp/u");
    EXPECT_EQ(SystemdSettingsFromEnvironment().systemctl, "/tmp/fake");
    EXPECT_EQ(SystemdSettingsFromEnvironment().bootedMarker, "");  // a stand-in runs the units
    EXPECT_EQ(UnitNameFor("Corvane"), "corvane.service");
}

}  // namespace
}  // namespace corvane
