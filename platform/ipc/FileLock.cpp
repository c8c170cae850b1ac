#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/ipc/CaptureGate.h"
#include "platform/ipc/ReadyMarker.h"

namespace corvane {

namespace {

Result<UniqueFd> OpenLockFile(const IpcPlace& place, const std::string& path, bool create) {
    return place.OpenObject(path, create ? IpcObjectOpen::Create : IpcObjectOpen::Open, O_RDWR);
}

// The owner's write lock on the whole file, as an open file description
// lock beside its flock: a kept descriptor can ask the kernel about it with
// one call that takes no lock (a flock cannot be asked without taking it).
struct flock WholeFileWriteLock() {
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

}  // namespace

Result<ReadyMarker> ReadyMarker::Create(const IpcPlace& place, std::string_view name) {
    std::string path = place.PathOf(name);
    if (path.empty()) return Fail("bad IPC object name: " + std::string(name));
    auto fd = OpenLockFile(place, path, true);
    if (!fd) return Fail(fd.error());
    // The start's number goes in before the hold: an opener that finds the
    // marker held reads this start's number, never the last one's.
    const uint64_t start = ProcessStart();
    unsigned char bytes[sizeof start];
    for (size_t i = 0; i < sizeof start; ++i) bytes[i] = static_cast<unsigned char>(start >> (8 * i));
    if (::pwrite(fd.value().get(), bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return Fail("cannot write " + path + ": " + std::strerror(errno));
    // A shared record lock on the whole file, held by this description. The
    // test below asks the kernel about it without taking any lock itself:
    // openers poll the marker every millisecond while a service starts, and
    // a test that took the lock for an instant made the creator's own hold
    // fail, or another test read a lock nobody held.
    struct flock hold{};
    hold.l_type = F_RDLCK;
    hold.l_whence = SEEK_SET;
    if (fcntl(fd.value().get(), F_OFD_SETLK, &hold) != 0)
        return Fail("cannot hold " + path + ": " + std::strerror(errno));
    ReadyMarker m;
    m.fd_ = std::move(fd).value();
    return m;
}

bool ReadyMarker::IsLive(const IpcPlace& place, std::string_view name) {
    std::string path = place.PathOf(name);
    if (path.empty()) return false;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return false;
    struct flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return fcntl(fd.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

uint64_t ReadyMarker::StartOf(const IpcPlace& place, std::string_view name) {
    std::string path = place.PathOf(name);
    if (path.empty()) return 0;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return 0;
    unsigned char bytes[sizeof(uint64_t)];
    if (::pread(fd.get(), bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return 0;
    uint64_t start = 0;
    for (size_t i = 0; i < sizeof bytes; ++i) start |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return start;
}

uint64_t ReadyMarker::ProcessStart() {
    // Drawn once; the process id mixed in tells a forked child from its
    // parent. Never 0, which stands for "none".
    static const uint64_t drawn = [] {
        uint64_t bits = 0;
        if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
            bits = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        return bits;
    }();
    const uint64_t start = drawn ^ (static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull);
    return start == 0 ? uint64_t{1} : start;
}

Result<CaptureGate> CaptureGate::Create(const IpcPlace& place) {
    std::string path = place.PathOf(kCaptureGateName);
    auto fd = OpenLockFile(place, path, true);
    if (!fd) return Fail(fd.error());
    CaptureGate g;
    g.path_ = path;
    g.probe_ = std::move(fd).value();
    return g;
}

Result<CaptureGate> CaptureGate::Open(const IpcPlace& place) {
    std::string path = place.PathOf(kCaptureGateName);
    auto fd = OpenLockFile(place, path, false);
    if (!fd) return Fail(fd.error());
    CaptureGate g;
    g.path_ = path;
    g.probe_ = std::move(fd).value();
    return g;
}

bool CaptureGate::Acquire(uint32_t timeoutMs, const std::function<void()>& beforeSeen) {
    if (path_.empty()) return false;
    if (owner_.valid()) return true;
    // Opened for writing because a write record lock needs it; nothing is written.
    UniqueFd fd(::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            // The flock decides between owners; the record lock on the same
            // description is what testers see. Both go with the description,
            // so a release or the owner's death frees them together.
            if (beforeSeen) beforeSeen();
            struct flock hold = WholeFileWriteLock();
            if (fcntl(fd.get(), F_OFD_SETLK, &hold) == 0) {
                owner_ = std::move(fd);
                return true;
            }
            flock(fd.get(), LOCK_UN);
        } else if (errno != EWOULDBLOCK) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CaptureGate::Release() { owner_.reset(); }

GateState CaptureGate::Test() const {
    if (!probe_.valid()) return GateState::Error;
    struct flock probe = WholeFileWriteLock();
    if (fcntl(probe_.get(), F_OFD_GETLK, &probe) != 0) return GateState::Error;
    return probe.l_type == F_UNLCK ? GateState::Free : GateState::HeldByOther;
}

void CaptureGate::Close() {
    owner_.reset();
    probe_.reset();
    path_.clear();
}

}  // namespace corvane
