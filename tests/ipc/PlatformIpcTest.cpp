#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "IpcTestSupport.h"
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

    LocalEvent stop;
    std::atomic<int> result{-2};
    std::thread waiter([&] { result = WaitForAnyEvent({autoEv.value().ref(), {}, stop.ref()}, -1); });
    std::this_thread::sleep_for(10ms);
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
    std::vector<std::thread> testers;
    for (int t = 0; t < 4; ++t)
        testers.emplace_back([&] {
            while (!stop.load())
                if (ReadyMarker::IsLive(place, "Chan_sig")) ++live;
        });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(live.exchange(0), 0) << "a test read another test as the creator";

    int refused = 0;
    for (int i = 0; i < 3000; ++i)
        if (!ReadyMarker::Create(place, "Chan_sig").ok()) ++refused;
    stop.store(true);
    for (std::thread& t : testers) t.join();
    EXPECT_EQ(refused, 0) << "a creation refused because a test held the marker";
}

}  // namespace
}  // namespace corvane
