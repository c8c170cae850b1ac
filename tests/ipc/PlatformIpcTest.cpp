#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "IpcTestSupport.h"
#include "ipc/IpcController.h"
#include "platform/base/UniqueFd.h"
#include "platform/ipc/CaptureGate.h"
#include "platform/ipc/IpcEvent.h"
#include "platform/ipc/ReadyMarker.h"
#include "platform/ipc/SharedMemory.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

class PlatformIpcTest : public ::testing::Test, public test::IpcFolderFixture {
protected:
    void SetUp() override { ASSERT_TRUE(place.Prepare().ok()); }
};

mode_t ModeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(PlatformIpcTest, ObjectNamesBecomeFilesWithoutTheGlobalPrefix) {
    EXPECT_EQ(place.PathOf("Global\\CorvaneIpcSettings_mem"), place.folder() + "/CorvaneIpcSettings_mem");
    EXPECT_EQ(place.PathOf("Plain"), place.folder() + "/Plain");
    for (const char* bad : {"", "Global\\", "a/b", "..", "Global\\x\\y"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(place.PathOf(bad), "");
    }
}

TEST_F(PlatformIpcTest, ClientLooksInTheOverrideFolderFirst) {
    EXPECT_EQ(IpcPlace::ForClient().folder(), place.folder());
    test::ScopedEnv noOverride("CORVANE_IPC_DIR", std::nullopt);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    // No live service in the system folder: the user's runtime folder.
    if (!ReadyMarker::IsLive(IpcPlace::ForMode(RunMode::System), "Global\\CorvaneIpcSettings_sig")) {
        EXPECT_EQ(IpcPlace::ForClient().folder(), dir / "corvane");
    }
}

// A program that finds the installed service works with the system mode's
// files; one that finds the user's own service with the user's.
TEST_F(PlatformIpcTest, TheClientsPlaceSaysWhichServiceItFound) {
    test::ScopedEnv noOverride("CORVANE_IPC_DIR", std::nullopt);
    test::ScopedEnv mode("CORVANE_MODE", std::nullopt);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "user-run");
    test::ScopedEnv system("CORVANE_SYSTEM_ROOT", dir / "machine");
    EXPECT_EQ(IpcPlace::ForMode(RunMode::System).folder(), dir / "machine/run/corvane");
    EXPECT_EQ(DataFolder(RunMode::System), dir / "machine/var/lib/corvane");
    EXPECT_EQ(IpcPlace::ForClient().folder(), dir / "user-run/corvane");
    EXPECT_EQ(IpcPlace::ForClient().mode(), RunMode::Embedded);
    {
        const IpcPlace installed = IpcPlace::ForMode(RunMode::System);
        ASSERT_TRUE(installed.Prepare().ok());
        auto marker = ReadyMarker::Create(installed, "Global\\CorvaneIpcSettings_sig");
        ASSERT_TRUE(marker.ok());
        EXPECT_EQ(IpcPlace::ForClient().folder(), installed.folder());
        EXPECT_EQ(IpcPlace::ForClient().mode(), RunMode::System);
    }
    // Gone with its service.
    EXPECT_EQ(IpcPlace::ForClient().mode(), RunMode::Embedded);
    test::ScopedEnv override("CORVANE_IPC_DIR", dir / "any");
    test::ScopedEnv systemMode("CORVANE_MODE", std::string("system"));
    EXPECT_EQ(IpcPlace::ForClient().mode(), RunMode::System);
}

TEST(ServiceRunModeTest, FollowsTheProcessUntilTheServiceIsFound) {
    test::ScopedEnv mode("CORVANE_MODE", std::string("system"));
    EXPECT_EQ(ServiceRunMode(), RunMode::System);
    SetServiceRunMode(RunMode::Embedded);
    EXPECT_EQ(ServiceRunMode(), RunMode::Embedded);
    SetServiceRunMode(RunMode::System);
    test::ScopedEnv embedded("CORVANE_MODE", std::nullopt);
    EXPECT_EQ(ServiceRunMode(), RunMode::System);
    SetServiceRunMode(std::nullopt);
    EXPECT_EQ(ServiceRunMode(), RunMode::Embedded);
}

TEST_F(PlatformIpcTest, AccessFollowsTheRunMode) {
    auto mem = SharedMemory::Create(place, "Global\\Obj_mem", 48);
    ASSERT_TRUE(mem.ok());
    EXPECT_EQ(ModeOf(place.folder()), 0700u);
    EXPECT_EQ(ModeOf(place.PathOf("Obj_mem")), 0600u);

    // The system mode shares with a group; the mode bits hold even where the
    // group does not exist yet.
    IpcPlace system(dir / "system", IpcAccessFor(RunMode::System));
    EXPECT_EQ(system.access().group, "corvane");
    ASSERT_TRUE(system.Prepare().ok());
    auto gate = CaptureGate::Create(system);
    ASSERT_TRUE(gate.ok());
    EXPECT_EQ(ModeOf(system.folder()), 0750u);
    EXPECT_EQ(ModeOf(system.PathOf(kCaptureGateName)), 0660u);
}

TEST_F(PlatformIpcTest, SharedMemoryIsSharedAndOpenNeedsTheWholeObject) {
    EXPECT_FALSE(SharedMemory::Open(place, "Seg", 64).ok());
    auto a = SharedMemory::Create(place, "Seg", 64);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value().data()[63], 0);
    a.value().data()[10] = 0x42;
    auto b = SharedMemory::Open(place, "Seg", 64);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.value().data()[10], 0x42);
    // A short object would fault when touched past its end.
    EXPECT_FALSE(SharedMemory::Open(place, "Seg", 4096 * 2).ok());
    // A symlink planted under an object name is not followed.
    ASSERT_EQ(symlink("/etc/passwd", place.PathOf("Evil").c_str()), 0);
    EXPECT_FALSE(SharedMemory::Create(place, "Evil", 64).ok());
}

TEST_F(PlatformIpcTest, NamedEventWakesAWaiterInAnotherProcess) {
    auto ev = NamedEvent::Create(place, "Ev", EventReset::Auto);
    ASSERT_TRUE(ev.ok());
    auto ack = NamedEvent::Create(place, "Ack", EventReset::Auto);
    ASSERT_TRUE(ack.ok());
    pid_t child = test::ForkChild([&] {
        auto mine = NamedEvent::Open(place, "Ev", EventReset::Auto);
        auto back = NamedEvent::Open(place, "Ack", EventReset::Auto);
        if (!mine || !back) return 2;
        back.value().Set();
        if (WaitForAnyEvent({mine.value().ref()}, 10000) != 0) return 3;
        // Auto-reset: the wait consumed the signal.
        return mine.value().IsSignalled() ? 4 : 0;
    });
    ASSERT_EQ(WaitForAnyEvent({ack.value().ref()}, 10000), 0);
    ev.value().Set();
    EXPECT_EQ(test::WaitChild(child), 0);
}

TEST_F(PlatformIpcTest, WaitsEndOnTimeOutOnAnyEventAndOnALocalStop) {
    auto manual = NamedEvent::Create(place, "Manual", EventReset::Manual);
    auto autoEv = NamedEvent::Create(place, "Auto", EventReset::Auto);
    ASSERT_TRUE(manual.ok() && autoEv.ok());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForAnyEvent({autoEv.value().ref(), manual.value().ref()}, 30), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    manual.value().Set();
    EXPECT_EQ(WaitForAnyEvent({autoEv.value().ref(), manual.value().ref()}, 1000), 1);
    EXPECT_TRUE(manual.value().IsSignalled());  // manual-reset stays set
    manual.value().Reset();

    // The stop comes once the waiter is asleep in the kernel, so it is the
    // wake that ends the wait, not the look before it.
    LocalEvent stop;
    std::atomic<int> result{-2};
    std::atomic<pid_t> waiterTid{0};
    std::thread waiter([&] {
        waiterTid = gettid();
        result = WaitForAnyEvent({autoEv.value().ref(), {}, stop.ref()}, -1);
    });
    EXPECT_TRUE(test::WaitUntil(
        [&] { return waiterTid != 0 && test::ThreadIsInSyscall(waiterTid, {SYS_futex_waitv, SYS_futex}); }, 60s));
    stop.Set();
    waiter.join();
    EXPECT_EQ(result.load(), 2);
}

TEST_F(PlatformIpcTest, GateIsHeldByItsOwnerAndFreedWhenTheOwnerDies) {
    auto gate = CaptureGate::Create(place);
    ASSERT_TRUE(gate.ok());
    EXPECT_EQ(gate.value().Test(), GateState::Free);
    EXPECT_FALSE(CaptureGate::Open(IpcPlace(dir / "nowhere", place.access())).ok());

    auto ready = NamedEvent::Create(place, "OwnerReady", EventReset::Auto);
    ASSERT_TRUE(ready.ok());
    pid_t owner = test::ForkChild([&] {
        auto mine = CaptureGate::Open(place);
        if (!mine || !mine.value().Acquire(500)) return 2;
        auto r = NamedEvent::Open(place, "OwnerReady", EventReset::Auto);
        if (!r) return 3;
        r.value().Set();
        pause();
        return 0;
    });
    ASSERT_EQ(WaitForAnyEvent({ready.value().ref()}, 10000), 0);
    EXPECT_EQ(gate.value().Test(), GateState::HeldByOther);
    // A test leaves the gate to its owner.
    EXPECT_EQ(gate.value().Test(), GateState::HeldByOther);
    EXPECT_FALSE(gate.value().Acquire(20));

    kill(owner, SIGKILL);
    EXPECT_EQ(test::WaitChild(owner), -1);
    EXPECT_EQ(gate.value().Test(), GateState::Free);
    ASSERT_TRUE(gate.value().Acquire(500));
    EXPECT_TRUE(gate.value().IsOwned());
    gate.value().Release();
    EXPECT_EQ(gate.value().Test(), GateState::Free);
}

// The step an owner takes before the gate shows as held: by then no other
// owner can take it, and the service's test still reads it free; it runs
// once, and not at all for a gate another owner holds.
TEST_F(PlatformIpcTest, AnOwnersStepBeforeTheGateShowsHeldRunsWhileNobodyElseCanTakeIt) {
    auto service = CaptureGate::Create(place);
    auto mine = CaptureGate::Open(place);
    auto other = CaptureGate::Open(place);
    ASSERT_TRUE(service.ok() && mine.ok() && other.ok());
    int steps = 0;
    GateState seenByService = GateState::Error;
    bool otherTook = true;
    ASSERT_TRUE(mine.value().Acquire(500, [&] {
        ++steps;
        seenByService = service.value().Test();
        otherTook = other.value().Acquire(20);
    }));
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(seenByService, GateState::Free);
    EXPECT_FALSE(otherTook) << "another owner took the gate during the step";
    EXPECT_EQ(service.value().Test(), GateState::HeldByOther);

    EXPECT_FALSE(other.value().Acquire(20, [&] { ++steps; }));
    EXPECT_EQ(steps, 1) << "the step ran for a gate held by another owner";
    mine.value().Release();
    EXPECT_EQ(service.value().Test(), GateState::Free);
}

TEST_F(PlatformIpcTest, ReadyMarkerIsLiveOnlyWhileItsCreatorHoldsIt) {
    EXPECT_FALSE(ReadyMarker::IsLive(place, "Chan_sig"));
    {
        auto marker = ReadyMarker::Create(place, "Chan_sig");
        ASSERT_TRUE(marker.ok());
        EXPECT_TRUE(ReadyMarker::IsLive(place, "Chan_sig"));
    }
    EXPECT_FALSE(ReadyMarker::IsLive(place, "Chan_sig"));

    auto ready = NamedEvent::Create(place, "MarkerReady", EventReset::Auto);
    ASSERT_TRUE(ready.ok());
    pid_t creator = test::ForkChild([&] {
        auto marker = ReadyMarker::Create(place, "Chan_sig");
        auto r = NamedEvent::Open(place, "MarkerReady", EventReset::Auto);
        if (!marker || !r) return 2;
        r.value().Set();
        pause();
        return 0;
    });
    ASSERT_EQ(WaitForAnyEvent({ready.value().ref()}, 10000), 0);
    EXPECT_TRUE(ReadyMarker::IsLive(place, "Chan_sig"));
    kill(creator, SIGKILL);
    test::WaitChild(creator);
    // The file stays behind; the crashed creator's lock does not.
    EXPECT_FALSE(ReadyMarker::IsLive(place, "Chan_sig"));
}

// Openers poll the marker while the service makes it, and several openers
// poll at once: a test must neither read another test as a holder nor make
// the creator's hold fail.
TEST_F(PlatformIpcTest, ReadyMarkerTestsRunningBesideItsCreationDisturbNothing) {
    ASSERT_TRUE(ReadyMarker::Create(place, "Chan_sig").ok());  // the file stays, nobody holds it
    std::atomic<bool> stop{false};
    std::atomic<int> live{0};
    std::atomic<int> looks{0};
    std::vector<std::thread> testers;
    for (int t = 0; t < 4; ++t)
        testers.emplace_back([&] {
            while (!stop.load()) {
                if (ReadyMarker::IsLive(place, "Chan_sig")) ++live;
                ++looks;
            }
        });
    // Enough tests overlapping one another that a test mistaken for the
    // creator would have been seen.
    EXPECT_TRUE(test::WaitUntil([&] { return looks.load() >= 4000; }, 60s));
    EXPECT_EQ(live.exchange(0), 0) << "a test read another test as the creator";

    int refused = 0;
    for (int i = 0; i < 3000; ++i)
        if (!ReadyMarker::Create(place, "Chan_sig").ok()) ++refused;
    stop.store(true);
    for (std::thread& t : testers) t.join();
    EXPECT_EQ(refused, 0) << "a creation refused because a test held the marker";
}

// The service tests the gate for every message it sends, from many threads:
// the tests must neither keep the desktop program from taking the gate nor
// miss the moment it takes or lets go of it.
TEST_F(PlatformIpcTest, GateTestsRunningBesideItsOwnerDisturbNothing) {
    auto service = CaptureGate::Create(place);
    auto desktop = CaptureGate::Open(place);
    ASSERT_TRUE(service.ok() && desktop.ok());
    std::atomic<bool> stop{false};
    std::vector<std::thread> testers;
    for (int t = 0; t < 4; ++t)
        testers.emplace_back([&] {
            while (!stop.load()) (void)service.value().Test();
        });
    int refused = 0, missed = 0;
    for (int i = 0; i < 2000; ++i) {
        if (!desktop.value().Acquire(0)) {
            ++refused;
            continue;
        }
        if (service.value().Test() != GateState::HeldByOther) ++missed;
        desktop.value().Release();
        if (service.value().Test() != GateState::Free) ++missed;
    }
    stop.store(true);
    for (std::thread& t : testers) t.join();
    EXPECT_EQ(refused, 0) << "the desktop program could not take a free gate while the service tested it";
    EXPECT_EQ(missed, 0) << "a test right after a take or a release saw the other state";
}

// What goes through the folder is the user's decrypted traffic: a folder or
// an object someone else could reach is refused, and says whose it is.
class IpcOwnershipTest : public ::testing::Test {
protected:
    static constexpr uid_t kOther = 65534;
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    }
    test::TempDir dir;
    IpcAccess embedded = IpcAccessFor(RunMode::Embedded);
};

TEST_F(IpcOwnershipTest, AFolderOthersCanReachIsRefusedOnBothSides) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;
        const char* told;
    };
    const std::vector<Case> cases = {
        {"another user's",
         [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), kOther, kOther) == 0; },
         "uid 65534"},
        {"another user's, open to all",
         [](const std::string& p) {
             return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0777) == 0 && chown(p.c_str(), kOther, kOther) == 0;
         },
         "uid 65534"},
        {"ours, open to all", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0777) == 0; },
         "open to other users"},
        {"ours, group may write",
         [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0770) == 0; },
         "open to other users"},
        {"a link to a folder of ours",
         [](const std::string& p) {
             return mkdir((p + "-real").c_str(), 0700) == 0 && symlink((p + "-real").c_str(), p.c_str()) == 0;
         },
         "symbolic link"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / ("ipc" + std::to_string(n++));
        ASSERT_TRUE(c.make(folder));
        IpcPlace place(folder, embedded);
        Status prepared = place.Prepare();
        ASSERT_FALSE(prepared.ok());
        EXPECT_NE(prepared.error().find(folder), std::string::npos) << prepared.error();
        EXPECT_NE(prepared.error().find(c.told), std::string::npos) << prepared.error();
        EXPECT_FALSE(place.Check().ok());
        IPCControllerServer server;
        EXPECT_FALSE(server.Create(place));
        IPCControllerClient client;
        EXPECT_FALSE(client.Connect(place));
        // Nothing was put in it.
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::is_empty(folder, ec)) << ec.message();
    }
}

TEST_F(IpcOwnershipTest, AnObjectOfAnotherUserIsRefusedAndOursIsTakenOver) {
    IpcPlace place(dir / "ipc", embedded);
    ASSERT_TRUE(place.Prepare().ok());
    auto plant = [&](const std::string& name, uid_t owner, mode_t mode) {
        const std::string path = place.PathOf(name);
        UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, mode));
        ASSERT_TRUE(fd.valid()) << path;
        ASSERT_EQ(fchown(fd.get(), owner, owner), 0);
        ASSERT_EQ(fchmod(fd.get(), mode), 0);
    };
    plant("Theirs_mem", kOther, 0666);
    EXPECT_FALSE(SharedMemory::Create(place, "Theirs_mem", 48).ok());
    EXPECT_FALSE(SharedMemory::Open(place, "Theirs_mem", 48).ok());
    EXPECT_FALSE(NamedEvent::Open(place, "Theirs_mem", EventReset::Auto).ok());
    plant("CorvaneUiStarted", kOther, 0666);
    EXPECT_FALSE(CaptureGate::Create(place).ok());
    EXPECT_FALSE(CaptureGate::Open(place).ok());
    EXPECT_FALSE(ReadyMarker::Create(place, "CorvaneUiStarted").ok());
    EXPECT_EQ(std::filesystem::file_size(place.PathOf("Theirs_mem")), 0u) << "nothing was written to it";

    // A second name for an object of ours could be kept by anybody.
    plant("Linked_mem", geteuid(), 0600);
    ASSERT_EQ(link(place.PathOf("Linked_mem").c_str(), (dir / "elsewhere").c_str()), 0);
    EXPECT_FALSE(SharedMemory::Create(place, "Linked_mem", 48).ok());

    // A stale object of our own (an earlier run's) is taken over with our mode.
    plant("Stale_mem", geteuid(), 0644);
    auto stale = SharedMemory::Create(place, "Stale_mem", 48);
    ASSERT_TRUE(stale.ok()) << stale.error();
    EXPECT_EQ(ModeOf(place.PathOf("Stale_mem")), 0600u);
}

// The installed service (root) shares its folder with a group: a desktop
// program of another user in that group opens the objects and takes the
// gate, while a folder root opened to everybody is refused to it.
TEST_F(IpcOwnershipTest, SystemModeServesAnotherUserOfTheGroup) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    IpcPlace system(dir / "system", IpcAccessFor(RunMode::System));
    ASSERT_TRUE(system.Prepare().ok());
    auto gate = CaptureGate::Create(system);
    auto mem = SharedMemory::Create(system, "Obj_mem", 48);
    ASSERT_TRUE(gate.ok() && mem.ok());
    struct stat st{};
    ASSERT_EQ(stat(system.folder().c_str(), &st), 0);
    const gid_t group = st.st_gid;

    auto asDesktopUser = [&](const IpcPlace& place) {
        return test::WaitChild(test::ForkChild([&] {
            if (setgroups(0, nullptr) != 0 || setresgid(group, group, group) != 0 ||
                setresuid(kOther, kOther, kOther) != 0)
                return 2;
            if (!place.Check()) return 3;
            auto mine = CaptureGate::Open(place);
            if (!mine || !mine.value().Acquire(500)) return 4;
            if (!SharedMemory::Open(place, "Obj_mem", 48)) return 5;
            return 0;
        }));
    };
    EXPECT_EQ(asDesktopUser(system), 0);
    ASSERT_EQ(chmod(system.folder().c_str(), 0757), 0);
    EXPECT_EQ(asDesktopUser(system), 3);
    EXPECT_FALSE(system.Prepare().ok());
}

}  // namespace
}  // namespace corvane
