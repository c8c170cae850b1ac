#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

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

// A fresh description that can take the lock exclusively means nobody holds it.
GateState TestLock(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return errno == ENOENT ? GateState::Free : GateState::Error;
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return GateState::Free;  // closing the fd releases it
    return errno == EWOULDBLOCK ? GateState::HeldByOther : GateState::Error;
}

}  // namespace

Result<ReadyMarker> ReadyMarker::Create(const IpcPlace& place, std::string_view name) {
    std::string path = place.PathOf(name);
    if (path.empty()) return Fail("bad IPC object name: " + std::string(name));
    auto fd = OpenLockFile(place, path, true);
    if (!fd) return Fail(fd.error());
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

Result<CaptureGate> CaptureGate::Create(const IpcPlace& place) {
    std::string path = place.PathOf(kCaptureGateName);
    auto fd = OpenLockFile(place, path, true);
    if (!fd) return Fail(fd.error());
    CaptureGate g;
    g.path_ = path;
    return g;
}

Result<CaptureGate> CaptureGate::Open(const IpcPlace& place) {
    std::string path = place.PathOf(kCaptureGateName);
    auto fd = OpenLockFile(place, path, false);
    if (!fd) return Fail(fd.error());
    CaptureGate g;
    g.path_ = path;
    return g;
}

bool CaptureGate::Acquire(uint32_t timeoutMs) {
    if (path_.empty()) return false;
    if (owner_.valid()) return true;
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            owner_ = std::move(fd);
            return true;
        }
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CaptureGate::Release() { owner_.reset(); }

GateState CaptureGate::Test() const {
    if (path_.empty()) return GateState::Error;
    return TestLock(path_);
}

void CaptureGate::Close() {
    owner_.reset();
    path_.clear();
}

}  // namespace corvane
