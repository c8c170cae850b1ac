#include "ui/model/capture/NotificationObserver.h"

#include <chrono>
#include <cstring>
#include <new>

#include "ipc/IpcCodec.h"
#include "platform/base/DiagnosticSink.h"

namespace corvane::HttpReader {

namespace {

// A body part as a buffer whose ownership passes to the sink; none when the
// part is empty or cannot be allocated.
OwnedBytes CopyPart(const std::string& data) {
    if (data.empty()) return nullptr;
    OwnedBytes buffer(new (std::nothrow) uint8_t[data.size()]);
    if (buffer) std::memcpy(buffer.get(), data.data(), data.size());
    return buffer;
}

}  // namespace

void ConnectionInfoObserver::OnMessage(IpcBuffer& message) {
    auto copy = std::make_shared<std::vector<uint8_t>>(message.data(), message.data() + message.size());
    owner_.HandOff([this, copy] { owner_.DispatchConnectionInfo(copy->data(), copy->size()); },
                   UiDispatcher::OnAbort::RunLater);
}

void HttpTransactionObserver::OnMessage(IpcBuffer& message) {
    if (owner_.mode_ == kQueueAndDrain) {
        owner_.QueueTransactionMessage(message.data(), message.size());
        return;
    }
    auto copy = std::make_shared<std::vector<uint8_t>>(message.data(), message.data() + message.size());
    // After the stop transaction messages are dropped.
    owner_.HandOff([this, copy] { owner_.DecodeTransactionMessage(copy->data(), copy->size()); },
                   UiDispatcher::OnAbort::Drop);
}

NotificationObserver::NotificationObserver(UiDispatcher& dispatcher, IPCControllerClient* client,
                                           const Clock& clock)
    : dispatcher_(dispatcher), client_(client), clock_(clock), connectionInfo_(*this), httpTransaction_(*this) {}

NotificationObserver::~NotificationObserver() {
    Stop();
    // The reader threads call into this object; they must be gone first.
    if (client_ && observersAttached_) client_->Disconnect();
}

void NotificationObserver::OnMessage(IpcBuffer& message) {
    auto copy = std::make_shared<std::vector<uint8_t>>(message.data(), message.data() + message.size());
    HandOff([this, copy] { DispatchCaptureNotification(copy->data(), copy->size()); },
            UiDispatcher::OnAbort::RunLater);
}

void NotificationObserver::HandOff(std::function<void()> task, UiDispatcher::OnAbort onStop) {
    std::weak_ptr<int> alive = alive_;
    dispatcher_.Call(
        [alive, task = std::move(task)] {
            if (alive.lock()) task();
        },
        stopped_, onStop);
}

std::function<void()> NotificationObserver::Guarded(void (NotificationObserver::*method)()) {
    std::weak_ptr<int> alive = alive_;
    return [this, alive, method] {
        if (alive.lock()) (this->*method)();
    };
}

bool NotificationObserver::Start(HttpReaderEvents* sink, int mode) {
    sink_ = sink;
    mode_ = mode;
    {
        std::lock_guard lock(fifoMutex_);
        ClearFifoLocked();
        stopping_ = false;
        drainScheduled_ = false;
        drainRunning_ = false;
        blockedSinceSet_ = false;
        progressSet_ = false;
        blockedLogged_ = false;
    }
    stopped_.Reset();
    notFull_.notify_all();
    if (!client_) return true;
    if (!client_->IsRunning() && !client_->Connect()) return false;
    // What the service writes on its channels is the gate holder's: a window
    // the gate refuses attaches no reader, or it would take the holder's
    // traffic while its box stands, and the holder would never show it.
    if (!client_->gate().IsOwned()) {
        // The service writes transactions only while a window holds the
        // gate; what it wrote for an earlier window that stopped reading
        // before it let the gate go (a window on its way out) belongs to no
        // one, and read here it would be a request whose answer went to
        // nobody, a row waiting forever. It is dropped once the gate is this
        // window's but before the service sees it held: no other window can
        // hold it meanwhile, and the service writes nothing new.
        IpcChannel& transactions = client_->channel(kIpcHttpTransactionClient);
        const bool acquired = client_->gate().Acquire(kCaptureGateAcquireMs, [&transactions] {
            if (const uint32_t dropped = transactions.DiscardFilled())
                LogDiagnostic("Dropped %u transaction messages an earlier window left unread.", dropped);
        });
        if (!acquired) return false;
    }
    if (!observersAttached_) {
        client_->StartObserver(kIpcHttpNotificationChannel, *this);
        client_->StartObserver(kIpcConnectionInfoChannel, connectionInfo_);
        client_->StartObserver(kIpcHttpTransactionChannel, httpTransaction_);
        observersAttached_ = true;
    }
    return true;
}

void NotificationObserver::Stop() {
    {
        std::lock_guard lock(fifoMutex_);
        stopping_ = true;
        ClearFifoLocked();
        drainScheduled_ = false;
        drainRunning_ = false;
        blockedSinceSet_ = false;
        blockedLogged_ = false;
    }
    stopped_.Signal();
    notFull_.notify_all();
}

void NotificationObserver::ClearFifoLocked() {
    fifo_.clear();
    spare_.clear();
    queuedBytes_ = 0;
}

bool NotificationObserver::IsQueueFullLocked(size_t nextSize) const {
    // More than 4095 queued means full: the 4096th still gets in.
    return fifo_.size() > kFifoMaxMessages || queuedBytes_ + nextSize > kFifoMaxBytes;
}

bool NotificationObserver::IsQueueFull(size_t nextSize) const {
    std::lock_guard lock(fifoMutex_);
    return IsQueueFullLocked(nextSize);
}

size_t NotificationObserver::QueuedMessages() const {
    std::lock_guard lock(fifoMutex_);
    return fifo_.size();
}

size_t NotificationObserver::QueuedBytes() const {
    std::lock_guard lock(fifoMutex_);
    return queuedBytes_;
}

size_t NotificationObserver::SpareBuffers() const {
    std::lock_guard lock(fifoMutex_);
    return spare_.size();
}

bool NotificationObserver::QueueTransactionMessage(const uint8_t* bytes, size_t size) {
    if (size > kFifoMaxBytes || (size > 0 && !bytes)) return false;
    std::unique_lock lock(fifoMutex_);
    while (!stopping_) {
        if (IsQueueFullLocked(size)) {
            uint32_t now = clock_.TickCount();
            if (!blockedSinceSet_) {
                blockedSince_ = now;
                blockedSinceSet_ = true;
            }
            if (!progressSet_) {
                lastDrainProgress_ = now;
                progressSet_ = true;
            }
            if (!blockedLogged_ && now - blockedSince_ >= kFifoBlockedLogMs &&
                now - lastDrainProgress_ >= kFifoBlockedLogMs) {
                blockedLogged_ = true;
                auto events = static_cast<unsigned>(fifo_.size());
                auto queued = static_cast<unsigned>(queuedBytes_);
                lock.unlock();
                LogDiagnostic(
                    "HTTP transaction FIFO is full and reader is blocked. queuedEvents=%u, queuedBytes=%u, "
                    "nextItemSize=%u",
                    events, queued, static_cast<unsigned>(size));
                lock.lock();
                continue;
            }
            notFull_.wait_for(lock, std::chrono::milliseconds(kFifoWaitStepMs));
            continue;
        }
        std::vector<uint8_t> copy;
        if (!spare_.empty()) {
            copy = std::move(spare_.back());
            spare_.pop_back();
        }
        try {
            copy.assign(bytes, bytes + size);
        } catch (const std::bad_alloc&) {
            return false;
        }
        fifo_.push_back(std::move(copy));
        queuedBytes_ += size;
        blockedSinceSet_ = false;
        blockedLogged_ = false;
        if (drainScheduled_ || drainRunning_) return true;
        drainScheduled_ = true;
        lock.unlock();
        return ScheduleDrain(true);
    }
    return false;
}

bool NotificationObserver::ScheduleDrain(bool blocking) {
    bool logged = false;
    for (;;) {
        if (dispatcher_.Post(Guarded(&NotificationObserver::DrainTransactionQueue))) return true;
        {
            std::lock_guard lock(fifoMutex_);
            if (stopping_) return false;
        }
        if (!logged) {
            logged = true;
            LogDiagnostic("HTTP transaction drain PostMessage failed. error=%lu", 0UL);
        }
        if (blocking) {
            std::unique_lock lock(fifoMutex_);
            notFull_.wait_for(lock, std::chrono::milliseconds(kDrainScheduleRetryMs), [&] { return stopping_; });
            if (stopping_) return false;
            continue;
        }
        if (dispatcher_.StartTimer(kDrainFallbackTimerMs, Guarded(&NotificationObserver::DrainTransactionQueue)))
            return true;
        LogDiagnostic("HTTP transaction drain SetTimer fallback failed. error=%lu", 0UL);
        std::lock_guard lock(fifoMutex_);
        if (!stopping_) drainScheduled_ = false;
        return false;
    }
}

void NotificationObserver::DrainTransactionQueue() {
    {
        std::lock_guard lock(fifoMutex_);
        if (drainRunning_) return;
        drainScheduled_ = false;
        // The wake-up is used up; releasing the hold posts the next one.
        if (drainHold_ && !stopping_) return;
        drainRunning_ = true;
        if (stopping_) {
            ClearFifoLocked();
            drainRunning_ = false;
            notFull_.notify_all();
            return;
        }
    }
    const int64_t passStart = clock_.CounterMs();
    size_t taken = 0;
    size_t passBytes = 0;
    // The pass's spent buffers; the reader gets them back once the pass ends.
    std::vector<std::vector<uint8_t>> spent;
    for (;;) {
        std::vector<uint8_t> message;
        bool got = false;
        bool stop = false;
        {
            std::lock_guard lock(fifoMutex_);
            if (stopping_) {
                ClearFifoLocked();
                stop = true;
            } else if (!drainHold_ && !fifo_.empty() && taken < kDrainPassMessages &&
                       (taken == 0 || passBytes + fifo_.front().size() <= kDrainPassBytes)) {
                message = std::move(fifo_.front());
                fifo_.pop_front();
                queuedBytes_ -= std::min(queuedBytes_, message.size());
                passBytes += message.size();
                ++taken;
                lastDrainProgress_ = clock_.TickCount();
                progressSet_ = true;
                got = true;
            }
        }
        // A reader blocked on the full FIFO is woken once the pass ends, not
        // after every message: woken each time it would take the lock and
        // copy between this thread's messages, and a pass of 256 messages
        // would pay 256 wake-ups.
        if (stop) notFull_.notify_all();
        if (!got) break;
        DecodeTransactionMessage(message.data(), message.size());
        if (message.capacity() <= kSpareBufferBytes && spent.size() < kSpareBuffers) {
            if (spent.empty()) spent.reserve(kDrainPassMessages);
            spent.push_back(std::move(message));
        }
        message = {};
        if (clock_.CounterMs() - passStart >= kDrainPassMs) break;
    }
    bool reschedule = false;
    {
        std::lock_guard lock(fifoMutex_);
        drainRunning_ = false;
        if (!stopping_) {
            for (auto& buffer : spent) {
                if (spare_.size() >= kSpareBuffers) break;
                spare_.push_back(std::move(buffer));
            }
        }
        if (!stopping_ && !drainHold_ && !fifo_.empty()) {
            drainScheduled_ = true;
            reschedule = true;
        }
    }
    if (taken > 0) notFull_.notify_all();
    if (!reschedule) return;
    if (dispatcher_.StartTimer(kDrainNextPassMs, Guarded(&NotificationObserver::DrainTransactionQueue))) return;
    LogDiagnostic("HTTP transaction drain SetTimer failed. error=%lu", 0UL);
    {
        std::lock_guard lock(fifoMutex_);
        if (!stopping_) drainScheduled_ = false;
    }
    ScheduleDrain(false);
}

void NotificationObserver::SetDrainHold(bool hold) {
    {
        std::lock_guard lock(fifoMutex_);
        drainHold_ = hold;
        if (hold || drainScheduled_ || drainRunning_) return;
        drainScheduled_ = true;
    }
    ScheduleDrain(false);
}

void NotificationObserver::DecodeTransactionMessage(const uint8_t* bytes, size_t size) {
    if (!sink_) return;
    // A message cut short still reaches the sink with what it held: missing
    // numbers read as 0, missing strings and parts as empty.
    IpcDecoded<HttpTransactionMessage> d = DecodeHttpTransactionMessage(bytes, size);
    if (d.status == IpcDecodeStatus::Oversized || d.status == IpcDecodeStatus::BadValue) return;
    const bool truncated = d.status == IpcDecodeStatus::Truncated;
    HttpReaderEvents& sink = *sink_;
    switch (d.value.index()) {
        case 0: sink.OnNewTransaction(std::get<0>(d.value)); break;
        case 1: {
            auto& m = std::get<1>(d.value);
            int length = static_cast<int>(m.Data.size());
            sink.OnRequestDataOwned(m.Key.Id, static_cast<int>(m.PacketId), CopyPart(m.Data), length, m.Key.Timestamp);
            break;
        }
        case 2: sink.OnResponse(std::get<2>(d.value)); break;
        case 3: {
            auto& m = std::get<3>(d.value);
            int length = static_cast<int>(m.Data.size());
            sink.OnResponseDataOwned(m.Key.Id, static_cast<int>(m.PacketId), CopyPart(m.Data), length,
                                     m.Key.Timestamp);
            break;
        }
        case 4: sink.OnGrpcMessage(std::get<4>(d.value)); break;
        case 5: {
            auto& m = std::get<5>(d.value);
            // After a part that was not all there the byte count is not read.
            if (truncated) m.SseCapturedBytes = 0;
            sink.OnSseEvent(m);
            break;
        }
        case 6: sink.OnSseSummary(std::get<6>(d.value)); break;
        case 7: sink.OnSseFinalState(std::get<7>(d.value)); break;
        case 8: {
            auto& m = std::get<8>(d.value);
            if (truncated) m.WireSize = 0;
            sink.OnWebSocketFrame(m);
            break;
        }
        default: break;
    }
}

void NotificationObserver::DispatchCaptureNotification(const uint8_t* bytes, size_t size) {
    if (!sink_) return;
    IpcDecoded<CaptureNotification> d = DecodeCaptureNotification(bytes, size);
    if (d.status == IpcDecodeStatus::Oversized) return;
    const CaptureNotification& n = d.value;
    HttpReaderEvents& sink = *sink_;
    const int value2 = static_cast<int>(n.Value2);
    switch (n.Type) {
        case 1: sink.OnFilteredOut(static_cast<int>(n.Value), value2, n.Text3, n.Value3); break;
        case 2: sink.OnTransactionModified(n.Id); break;
        case 3: sink.OnAutoResponderHit(value2, n.Text3, n.Value3); break;
        case 4: sink.OnHttpModifierHit(value2, n.Text3, n.Value3); break;
        case 5: sink.OnDriverState(static_cast<int>(n.Value)); break;
        case 6: sink.OnUndecryptedHttps(n.Text1, n.Text2, UndecryptedCause{n.Value, n.Value2, n.Text3, n.Value3}); break;
        case 7: sink.OnTransactionError(n.Id, static_cast<int>(n.Value)); break;
        case 8: sink.OnDecodingFailed(n.Id, static_cast<int>(n.Value)); break;
        case 9: sink.OnHttpFilterHit(value2, n.Text3, n.Value3); break;
        default: break;
    }
}

void NotificationObserver::DispatchConnectionInfo(const uint8_t* bytes, size_t size) {
    if (!sink_) return;
    IpcDecoded<ConnectionInfoMessage> d = DecodeConnectionInfo(bytes, size);
    if (d.status == IpcDecodeStatus::Oversized) return;
    sink_->OnConnectionInfo(d.value);
}

}  // namespace corvane::HttpReader
