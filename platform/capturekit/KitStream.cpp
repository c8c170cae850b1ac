#include "platform/capturekit/KitStream.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/Folders.h"
#include "service/LogDiagnostic.h"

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

}  // namespace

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

int64_t KitStream::write(const void* buffer, size_t length) {
    if (!good_) return -1;
    if (length == 0) return 0;
    uint64_t end = position_ + length;
    if (!file_.valid() && end > memoryLimit_ && !moveToFile()) {
        good_ = false;
        return -1;
    }
    if (file_.valid()) {
        if (!PwriteAll(file_.get(), static_cast<const char*>(buffer), length, position_)) {
            LogDiagnostic("Kit stream write of %zu bytes failed: %s", length, std::strerror(errno));
            good_ = false;
            return -1;
        }
    } else {
        if (end > memory_.size()) memory_.resize(static_cast<size_t>(end));
        std::memcpy(memory_.data() + position_, buffer, length);
    }
    position_ = end;
    size_ = std::max(size_, end);
    return static_cast<int64_t>(length);
}

bool KitStream::copyTo(KitStream& target) const {
    if (&target == this) return false;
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
    size_ = position_;
    if (file_.valid()) {
        if (::ftruncate(file_.get(), static_cast<off_t>(size_)) != 0) good_ = false;
    } else {
        memory_.resize(static_cast<size_t>(size_));
    }
}

void KitStream::reset() {
    file_.reset();
    std::string().swap(memory_);
    size_ = 0;
    position_ = 0;
    good_ = true;
}

void KitStream::swapContents(KitStream& other) {
    std::swap(memory_, other.memory_);
    std::swap(file_, other.file_);
    std::swap(size_, other.size_);
    std::swap(position_, other.position_);
    std::swap(good_, other.good_);
}

std::string KitStream::readAll() const {
    std::string out(static_cast<size_t>(size_), '\0');
    int64_t n = readAt(0, out.data(), out.size());
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

}  // namespace corvane::kit
