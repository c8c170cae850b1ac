#include "platform/ipc/SharedMemory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <utility>

namespace corvane {

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        Reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SharedMemory::Reset() {
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

Result<SharedMemory> SharedMemory::Create(const IpcPlace& place, std::string_view name, size_t size) {
    return Map(place, name, size, How::Create);
}
Result<SharedMemory> SharedMemory::Open(const IpcPlace& place, std::string_view name, size_t size) {
    return Map(place, name, size, How::Open);
}
Result<SharedMemory> SharedMemory::OpenOrCreate(const IpcPlace& place, std::string_view name, size_t size) {
    return Map(place, name, size, How::OpenOrCreate);
}

Result<SharedMemory> SharedMemory::Map(const IpcPlace& place, std::string_view name, size_t size, How how) {
    std::string path = place.PathOf(name);
    if (path.empty() || size == 0) return Fail("bad IPC object name: " + std::string(name));
    IpcObjectOpen open = how == How::Create ? IpcObjectOpen::Create
                         : how == How::Open ? IpcObjectOpen::Open
                                            : IpcObjectOpen::OpenOrCreate;
    auto opened = place.OpenObject(path, open, O_RDWR);
    if (!opened) return Fail(opened.error());
    UniqueFd fd = std::move(opened).value();
    struct stat st{};
    if (fstat(fd.get(), &st) != 0) return Fail("cannot inspect " + path + ": " + std::strerror(errno));
    // A mapping beyond the end of the file faults on access, so a short file
    // is grown by its creator and refused by an opener.
    if (static_cast<size_t>(st.st_size) < size) {
        if (how == How::Open) return Fail("IPC object too small: " + path);
        if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
            return Fail("cannot size " + path + ": " + std::strerror(errno));
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p == MAP_FAILED) return Fail("cannot map " + path + ": " + std::strerror(errno));
    SharedMemory m;
    m.data_ = static_cast<uint8_t*>(p);
    m.size_ = size;
    return m;
}

}  // namespace corvane
