#include "platform/capturekit/KitStream.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstring>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/DiagnosticSink.h"
#include "platform/base/Folders.h"

namespace corvane::kit {
namespace {

UniqueFd OpenUnnamedTempFile() {
    std::string folder = TempFolder();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return UniqueFd(fd);
    // Filesystems without O_TMPFILE: a named file that is unlinked at once.
    std::string pattern = JoinPath(folder, "corvane-kit-XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return UniqueFd();
    ::unlink(name.data());
    return UniqueFd(fd);
}

bool PwriteAll(int fd, const char* data, size_t length, uint64_t offset) {
    while (length > 0) {
        ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

LogThrottle spoolCutLog;

}  // namespace

ByteBudget& SpoolBudget() {
    static ByteBudget budget(kDefaultSpoolBudget);
    return budget;
}

// One helper thread per file-backed stream while it is written; it writes
// the queued pieces in order, so the file ends up as if written in place.
class KitStream::Spool {
public:
    explicit Spool(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~Spool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // False once a write failed: nothing more is accepted.
    bool Add(const char* data, size_t length, uint64_t offset) {
        std::string bytes;
        {
            std::unique_lock lock(mutex_);
            auto room = [&] { return failed_ || inFlight_ == 0 || inFlight_ + length <= kMaxBytesInFlight; };
            if (!room()) {
                // Waiting for room: the writer must write what is queued now.
                ++waiters_;
                changed_.notify_all();
                changed_.wait(lock, room);
                --waiters_;
            }
            if (failed_) return false;
            inFlight_ += length;
            if (!spare_.empty()) {
                bytes = std::move(spare_.back());
                spare_.pop_back();
                spareBytes_ -= bytes.capacity();
            }
        }
        // Outside the lock, so the writer thread never waits for the copy.
        bytes.assign(data, length);
        {
            std::lock_guard lock(mutex_);
            if (failed_) {
                inFlight_ -= length;
                return false;
            }
            queue_.push_back({std::move(bytes), offset});
            queuedBytes_ += length;
            // The writer is woken for a batch, not for every piece: each
            // wake-up costs two task switches, and a body arrives in frames
            // of 16 KiB. Readers and waiters for room wake it for less.
            if (queuedBytes_ < kWakeBytes) return true;
        }
        changed_.notify_all();
        return true;
    }

    bool Settle() {
        std::unique_lock lock(mutex_);
        if (!failed_ && inFlight_ != 0) {
            ++waiters_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return failed_ || inFlight_ == 0; });
            --waiters_;
        }
        return !failed_;
    }

private:
    struct Piece {
        std::string bytes;
        uint64_t offset;
    };

    void Run() {
        std::unique_lock lock(mutex_);
        std::vector<Piece> batch;
        while (true) {
            changed_.wait(lock, [&] { return stop_ || (!queue_.empty() && (queuedBytes_ >= kWakeBytes || waiters_ > 0)); });
            // Stopped: what is still queued goes with the file (callers settle first when it matters).
            if (stop_) return;
            // Pieces that follow each other go out in one call: large writes
            // cost the file system less per byte.
            batch.clear();
            size_t bytes = 0;
            while (!queue_.empty() && batch.size() < kMaxBatch &&
                   (batch.empty() || queue_.front().offset == batch.back().offset + batch.back().bytes.size())) {
                bytes += queue_.front().bytes.size();
                queuedBytes_ -= queue_.front().bytes.size();
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            lock.unlock();
            bool ok = WriteBatch(batch);
            if (!ok) LogDiagnostic("Kit stream write of %zu bytes failed: %s", bytes, std::strerror(errno));
            lock.lock();
            inFlight_ -= bytes;
            // Written buffers serve the next pieces: fresh memory for every
            // piece of a large body costs a page fault per page.
            for (auto& piece : batch) {
                size_t capacity = piece.bytes.capacity();
                if (spareBytes_ + capacity > kMaxBytesInFlight) break;
                spareBytes_ += capacity;
                spare_.push_back(std::move(piece.bytes));
            }
            if (!ok) {
                failed_ = true;
                for (const auto& p : queue_) inFlight_ -= p.bytes.size();
                queue_.clear();
                queuedBytes_ = 0;
            }
            changed_.notify_all();
        }
    }

    bool WriteBatch(const std::vector<Piece>& batch) {
        iovec parts[kMaxBatch];
        size_t count = batch.size();
        for (size_t i = 0; i < count; ++i)
            parts[i] = {const_cast<char*>(batch[i].bytes.data()), batch[i].bytes.size()};
        uint64_t offset = batch.front().offset;
        size_t first = 0;
        while (first < count) {
            ssize_t n = ::pwritev(fd_, parts + first, static_cast<int>(count - first), static_cast<off_t>(offset));
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) {
                errno = EIO;
                return false;
            }
            offset += static_cast<uint64_t>(n);
            for (size_t left = static_cast<size_t>(n); left > 0;) {
                size_t take = std::min(left, parts[first].iov_len);
                parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + take;
                parts[first].iov_len -= take;
                left -= take;
                if (parts[first].iov_len == 0) ++first;
            }
            while (first < count && parts[first].iov_len == 0) ++first;
        }
        return true;
    }

    static constexpr size_t kMaxBatch = 32;
    static constexpr size_t kWakeBytes = 256u << 10;

    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> queue_;
    size_t inFlight_ = 0;
    size_t queuedBytes_ = 0;  // of queue_, not yet taken by the writer
    int waiters_ = 0;         // threads waiting for the writer to catch up
    std::vector<std::string> spare_;  // written pieces' buffers, kept for reuse
    size_t spareBytes_ = 0;
    bool failed_ = false;
    bool stop_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

KitStream::KitStream(uint64_t memoryLimit) : memoryLimit_(memoryLimit) {}

KitStream::~KitStream() = default;

bool KitStream::settle() const { return !spool_ || spool_->Settle(); }

void KitStream::stopSpool() {
    if (!spool_) return;
    if (!spool_->Settle()) good_ = false;
    spool_.reset();
}

bool KitStream::good() const { return good_ && settle(); }

uint64_t KitStream::seek(int64_t offset, SeekOrigin origin) {
    int64_t base = 0;
    if (origin == SeekOrigin::Current) base = static_cast<int64_t>(position_);
    if (origin == SeekOrigin::End) base = static_cast<int64_t>(size_);
    int64_t target = base + offset;
    if (offset > 0 && target < base) target = static_cast<int64_t>(size_);  // overflow
    target = std::clamp<int64_t>(target, 0, static_cast<int64_t>(size_));
    position_ = static_cast<uint64_t>(target);
    return position_;
}

int64_t KitStream::readAt(uint64_t offset, void* buffer, size_t length) const {
    if (offset >= size_ || length == 0) return 0;
    size_t count = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
    if (!settle()) return -1;
    if (!file_.valid()) {
        std::memcpy(buffer, memory_.data() + offset, count);
        return static_cast<int64_t>(count);
    }
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(file_.get(), static_cast<char*>(buffer) + done, count - done,
                            static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t KitStream::read(void* buffer, size_t length) {
    int64_t n = readAt(position_, buffer, length);
    if (n > 0) position_ += static_cast<uint64_t>(n);
    return n;
}

bool KitStream::moveToFile() {
    UniqueFd fd = OpenUnnamedTempFile();
    if (!fd.valid()) {
        LogDiagnostic("Kit stream cannot open a temporary file in %s: %s", TempFolder().c_str(),
                      std::strerror(errno));
        return false;
    }
    if (!memory_.empty() && !PwriteAll(fd.get(), memory_.data(), memory_.size(), 0)) return false;
    file_ = std::move(fd);
    std::string().swap(memory_);
    return true;
}

bool KitStream::chargeSpool(uint64_t end) {
    if (end <= spoolShare_.bytes()) return true;
    if (!spoolShare_) spoolShare_ = SpoolBudget().TryReserve(0);
    const uint64_t more = end - spoolShare_.bytes();
    if (!cuttable_) {
        spoolShare_.Grow(more);
        return true;
    }
    if (spoolShare_.TryGrow(more)) return true;
    cut_ = true;
    if (spoolCutLog.ShouldLog(GetTickCount()))
        LogDiagnostic("A captured body copy is cut at %llu bytes: temporary files hold the spool budget "
                      "(held=%llu, budget=%llu); the body goes on uncut.",
                      static_cast<unsigned long long>(size_), static_cast<unsigned long long>(SpoolBudget().held()),
                      static_cast<unsigned long long>(SpoolBudget().limit()));
    return false;
}

int64_t KitStream::write(const void* buffer, size_t length) {
    if (!good_) return -1;
    if (length == 0) return 0;
    // A cut copy ends where the budget stopped it; the caller sent the bytes on.
    if (cut_) return static_cast<int64_t>(length);
    uint64_t end = position_ + length;
    if ((file_.valid() || end > memoryLimit_) && !chargeSpool(end)) return static_cast<int64_t>(length);
    if (!file_.valid() && end > memoryLimit_ && !moveToFile()) {
        spoolShare_.Release();
        good_ = false;
        return -1;
    }
    if (file_.valid()) {
        if (!spool_) spool_ = std::make_unique<Spool>(file_.get());
        if (!spool_->Add(static_cast<const char*>(buffer), length, position_)) {
            good_ = false;
            return -1;
        }
    } else {
        if (position_ == memory_.size()) {
            memory_.append(static_cast<const char*>(buffer), length);  // no zeros written first
        } else {
            if (end > memory_.size()) memory_.resize(static_cast<size_t>(end));
            std::memcpy(memory_.data() + position_, buffer, length);
        }
    }
    position_ = end;
    size_ = std::max(size_, end);
    return static_cast<int64_t>(length);
}

bool KitStream::copyTo(KitStream& target) const {
    if (&target == this) return false;
    if (!settle()) return false;
    if (!file_.valid()) return target.write(memory_.data(), static_cast<size_t>(size_)) >= 0 || size_ == 0;
    std::vector<char> chunk(1 << 16);
    for (uint64_t offset = 0; offset < size_;) {
        int64_t n = readAt(offset, chunk.data(), chunk.size());
        if (n <= 0) return false;
        if (target.write(chunk.data(), static_cast<size_t>(n)) < 0) return false;
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

void KitStream::truncate() {
    stopSpool();
    size_ = position_;
    if (file_.valid()) {
        if (::ftruncate(file_.get(), static_cast<off_t>(size_)) != 0) good_ = false;
        spoolShare_.ShrinkTo(size_);
    } else {
        memory_.resize(static_cast<size_t>(size_));
    }
}

void KitStream::reset() {
    spool_.reset();  // its pending bytes are thrown away with the file
    file_.reset();
    // Room within the memory limit stays for what is written next: a stream
    // that lets go of what it sent refills it at once.
    if (memory_.capacity() > memoryLimit_)
        std::string().swap(memory_);
    else
        memory_.clear();
    spoolShare_.Release();
    size_ = 0;
    position_ = 0;
    good_ = true;
    cut_ = false;
}

void KitStream::swapContents(KitStream& other) {
    stopSpool();
    other.stopSpool();
    std::swap(memory_, other.memory_);
    std::swap(file_, other.file_);
    std::swap(size_, other.size_);
    std::swap(position_, other.position_);
    std::swap(good_, other.good_);
    std::swap(cut_, other.cut_);
    std::swap(spoolShare_, other.spoolShare_);
}

std::string KitStream::readAll() const {
    std::string out(static_cast<size_t>(size_), '\0');
    int64_t n = readAt(0, out.data(), out.size());
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

}  // namespace corvane::kit
