#pragma once
// The desktop side of the capture channels. Reader threads never touch the
// session: notifications and connection notices are handed to the
// user-interface thread synchronously, transaction messages go through a
// bounded FIFO that the user-interface thread drains in short passes, so a
// burst of traffic neither floods the interface nor loses a message (a full
// FIFO blocks the reader, and through the ring the service's writers).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "platform/base/Clock.h"
#include "ui/model/capture/HttpReaderEvents.h"
#include "ui/model/capture/UiDispatcher.h"

namespace corvane::HttpReader {

// Largest message the FIFO takes, and what "full" means.
inline constexpr size_t kFifoMaxBytes = 33554432;
inline constexpr size_t kFifoMaxMessages = 4095;
// A blocked reader re-tests the FIFO this often, and logs once after blocking this long.
inline constexpr uint32_t kFifoWaitStepMs = 500;
inline constexpr uint32_t kFifoBlockedLogMs = 5000;
// One drain pass stays short so the interface keeps responding under a burst.
// The loop turns between passes (paints, input, timers), so the next pass
// need not wait long: a backlog of large messages, as the parts of a bundle
// that came during long work, drained four milliseconds in every fourteen
// kept the live requests queued behind it seconds from their rows.
inline constexpr size_t kDrainPassMessages = 256;
inline constexpr size_t kDrainPassBytes = 4194304;
inline constexpr int64_t kDrainPassMs = 4;
inline constexpr uint32_t kDrainNextPassMs = 1;
inline constexpr uint32_t kDrainScheduleRetryMs = 500;
inline constexpr uint32_t kDrainFallbackTimerMs = 1;
// Buffers of drained messages go back to the reader for the next copies, so
// the user-interface thread frees nothing per message: this many at most,
// each no larger than the largest message the channel carries (a body's
// parts are that size, and a long upload is hundreds of them in a row: were
// their buffers not kept, the reader would take fresh memory for every one).
inline constexpr size_t kSpareBuffers = 256;
inline constexpr size_t kSpareBufferBytes = kHttpTransactionMessageMax;

// Mode 1 queues and drains transaction messages; any other mode decodes each
// one synchronously on the user-interface thread.
inline constexpr int kQueueAndDrain = 1;

class NotificationObserver;

class ConnectionInfoObserver final : public IIPCObserver {
public:
    explicit ConnectionInfoObserver(NotificationObserver& owner) : owner_(owner) {}
    void OnMessage(IpcBuffer& message) override;

private:
    NotificationObserver& owner_;
};

class HttpTransactionObserver final : public IIPCObserver {
public:
    explicit HttpTransactionObserver(NotificationObserver& owner) : owner_(owner) {}
    void OnMessage(IpcBuffer& message) override;

private:
    NotificationObserver& owner_;
};

class NotificationObserver final : public IIPCObserver {
public:
    // `client` may be null: then Start attaches to no channel and takes no
    // gate, and messages arrive only through the public hand-off calls.
    NotificationObserver(UiDispatcher& dispatcher, IPCControllerClient* client,
                         const Clock& clock = SystemClock::Instance());
    ~NotificationObserver() override;
    NotificationObserver(const NotificationObserver&) = delete;
    NotificationObserver& operator=(const NotificationObserver&) = delete;

    // User-interface thread. Resets the FIFO, connects when needed, takes the
    // capture gate (500 ms at most) and only then attaches the three
    // observers; false when the gate cannot be had, with none attached.
    bool Start(HttpReaderEvents* sink, int mode);
    // Any thread. Drops what is queued, refuses every later transaction
    // message and releases a reader blocked on a full FIFO or waiting for the
    // user-interface thread, so the readers can be joined without deadlock.
    // Notifications and connection notices still reach the user-interface
    // thread, without their reader waiting for it.
    void Stop();

    // HttpNotification reader thread.
    void OnMessage(IpcBuffer& message) override;

    // Reader thread: copies the message into the FIFO, waiting while it is
    // full. False when refused (too large, no storage) or stopped.
    bool QueueTransactionMessage(const uint8_t* bytes, size_t size);
    // Posts a drain; the non-blocking form falls back to a timer.
    bool ScheduleDrain(bool blocking);
    // User-interface thread: one time-boxed pass.
    void DrainTransactionQueue();

    // User-interface thread: the drain waits while the hold is set; clearing
    // it schedules a drain of what accumulated.
    void SetDrainHold(bool hold);

    // User-interface thread: decode one message and call the sink.
    void DecodeTransactionMessage(const uint8_t* bytes, size_t size);
    void DispatchCaptureNotification(const uint8_t* bytes, size_t size);
    void DispatchConnectionInfo(const uint8_t* bytes, size_t size);

    IIPCObserver& connectionInfoObserver() { return connectionInfo_; }
    IIPCObserver& httpTransactionObserver() { return httpTransaction_; }
    int mode() const { return mode_; }

    // Tests and the harness.
    size_t QueuedMessages() const;
    size_t QueuedBytes() const;
    size_t SpareBuffers() const;  // buffers kept for the reader's next copies
    bool IsQueueFull(size_t nextSize) const;  // caller holds no lock

private:
    friend class ConnectionInfoObserver;
    friend class HttpTransactionObserver;
    bool IsQueueFullLocked(size_t nextSize) const;
    void ClearFifoLocked();
    // Runs `task` on the user-interface thread and waits for it until
    // stopped; `onStop` says whether the task still runs later.
    void HandOff(std::function<void()> task, UiDispatcher::OnAbort onStop);
    std::function<void()> Guarded(void (NotificationObserver::*method)());

    UiDispatcher& dispatcher_;
    IPCControllerClient* client_;
    const Clock& clock_;
    ConnectionInfoObserver connectionInfo_;
    HttpTransactionObserver httpTransaction_;
    HttpReaderEvents* sink_ = nullptr;
    int mode_ = kQueueAndDrain;

    mutable std::mutex fifoMutex_;
    std::condition_variable notFull_;
    AbortSignal stopped_;
    std::deque<std::vector<uint8_t>> fifo_;
    std::vector<std::vector<uint8_t>> spare_;
    size_t queuedBytes_ = 0;
    bool drainScheduled_ = false;
    bool drainRunning_ = false;
    bool stopping_ = false;
    bool drainHold_ = false;
    uint32_t blockedSince_ = 0;
    uint32_t lastDrainProgress_ = 0;
    bool blockedSinceSet_ = false;
    bool progressSet_ = false;
    bool blockedLogged_ = false;
    // Tasks posted to the dispatcher hold this weakly and do nothing once the
    // observer is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool observersAttached_ = false;
};

}  // namespace corvane::HttpReader
