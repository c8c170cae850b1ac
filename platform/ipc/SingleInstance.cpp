#include "platform/ipc/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace corvane {
namespace {

// What a holder on its way out writes into its mark; a new holder empties it.
constexpr std::string_view kClosingNote = "closing\n";

bool SaysClosing(int fd) {
    char text[kClosingNote.size()] = {};
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    return got == static_cast<ssize_t>(kClosingNote.size()) && std::string_view(text, sizeof text) == kClosingNote;
}

}  // namespace

IpcPlace SingleInstanceLock::DesktopPlace() {
    const char* test = std::getenv("CORVANE_IPC_DIR");
    return IpcPlace(test && *test ? std::string(test) : UserIdRuntimeFolder(), IpcAccessFor(RunMode::Embedded));
}

std::string SingleInstanceLock::PathIn(const IpcPlace& place) {
    constexpr std::string_view kLocalPrefix = "Local\\";
    std::string_view name = kSingleInstanceName;
    name.remove_prefix(kLocalPrefix.size());
    return place.PathOf(name);
}

InstanceClaim SingleInstanceLock::Acquire(const IpcPlace& place, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return InstanceClaim::Error;
    };
    if (fd_.valid()) return InstanceClaim::Acquired;
    if (Status prepared = place.Prepare(); !prepared) return fail(prepared.error());
    const std::string path = PathIn(place);
    auto opened = place.OpenObject(path, IpcObjectOpen::OpenOrCreate, O_RDWR);
    if (!opened) return fail(opened.error());
    UniqueFd fd = std::move(opened).value();
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return SaysClosing(fd.get()) ? InstanceClaim::Closing : InstanceClaim::AlreadyRunning;
        return fail("cannot lock " + path + ": " + std::strerror(errno));
    }
    // The note of a holder that has ended since is not this one's.
    if (::ftruncate(fd.get(), 0) != 0) return fail("cannot empty " + path + ": " + std::strerror(errno));
    fd_ = std::move(fd);
    return InstanceClaim::Acquired;
}

void SingleInstanceLock::MarkClosing() {
    if (!fd_.valid()) return;
    // Best effort: without the note a start meanwhile hears that the program runs.
    (void)::pwrite(fd_.get(), kClosingNote.data(), kClosingNote.size(), 0);
}

bool SingleInstanceLock::IsRunning(const IpcPlace& place) {
    const std::string path = PathIn(place);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return false;
    return flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace corvane
