#pragma once
// The six channels of the system in one process, the capture gate, the reader
// threads that hand complete messages to observers and, on the client side,
// the queue and thread that send settings documents.
//
// The service runs an IPCControllerServer (creator of every named object) and
// an IPCControllerClient (for its own outgoing messages); the desktop program
// runs only an IPCControllerClient.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipc/IpcBuffer.h"
#include "ipc/IpcChannel.h"
#include "ipc/IpcWriter.h"
#include "platform/base/Clock.h"
#include "platform/ipc/CaptureGate.h"
#include "platform/ipc/IpcEvent.h"
#include "platform/ipc/IpcPlace.h"
#include "platform/ipc/ReadyMarker.h"

namespace corvane {

// Channel slots: even = server side (created), odd = client side (opened).
enum IpcChannelSlot : int {
    kIpcSettingsServer = 0,
    kIpcSettingsClient = 1,
    kIpcSettingsResultServer = 2,
    kIpcSettingsResultClient = 3,
    kIpcEngineCommandServer = 4,
    kIpcEngineCommandClient = 5,
    kIpcHttpNotificationServer = 6,
    kIpcHttpNotificationClient = 7,
    kIpcConnectionInfoServer = 8,
    kIpcConnectionInfoClient = 9,
    kIpcHttpTransactionServer = 10,
    kIpcHttpTransactionClient = 11,
    kIpcSlotCount = 12,
};

inline constexpr char kIpcSettingsChannel[] = "Global\\CorvaneIpcSettings";
inline constexpr char kIpcSettingsResultChannel[] = "Global\\CorvaneIpcSettingsResult";
inline constexpr char kIpcEngineCommandChannel[] = "Global\\CorvaneIpcEngineCommand";
inline constexpr char kIpcHttpNotificationChannel[] = "Global\\CorvaneIpcHttpNotification";
inline constexpr char kIpcConnectionInfoChannel[] = "Global\\CorvaneIpcConnectionInfo";
inline constexpr char kIpcHttpTransactionChannel[] = "Global\\CorvaneIpcHttpTransaction";

inline constexpr uint32_t kIpcHttpTransactionCapacity = 128;
// A transaction writer whose reader has not freed a slot for this long gives up.
inline constexpr uint32_t kIpcHttpTransactionNoProgressMs = 120000;
inline constexpr size_t kIpcSettingsQueueLimit = 64;
inline constexpr uint32_t kIpcSettingsDrainMs = 5000;
// The desktop program waits this long for the capture gate at start-up.
inline constexpr uint32_t kCaptureGateAcquireMs = 500;
// Held by the service from the moment its proxy listens until it ends. Its
// objects answer before that (they are made first, and the port may then be
// taken): a window takes up a service only once this is held.
inline constexpr char kIpcServiceListeningMarker[] = "Global\\CorvaneServiceListening";
// Left by a service whose start failed once its objects were made: its own
// words on why, for a window waiting for it. The next start removes it.
inline constexpr char kIpcServiceStartFailure[] = "Global\\CorvaneServiceStartFailure";
inline constexpr size_t kIpcServiceStartFailureMaxBytes = 16 * 1024;

// How far the service at a place is, read from its objects without opening
// them: none holds them, one holds them and is starting, or its proxy listens.
enum class ServiceReadiness { Absent, Starting, Listening };
ServiceReadiness ReadServiceReadiness(const IpcPlace& place);
// The words a service whose start failed left at `place`, when it left them
// at `since` or later (seconds since the epoch); none otherwise.
std::optional<std::string> ReadServiceStartFailure(const IpcPlace& place, int64_t since);

struct IpcChannelInfo {
    const char* name;
    uint32_t capacity;
    bool towardService;  // written by the desktop program, read by the service
};
// By channel (slot / 2), in slot order.
const IpcChannelInfo& IpcChannelInfoOf(int slot);

// Receives each complete message on the channel's reader thread. The buffer
// is the reader's: copy what you keep. Do not block the thread for long.
class IIPCObserver {
public:
    virtual ~IIPCObserver() = default;
    virtual void OnMessage(IpcBuffer& message) = 0;
};

// What the message senders write through; the controllers implement it.
class IpcMessageSink {
public:
    virtual ~IpcMessageSink() = default;
    virtual bool Send(int slot, const uint8_t* message, size_t size, IpcWriteMode mode, uint32_t noProgressLimitMs) = 0;
    bool Send(int slot, const IpcBuffer& message, IpcWriteMode mode, uint32_t noProgressLimitMs) {
        return Send(slot, message.data(), message.size(), mode, noProgressLimitMs);
    }
};

class IPCControllerBase : public IpcMessageSink {
public:
    IPCControllerBase();
    ~IPCControllerBase() override;
    IPCControllerBase(const IPCControllerBase&) = delete;
    IPCControllerBase& operator=(const IPCControllerBase&) = delete;

    // On the thread that created or connected the controller the write runs on
    // a short-lived thread of its own and the result only says it started, so
    // that thread never blocks on a full ring. Elsewhere it is the write.
    using IpcMessageSink::Send;
    bool Send(int slot, const uint8_t* message, size_t size, IpcWriteMode mode, uint32_t noProgressLimitMs) override;

    // Starts a reader thread on the channel; it opens its own view of it.
    void StartObserver(const std::string& channelName, IIPCObserver& observer);
    // Waits for every reader thread to end (they end once stopped).
    void StopObservers();

    bool IsRunning() const { return running_.load(); }
    IpcChannel& channel(int slot) { return channels_[slot]; }
    const IpcPlace& place() const { return place_; }
    CaptureGate& gate() { return gate_; }

    // Tests: time of the waiting writers and of the openers.
    void SetClock(const Clock* clock) { clock_ = clock; }
    void SetOpenWaitMs(uint32_t ms) { openWaitMs_ = ms; }
    // Waiting writes give up after at most `ms` without reader progress
    // (0: as each send asks). Tests shorten the two minutes with it.
    void SetWriteGiveUpMs(uint32_t ms) { writeGiveUpMs_ = ms; }
    // How long a write waits for one free slot before it looks again or gives
    // up. Tests lengthen it to tell a write that waited from one that did not.
    void SetSlotWaitMs(uint32_t ms) { slotWaitMs_ = ms; }
    // The shared give-up state of a channel the desktop program reads.
    const IpcReaderStall& stall(int slot) const { return stalls_[slot]; }

protected:
    IpcPeerLiveness LivenessFor(int slot);
    void ReaderLoop(std::string channelName, IIPCObserver* observer);
    void WaitForSendThreads();
    void Shutdown();  // stop, join, close everything

    LocalEvent stop_;
    CaptureGate gate_;
    std::atomic<bool> running_{false};
    std::thread::id ownerThread_;
    IpcChannel channels_[kIpcSlotCount];
    IpcPlace place_;
    const Clock* clock_ = nullptr;
    uint32_t openWaitMs_ = kIpcOpenWaitMs;
    uint32_t writeGiveUpMs_ = 0;
    uint32_t slotWaitMs_ = kIpcSlotWaitMs;
    IpcReaderStall stalls_[kIpcSlotCount];

private:
    std::mutex readersMutex_;
    std::vector<std::thread> readers_;
    std::mutex sendMutex_;
    std::condition_variable sendDone_;
    int sendThreads_ = 0;
};

class IPCControllerServer : public IPCControllerBase {
public:
    ~IPCControllerServer() override;
    static IPCControllerServer& Instance();
    // Creates the gate and every channel (capacity 1 each, HttpTransaction
    // 128). A set left by a crashed service is taken over and reset.
    bool Create(const IpcPlace& place);
    bool Create() { return Create(IpcPlace::ForMode(CurrentRunMode())); }
    void Close();
    // The proxy listens: windows may take the service up from now on (the
    // mark goes with Close or the process). False when it cannot be made.
    bool MarkListening();
    // The start failed after Create: `text`, the service's own words on why,
    // is left for a window waiting for it. Best effort.
    void LeaveStartFailure(const std::string& text);

private:
    ReadyMarker listening_;
};

class IPCControllerClient : public IPCControllerBase {
public:
    ~IPCControllerClient() override;
    static IPCControllerClient& Instance();

    // Opens the gate and the channels (SettingsResult is optional) and starts
    // the settings writer.
    bool Connect(const IpcPlace& place);
    bool Connect() { return Connect(IpcPlace::ForClient()); }
    // Lets queued settings documents drain (5 s at most), then stops.
    void Disconnect();

    // Queues a copy of a settings document (1 byte to 16 MiB) for the writer;
    // false when not connected, stopping, or 64 documents wait.
    bool QueueSettingsDocument(const uint8_t* document, size_t size);
    bool QueueSettingsDocument(const IpcBuffer& document) {
        return QueueSettingsDocument(document.data(), document.size());
    }
    bool HasSettingsResultChannel() const { return settingsResultOpened_; }
    // True while connected and the service still holds every channel this
    // side opened. A service that ended, crashed or was removed lets go of
    // them at once (the kernel drops its hold), and one that starts again in
    // the same place takes them over, which this reads as live again.
    bool IsServiceLive() const;
    // Which start of the service made the objects this side opened (0:
    // unknown). A service that restarts between two looks of the window
    // reads as live at both; only this number differs.
    uint64_t ServiceStart() const;

private:
    void SettingsWriterLoop();
    void CloseClientChannels();
    void LogRefusedFolder(const std::string& why);

    // A caller waiting for the service connects again and again: the same
    // refusal is written once, then once per interval with the count between.
    static constexpr int64_t kRefusalLogIntervalMs = 30000;
    std::string lastRefusal_;
    int64_t lastRefusalLogMs_ = 0;
    uint32_t refusalsNotLogged_ = 0;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::vector<uint8_t>> queue_;
    std::thread writer_;
    bool writerDone_ = false;
    bool accepting_ = false;
    bool stopRequested_ = false;
    bool settingsResultOpened_ = false;
};

}  // namespace corvane
