#include "platform/base/MappedFile.h"

#include <errno.h>
#include <sys/mman.h>

#include <cstring>
#include <utility>

namespace corvane {

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_) ::munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

Result<MappedFile> MappedFile::Open(const std::string& path, const ReadFileOptions& options) {
    uint64_t size = 0;
    Result<UniqueFd> fd = OpenFileForReading(path, options, size);
    if (!fd.ok()) return Fail(fd.error());
    MappedFile file;
    if (size == 0) return file;
    void* data = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd.value().get(), 0);
    if (data == MAP_FAILED) return Fail("cannot map " + path + ": " + std::strerror(errno));
    file.data_ = data;
    file.size_ = static_cast<size_t>(size);
    ::madvise(data, file.size_, MADV_SEQUENTIAL);
    return file;
}

}  // namespace corvane
