#include "ui/model/capture/NotificationObserver.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "ipc/IpcCodec.h"
#include "platform/registry/Registry.h"
#include "service/LogDiagnostic.h"
#include "support/SharedClock.h"
#include "support/TestSupport.h"
#include "ui/model/capture/QueueUiDispatcher.h"
#include "tests/model/capture/RecordingReaderEvents.h"

namespace corvane::HttpReader {
namespace {

using corvane::test::RecordingReaderEvents;
using namespace std::chrono_literals;

// True once the thread `tid` that `done` waits for has finished or sits
// blocked in a futex (a lock or a condition wait): it has come as far as it
// can, so a look at `done` then tells whether it waits.
template <class T>
bool BlockedOrDone(std::future<T>& done, const std::atomic<pid_t>& tid) {
    return test::WaitUntil(
        [&] {
            return done.wait_for(0ms) == std::future_status::ready ||
                   (tid != 0 && test::ThreadIsInSyscall(tid, {SYS_futex}));
        },
        60s);
}

std::vector<uint8_t> RequestData(uint32_t id, size_t length) {
    RequestDataMessage m;
    m.Key.Id = id;
    m.Data.assign(length, 'x');
    IpcBuffer out;
    EncodeHttpTransactionMessage(m, out);
    return {out.data(), out.data() + out.size()};
}

class IntakeTest : public ::testing::Test {
protected:
    IntakeTest() : dispatcher(clock), observer(dispatcher, nullptr, clock) {
        EXPECT_TRUE(observer.Start(&sink, kQueueAndDrain));
    }

    bool Queue(const std::vector<uint8_t>& m) { return observer.QueueTransactionMessage(m.data(), m.size()); }
    // Runs the loop, moving time on by the pass delay, until nothing is left.
    void DrainAll() {
        for (int i = 0; i < 10000; ++i) {
            dispatcher.RunPending();
            if (dispatcher.PendingTimers() == 0 && dispatcher.PendingTasks() == 0) return;
            clock.Advance(kDrainNextPassMs);
        }
        FAIL() << "the queue never drained";
    }
    // Runs the loop until `done` is ready (a reader thread waiting on it).
    template <class T>
    T RunUntil(std::future<T>& done) {
        for (int i = 0; i < 20000; ++i) {
            if (done.wait_for(1ms) == std::future_status::ready) return done.get();
            dispatcher.RunPending();
        }
        ADD_FAILURE() << "the reader never finished";
        return T{};
    }

    FakeClock clock;
    QueueUiDispatcher dispatcher;
    RecordingReaderEvents sink;
    NotificationObserver observer;
};

TEST_F(IntakeTest, FullFifoBlocksTheReaderUntilAPassTakesOne) {
    observer.SetDrainHold(true);
    for (uint32_t i = 1; i <= 4096; ++i) ASSERT_TRUE(Queue(RequestData(i, 4))) << i;
    EXPECT_TRUE(observer.IsQueueFull(1));
    auto m4097 = RequestData(4097, 4);
    std::atomic<pid_t> readerTid{0};
    auto reader = std::async(std::launch::async, [&] {
        readerTid = gettid();
        return Queue(m4097);
    });
    ASSERT_TRUE(BlockedOrDone(reader, readerTid));
    EXPECT_EQ(reader.wait_for(0ms), std::future_status::timeout) << "the 4097th message must wait";
    dispatcher.RunPending();
    EXPECT_TRUE(sink.calls.empty()) << "nothing is decoded while the drain is held";

    observer.SetDrainHold(false);
    EXPECT_TRUE(RunUntil(reader));
    DrainAll();
    ASSERT_EQ(sink.calls.size(), 4097u);
    for (uint32_t i = 0; i < 4097; ++i) ASSERT_EQ(sink.calls[i], "request " + std::to_string(i + 1) + " 4");
}

TEST_F(IntakeTest, BuffersOfDrainedMessagesCarryLaterMessagesExactly) {
    // Long messages first, so the buffers handed back are larger than what follows.
    for (uint32_t i = 1; i <= 300; ++i) ASSERT_TRUE(Queue(RequestData(i, 2000)));
    DrainAll();
    observer.SetDrainHold(true);
    size_t bytes = 0;
    std::vector<std::string> expected;
    for (uint32_t i = 301; i <= 600; ++i) {
        // Shorter ones, and now and then one larger than the buffers handed back.
        const size_t length = i % 100 == 0 ? kHttpBodyPartMax : i % 7;
        const auto m = RequestData(i, length);
        bytes += m.size();
        ASSERT_TRUE(Queue(m));
        expected.push_back("request " + std::to_string(i) + " " + std::to_string(length));
    }
    EXPECT_EQ(observer.QueuedBytes(), bytes) << "each message keeps its own size";
    observer.SetDrainHold(false);
    DrainAll();
    ASSERT_EQ(sink.calls.size(), 600u);
    EXPECT_EQ(std::vector<std::string>(sink.calls.begin() + 300, sink.calls.end()), expected);
}

// A long upload reaches the intake as a run of full-size body parts: their
// buffers go back to the reader like those of small messages, and the parts
// that reuse them keep their own sizes.
TEST_F(IntakeTest, BuffersOfFullSizeBodyPartsAreKeptForTheReader) {
    const size_t longest = RequestData(1, kHttpBodyPartMax).size();
    ASSERT_LE(longest, kHttpTransactionMessageMax);
    for (uint32_t i = 1; i <= 300; ++i) ASSERT_TRUE(Queue(RequestData(i, kHttpBodyPartMax)));
    DrainAll();
    EXPECT_EQ(observer.SpareBuffers(), kSpareBuffers);
    for (uint32_t i = 301; i <= 310; ++i) ASSERT_TRUE(Queue(RequestData(i, kHttpBodyPartMax - i)));
    EXPECT_EQ(observer.SpareBuffers(), kSpareBuffers - 10);
    DrainAll();
    ASSERT_EQ(sink.calls.size(), 310u);
    EXPECT_EQ(sink.calls.back(), "request 310 " + std::to_string(kHttpBodyPartMax - 310));
}

TEST_F(IntakeTest, LargeMessagesWaitForRoomAndOversizedOnesAreRefused) {
    std::vector<uint8_t> twenty(20u << 20, 1), thirteen(13u << 20, 2), thirtyThree(33u << 20, 3);
    EXPECT_FALSE(Queue(thirtyThree));
    EXPECT_EQ(observer.QueuedMessages(), 0u);
    ASSERT_TRUE(Queue(twenty));
    // The queued drain has not run yet: the 13 MiB message does not fit beside it.
    std::atomic<pid_t> readerTid{0};
    auto reader = std::async(std::launch::async, [&] {
        readerTid = gettid();
        return Queue(thirteen);
    });
    ASSERT_TRUE(BlockedOrDone(reader, readerTid));
    EXPECT_EQ(reader.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(observer.QueuedBytes(), twenty.size());
    EXPECT_TRUE(RunUntil(reader));
    DrainAll();
    EXPECT_EQ(observer.QueuedMessages(), 0u);
    EXPECT_EQ(observer.QueuedBytes(), 0u);
}

TEST_F(IntakeTest, PassesStopAtFourMebibytesAnd256Messages) {
    struct Case {
        const char* name;
        size_t count;
        size_t size;
        size_t firstPass;
    } cases[] = {{"five 1 MiB messages", 5, 1u << 20, 4}, {"300 small messages", 300, 10, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.calls.clear();
        observer.SetDrainHold(true);
        // Sizes count whole messages; what they hold does not matter here.
        std::vector<uint8_t> message(c.size, 0xEE);
        for (size_t i = 0; i < c.count; ++i) ASSERT_TRUE(Queue(message));
        observer.SetDrainHold(false);
        dispatcher.RunPending();
        EXPECT_EQ(observer.QueuedMessages(), c.count - c.firstPass);
        EXPECT_EQ(dispatcher.NextTimerInMs(), static_cast<int64_t>(kDrainNextPassMs));
        clock.Advance(kDrainNextPassMs);
        dispatcher.RunPending();
        EXPECT_EQ(observer.QueuedMessages(), 0u);
    }
}

TEST_F(IntakeTest, PassEndsAfterFourMilliseconds) {
    observer.SetDrainHold(true);
    for (uint32_t i = 0; i < 10; ++i) ASSERT_TRUE(Queue(RequestData(i, 1)));
    sink.onEach = [&] { clock.Advance(2); };
    observer.SetDrainHold(false);
    dispatcher.RunPending();
    EXPECT_EQ(sink.calls.size(), 2u);
    DrainAll();
    EXPECT_EQ(sink.calls.size(), 10u);
}

TEST_F(IntakeTest, SsePartLongerThanAPartArrivesEmptyWithoutCapturedBytes) {
    IpcBuffer b;
    b.AppendU32(5);
    TransactionKey key;
    key.Id = 9;
    EncodeTransactionKey(key, b);
    for (uint32_t v : {1u, 0u}) b.AppendU32(v);  // Number, StreamId
    b.AppendString("id");
    b.AppendString("type");
    for (uint32_t v : {1u, 1u, 0u, 30000u, 1u}) b.AppendU32(v);  // flags, Offset, PartLength, IsLastPart
    b.Append(std::string(200, 'd'));
    b.AppendI64(777);
    observer.DecodeTransactionMessage(b.data(), b.size());
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], "sse 9 data=0 captured=0");
}

TEST_F(IntakeTest, ShortAndUnknownMessages) {
    uint8_t twoBytes[2] = {7, 0};
    observer.DecodeTransactionMessage(twoBytes, sizeof twoBytes);
    IpcBuffer unknown;
    unknown.AppendU32(9);
    EncodeTransactionKey(TransactionKey{}, unknown);
    observer.DecodeTransactionMessage(unknown.data(), unknown.size());
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], "new 0 ") << "a message shorter than its kind counts as an empty request head";
}

TEST_F(IntakeTest, NotificationsReachTheirOperation) {
    struct Case {
        uint32_t type;
        const char* expected;
    } cases[] = {
        {1, "filtered 1 5 'profile-1' 3"}, {2, "modified 42"},           {3, "autoresponder 5 'profile-1' 3"},
        {4, "modifier 5 'profile-1' 3"},   {5, "driver 1"},              {6, "undecrypted host app 1 5 'profile-1' 3"},
        {7, "error 42 1"},                 {8, "decoding 42 1"},         {9, "filterhit 5 'profile-1' 3"},
    };
    for (const Case& c : cases) {
        sink.calls.clear();
        CaptureNotification n{42, c.type, 1, "host", 5, "app", "profile-1", 3};
        IpcBuffer b;
        EncodeCaptureNotification(n, b);
        observer.DispatchCaptureNotification(b.data(), b.size());
        ASSERT_EQ(sink.calls.size(), 1u) << c.type;
        EXPECT_EQ(sink.calls[0], c.expected);
    }
    sink.calls.clear();
    CaptureNotification unknown{42, 10, 1, "", 5, "", "", 3};
    IpcBuffer b;
    EncodeCaptureNotification(unknown, b);
    observer.DispatchCaptureNotification(b.data(), b.size());
    EXPECT_TRUE(sink.calls.empty());
}

TEST_F(IntakeTest, NotificationWithBytesAfterValue3LosesText3AndValue3) {
    CaptureNotification n{1, 9, 0, "", 5, "", "profile-1", 3};
    IpcBuffer b;
    EncodeCaptureNotification(n, b);
    b.AppendU32(0xABCD);
    IpcBuffer message(b.data(), b.size());
    auto reader = std::async(std::launch::async, [&] {
        observer.OnMessage(message);
        return true;
    });
    EXPECT_TRUE(RunUntil(reader));
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], "filterhit 5 '' 0");
}

TEST_F(IntakeTest, StopReleasesBlockedReadersAndRefusesLaterMessages) {
    observer.SetDrainHold(true);
    for (uint32_t i = 1; i <= 4096; ++i) ASSERT_TRUE(Queue(RequestData(i, 1)));
    auto m = RequestData(5000, 1);
    std::atomic<pid_t> queuedTid{0};
    auto queued = std::async(std::launch::async, [&] {
        queuedTid = gettid();
        return Queue(m);
    });
    // A notification reader waits for the user-interface thread, which is
    // busy elsewhere (here: nobody runs the loop).
    CaptureNotification n{1, 2, 0, "", 0, "", "", 0};
    IpcBuffer b;
    EncodeCaptureNotification(n, b);
    std::atomic<pid_t> handedOffTid{0};
    auto handedOff = std::async(std::launch::async, [&] {
        handedOffTid = gettid();
        observer.OnMessage(b);
        return true;
    });
    ASSERT_TRUE(BlockedOrDone(queued, queuedTid));
    ASSERT_TRUE(BlockedOrDone(handedOff, handedOffTid));
    EXPECT_EQ(queued.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(handedOff.wait_for(0ms), std::future_status::timeout);

    observer.Stop();
    ASSERT_EQ(queued.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(queued.get());
    ASSERT_EQ(handedOff.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(Queue(RequestData(6000, 1)));
    EXPECT_EQ(observer.QueuedMessages(), 0u);

    // After the stop notices still arrive, and their readers no longer wait
    // for the user-interface thread.
    ConnectionInfoMessage info;
    info.Key.Id = 7;
    info.App = "curl";
    IpcBuffer notice;
    EncodeConnectionInfo(info, notice);
    CaptureNotification error{8, 7, 1, "", 0, "", "", 0};
    IpcBuffer errorNotice;
    EncodeCaptureNotification(error, errorNotice);
    IpcBuffer transaction(RequestData(9, 1).data(), RequestData(9, 1).size());
    auto later = std::async(std::launch::async, [&] {
        observer.connectionInfoObserver().OnMessage(notice);
        observer.OnMessage(errorNotice);
        observer.httpTransactionObserver().OnMessage(transaction);
        return true;
    });
    ASSERT_EQ(later.wait_for(5s), std::future_status::ready) << "a reader waited for the stopped intake";
    observer.SetDrainHold(false);
    DrainAll();
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"modified 1", "connection 7 curl", "error 8 1"}))
        << "notices reach the sink in their order; transaction messages are dropped";
}

// Other modes hand each transaction message over synchronously; after the
// stop those are dropped too, while a notice still gets through.
TEST_F(IntakeTest, AfterStopOtherModesDropTransactionMessagesButNotNotices) {
    ASSERT_TRUE(observer.Start(&sink, 0));
    observer.Stop();
    IpcBuffer transaction(RequestData(3, 2).data(), RequestData(3, 2).size());
    CaptureNotification n{4, 2, 0, "", 0, "", "", 0};
    IpcBuffer notice;
    EncodeCaptureNotification(n, notice);
    auto readers = std::async(std::launch::async, [&] {
        observer.httpTransactionObserver().OnMessage(transaction);
        observer.OnMessage(notice);
        return true;
    });
    ASSERT_EQ(readers.wait_for(5s), std::future_status::ready);
    DrainAll();
    EXPECT_EQ(sink.calls, std::vector<std::string>{"modified 4"});
}

TEST_F(IntakeTest, FailedPostFallsBackToATimer) {
    observer.SetDrainHold(true);
    ASSERT_TRUE(Queue(RequestData(1, 1)));
    dispatcher.RunPending();  // the wake-up meets the hold and is used up
    dispatcher.SetPostFails(true);
    observer.SetDrainHold(false);
    dispatcher.RunPending();
    EXPECT_TRUE(sink.calls.empty());
    clock.Advance(kDrainFallbackTimerMs);
    dispatcher.RunPending();
    EXPECT_EQ(sink.calls.size(), 1u);
}

TEST_F(IntakeTest, OtherModesDecodeOnTheUserInterfaceThreadSynchronously) {
    ASSERT_TRUE(observer.Start(&sink, 0));
    IpcBuffer message(RequestData(3, 2).data(), RequestData(3, 2).size());
    auto reader = std::async(std::launch::async, [&] {
        observer.httpTransactionObserver().OnMessage(message);
        return true;
    });
    EXPECT_TRUE(RunUntil(reader));
    EXPECT_EQ(observer.QueuedMessages(), 0u);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], "request 3 2");
}

// Time that a blocked reader thread and the test may both touch.
using test::SharedClock;

TEST(IntakeLog, ABlockedReaderIsLoggedOnceAfterFiveSeconds) {
    test::TempDir dir;
    test::ScopedEnv logs("CORVANE_LOG_DIR", dir / "logs");
    test::ScopedEnv user("CORVANE_REGISTRY_USER_DIR", dir / "user");
    test::ScopedEnv machine("CORVANE_REGISTRY_MACHINE_DIR", dir / "machine");
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1))
                    .ok());
    SharedClock clock;
    QueueUiDispatcher dispatcher(clock);
    RecordingReaderEvents sink;
    NotificationObserver observer(dispatcher, nullptr, clock);
    ASSERT_TRUE(observer.Start(&sink, kQueueAndDrain));
    std::vector<uint8_t> big(kFifoMaxBytes, 0);
    ASSERT_TRUE(observer.QueueTransactionMessage(big.data(), big.size()));
    const uint64_t readsBefore = clock.reads();
    auto reader = std::async(std::launch::async, [&] { return observer.QueueTransactionMessage(big.data(), 1); });
    // The blocked reader takes the time it blocked at; the clock may move
    // only once it has (a loaded machine can start the thread late).
    ASSERT_TRUE(test::WaitUntil([&] { return clock.reads() > readsBefore; }, 10s));
    ASSERT_EQ(reader.wait_for(20ms), std::future_status::timeout);
    clock.Advance(kFifoBlockedLogMs - 1);
    const std::string line = "HTTP transaction FIFO is full and reader is blocked. queuedEvents=1, queuedBytes=33554432, "
                             "nextItemSize=1";
    auto logged = [&] { return test::ReadFile(DiagnosticLogPath()).find(line) != std::string::npos; };
    // The reader reads the time once a step, then decides and writes its line
    // before the next read: two reads after a move of the clock mean it has
    // acted on the new time.
    auto readerActedOnTheTime = [&] {
        const uint64_t reads = clock.reads();
        return test::WaitUntil([&] { return clock.reads() >= reads + 2; }, 10s);
    };
    ASSERT_TRUE(readerActedOnTheTime());
    EXPECT_FALSE(logged()) << "not before five seconds";
    clock.Advance(1);
    EXPECT_TRUE(test::WaitUntil(logged, 10s));
    clock.Advance(kFifoBlockedLogMs);
    ASSERT_TRUE(readerActedOnTheTime());
    std::string text = test::ReadFile(DiagnosticLogPath());
    EXPECT_EQ(text.find(line), text.rfind(line)) << "one line per blockage";
    observer.Stop();
    EXPECT_FALSE(reader.get());
}

}  // namespace
}  // namespace corvane::HttpReader
