#include "ipc/IpcController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "ipc/IpcChunk.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/DiagnosticSink.h"

namespace corvane {

namespace {

const IpcChannelInfo kChannels[6] = {
    {kIpcSettingsChannel, 1, true},
    {kIpcSettingsResultChannel, 1, false},
    {kIpcEngineCommandChannel, 1, true},
    {kIpcHttpNotificationChannel, 1, false},
    {kIpcConnectionInfoChannel, 1, false},
    {kIpcHttpTransactionChannel, kIpcHttpTransactionCapacity, false},
};

bool ValidSlot(int slot) { return slot >= 0 && slot < kIpcSlotCount; }

}  // namespace

const IpcChannelInfo& IpcChannelInfoOf(int slot) { return kChannels[ValidSlot(slot) ? slot / 2 : 0]; }

ServiceReadiness ReadServiceReadiness(const IpcPlace& place) {
    // Every channel's marker, as a window's connect needs them all.
    for (const IpcChannelInfo& info : kChannels)
        if (!ReadyMarker::IsLive(place, std::string(info.name) + "_sig")) return ServiceReadiness::Absent;
    return ReadyMarker::IsLive(place, kIpcServiceListeningMarker) ? ServiceReadiness::Listening
                                                                   : ServiceReadiness::Starting;
}

std::optional<std::string> ReadServiceStartFailure(const IpcPlace& place, int64_t since) {
    // What is read from a folder others could write into is nobody's words.
    if (!place.Check()) return std::nullopt;
    const std::string path = place.PathOf(kIpcServiceStartFailure);
    struct stat st{};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime < since)
        return std::nullopt;
    ReadFileOptions options;
    options.maxBytes = kIpcServiceStartFailureMaxBytes;
    options.noFollow = true;
    auto text = ReadWholeFile(path, options);
    if (!text || text.value().empty()) return std::nullopt;
    return std::move(text).value();
}

IPCControllerBase::IPCControllerBase() = default;

IPCControllerBase::~IPCControllerBase() { Shutdown(); }

void IPCControllerBase::Shutdown() {
    stop_.Set();
    running_.store(false);
    StopObservers();
    WaitForSendThreads();
    gate_.Close();
    for (IpcChannel& c : channels_) c.Close();
}

IpcPeerLiveness IPCControllerBase::LivenessFor(int slot) {
    if (IpcChannelInfoOf(slot).towardService) {
        // The service holds its ready marker while it runs.
        IpcChannel* channel = &channels_[slot];
        return [channel] { return channel->IsCreatorLive(); };
    }
    // The desktop program holds the gate while it runs.
    CaptureGate* gate = &gate_;
    return [gate] { return gate->Test() == GateState::HeldByOther; };
}

bool IPCControllerBase::Send(int slot, const uint8_t* message, size_t size, IpcWriteMode mode,
                             uint32_t noProgressLimitMs) {
    if (!ValidSlot(slot)) return false;
    IpcWriteOptions options;
    options.mode = mode;
    options.noProgressLimitMs = noProgressLimitMs;
    options.slotWaitMs = slotWaitMs_;
    options.stop = &stop_;
    if (writeGiveUpMs_ != 0 && noProgressLimitMs > writeGiveUpMs_) options.noProgressLimitMs = writeGiveUpMs_;
    options.peerAlive = LivenessFor(slot);
    options.clock = clock_;
    // A desktop program that stops reading must not hold every capture
    // thread in turn; the service's own reader threads are not like that.
    if (!IpcChannelInfoOf(slot).towardService) options.stall = &stalls_[slot];
    if (std::this_thread::get_id() != ownerThread_) return WriteIpcMessage(channels_[slot], message, size, options);

    std::vector<uint8_t> copy;
    if (message && size > 0 && size <= kIpcMaxMessage) copy.assign(message, message + size);
    {
        std::lock_guard lock(sendMutex_);
        ++sendThreads_;
    }
    try {
        std::thread([this, slot, options, copy = std::move(copy)] {
            WriteIpcMessage(channels_[slot], copy.data(), copy.size(), options);
            std::lock_guard lock(sendMutex_);
            --sendThreads_;
            sendDone_.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(sendMutex_);
        --sendThreads_;
        return false;
    }
    return true;
}

void IPCControllerBase::WaitForSendThreads() {
    std::unique_lock lock(sendMutex_);
    sendDone_.wait(lock, [&] { return sendThreads_ == 0; });
}

void IPCControllerBase::StartObserver(const std::string& channelName, IIPCObserver& observer) {
    std::lock_guard lock(readersMutex_);
    try {
        readers_.emplace_back(&IPCControllerBase::ReaderLoop, this, channelName, &observer);
    } catch (const std::system_error&) {
    }
}

void IPCControllerBase::StopObservers() {
    std::vector<std::thread> readers;
    {
        std::lock_guard lock(readersMutex_);
        readers.swap(readers_);
    }
    for (std::thread& t : readers)
        if (t.joinable()) t.join();
}

void IPCControllerBase::ReaderLoop(std::string channelName, IIPCObserver* observer) {
    IpcChannel channel;
    if (!channel.Open(place_, channelName, openWaitMs_)) return;
    IpcChunkAssembly assembly;
    IpcBuffer message;
    while (running_.load()) {
        IpcSlot slot;
        if (channel.AcquireReadSlot(&stop_, slot)) {
            IpcChunkResult r = IpcChunkResult::Discarded;
            if (running_.load()) r = ReassembleIpcChunk(assembly, slot.data, kIpcSlotSize, message);
            channel.ReleaseReadSlot(slot);
            if (r == IpcChunkResult::Complete) {
                observer->OnMessage(message);
                message.Clear();
            }
        } else if (!slot.data && !stop_.IsSignalled()) {
            // The header points outside the ring: nothing to read until the
            // service recreates the channel.
            WaitForAnyEvent({stop_.ref()}, 10);
        } else if (channel.IsStopAllSignalled() && !stop_.IsSignalled()) {
            WaitForAnyEvent({stop_.ref()}, 10);
        }
    }
}

IPCControllerServer::~IPCControllerServer() { Close(); }

IPCControllerServer& IPCControllerServer::Instance() {
    static IPCControllerServer instance;
    return instance;
}

bool IPCControllerServer::Create(const IpcPlace& place) {
    if (IsRunning()) return true;
    place_ = place;
    ownerThread_ = std::this_thread::get_id();
    if (Status prepared = place_.Prepare(); !prepared) {
        LogDiagnostic("IPC folder %s cannot be prepared: %s", place_.folder().c_str(), prepared.error().c_str());
        return false;
    }
    auto gate = CaptureGate::Create(place_);
    if (!gate) {
        LogDiagnostic("IPC capture gate cannot be created in %s: %s", place_.folder().c_str(), gate.error().c_str());
        return false;
    }
    gate_ = std::move(gate).value();
    for (int channel = 0; channel < 6; ++channel) {
        const IpcChannelInfo& info = kChannels[channel];
        if (!channels_[channel * 2].Create(place_, info.name, info.capacity)) {
            for (int c = 0; c < 6; ++c) channels_[c * 2].Close();
            gate_.Close();
            return false;
        }
    }
    // This start's words, if it fails, are its own: an earlier failure's go.
    if (const std::string failure = place_.PathOf(kIpcServiceStartFailure); !failure.empty())
        ::unlink(failure.c_str());
    stop_.Reset();
    running_.store(true);
    return true;
}

bool IPCControllerServer::MarkListening() {
    if (!IsRunning()) return false;
    auto marker = ReadyMarker::Create(place_, kIpcServiceListeningMarker);
    if (!marker) {
        LogDiagnostic("The mark that the proxy listens cannot be made in %s: %s", place_.folder().c_str(),
                      marker.error().c_str());
        return false;
    }
    listening_ = std::move(marker).value();
    return true;
}

void IPCControllerServer::LeaveStartFailure(const std::string& text) {
    if (!IsRunning()) return;
    const std::string path = place_.PathOf(kIpcServiceStartFailure);
    AtomicWriteOptions options;
    options.mode = place_.access().objectMode;
    // Readable by whoever may open the objects: the folder's group too.
    struct stat folder{};
    if (!place_.access().group.empty() && ::lstat(place_.folder().c_str(), &folder) == 0) options.group = folder.st_gid;
    const std::string kept = text.substr(0, kIpcServiceStartFailureMaxBytes);
    if (Status written = ReplaceFileAtomically(path, kept, options); !written)
        LogDiagnostic("Why the service did not start cannot be left in %s: %s", path.c_str(),
                      written.error().c_str());
}

void IPCControllerServer::Close() {
    listening_.Close();
    stop_.Set();
    running_.store(false);
    StopObservers();
    WaitForSendThreads();
    for (int c = 0; c < 6; ++c) channels_[c * 2].Close();
    gate_.Close();
}

IPCControllerClient::~IPCControllerClient() { Disconnect(); }

IPCControllerClient& IPCControllerClient::Instance() {
    static IPCControllerClient instance;
    return instance;
}

void IPCControllerClient::CloseClientChannels() {
    for (int c = 0; c < 6; ++c) channels_[c * 2 + 1].Close();
    settingsResultOpened_ = false;
}

bool IPCControllerClient::Connect(const IpcPlace& place) {
    if (IsRunning()) return true;
    place_ = place;
    ownerThread_ = std::this_thread::get_id();
    // What the service writes here is the user's traffic: a folder others can
    // reach is not read from, nor written to.
    if (Status checked = place_.Check(); !checked) {
        // A folder not made yet only means the service has not started.
        struct stat st{};
        if (lstat(place_.folder().c_str(), &st) == 0) LogRefusedFolder(checked.error());
        return false;
    }
    auto gate = CaptureGate::Open(place_);
    if (!gate) return false;
    gate_ = std::move(gate).value();
    for (int slot : {kIpcSettingsClient, kIpcEngineCommandClient, kIpcHttpNotificationClient,
                     kIpcConnectionInfoClient, kIpcHttpTransactionClient}) {
        if (!channels_[slot].Open(place_, IpcChannelInfoOf(slot).name, openWaitMs_)) {
            CloseClientChannels();
            gate_.Close();
            return false;
        }
    }
    settingsResultOpened_ = channels_[kIpcSettingsResultClient].Open(place_, kIpcSettingsResultChannel, openWaitMs_);
    stop_.Reset();
    running_.store(true);
    {
        std::lock_guard lock(queueMutex_);
        stopRequested_ = false;
        accepting_ = true;
        writerDone_ = false;
    }
    try {
        writer_ = std::thread(&IPCControllerClient::SettingsWriterLoop, this);
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(queueMutex_);
            accepting_ = false;
            writerDone_ = true;
        }
        Disconnect();
        return false;
    }
    return true;
}

void IPCControllerClient::LogRefusedFolder(const std::string& why) {
    const std::string text = place_.folder() + ": " + why;
    const int64_t now = PerformanceCounterMs();
    if (text == lastRefusal_ && now - lastRefusalLogMs_ < kRefusalLogIntervalMs) {
        ++refusalsNotLogged_;
        return;
    }
    if (text == lastRefusal_ && refusalsNotLogged_ > 0)
        LogDiagnostic("IPC folder %s is not used: %s (%u more times since)", place_.folder().c_str(), why.c_str(),
                      refusalsNotLogged_);
    else
        LogDiagnostic("IPC folder %s is not used: %s", place_.folder().c_str(), why.c_str());
    lastRefusal_ = text;
    lastRefusalLogMs_ = now;
    refusalsNotLogged_ = 0;
}

void IPCControllerClient::Disconnect() {
    if (!IsRunning()) return;
    {
        std::lock_guard lock(queueMutex_);
        accepting_ = false;
        stopRequested_ = true;
    }
    queueChanged_.notify_all();
    if (writer_.joinable()) {
        bool drained = false;
        {
            std::unique_lock lock(queueMutex_);
            drained = queueChanged_.wait_for(lock, std::chrono::milliseconds(kIpcSettingsDrainMs),
                                             [&] { return writerDone_; });
        }
        if (!drained) {
            LogDiagnostic("Settings IPC writer drain timed out; stopping the pending write.");
            stop_.Set();
        }
        writer_.join();
    }
    {
        std::lock_guard lock(queueMutex_);
        queue_.clear();
        stopRequested_ = false;
    }
    stop_.Set();
    running_.store(false);
    StopObservers();
    WaitForSendThreads();
    CloseClientChannels();
    gate_.Close();
}

bool IPCControllerClient::IsServiceLive() const {
    if (!IsRunning()) return false;
    for (int slot = 1; slot < kIpcSlotCount; slot += 2)
        if (channels_[slot].IsOpen() && !channels_[slot].IsCreatorLive()) return false;
    return true;
}

uint64_t IPCControllerClient::ServiceStart() const {
    if (!IsRunning()) return 0;
    // Every object of one start carries the same number.
    for (int slot = 1; slot < kIpcSlotCount; slot += 2)
        if (channels_[slot].IsOpen()) return channels_[slot].CreatorStart();
    return 0;
}

bool IPCControllerClient::QueueSettingsDocument(const uint8_t* document, size_t size) {
    if (!document || size < 1 || size > kIpcMaxMessage) return false;
    std::vector<uint8_t> copy;
    try {
        copy.assign(document, document + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    {
        std::lock_guard lock(queueMutex_);
        if (!accepting_ || stopRequested_ || queue_.size() >= kIpcSettingsQueueLimit) return false;
        queue_.push_back(std::move(copy));
    }
    queueChanged_.notify_all();
    return true;
}

void IPCControllerClient::SettingsWriterLoop() {
    for (;;) {
        std::vector<uint8_t> document;
        {
            std::unique_lock lock(queueMutex_);
            queueChanged_.wait(lock, [&] { return !queue_.empty() || stopRequested_; });
            if (queue_.empty()) {
                writerDone_ = true;
                break;
            }
            document = std::move(queue_.front());
            queue_.pop_front();
        }
        IpcWriteOptions options;
        options.mode = IpcWriteMode::Wait;
        options.stop = &stop_;
        options.peerAlive = LivenessFor(kIpcSettingsClient);
        options.clock = clock_;
        if (!WriteIpcMessage(channels_[kIpcSettingsClient], document.data(), document.size(), options))
            LogDiagnostic("Accepted settings IPC document could not be written. size=%d",
                          static_cast<int>(document.size()));
    }
    queueChanged_.notify_all();
}

}  // namespace corvane
