#include "platform/base/MappedFile.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

void MappedFile::DropPages(size_t begin, size_t end) const {
    if (!data_) return;
    end = std::min(end, size_);
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    begin = (begin + page - 1) / page * page;
    end = end / page * page;
    if (begin >= end) return;
    // The mapping is read-only and private, so no page holds a change of
    // ours: dropping one only forgets the copy of the file.
    ::madvise(static_cast<char*>(data_) + begin, end - begin, MADV_DONTNEED);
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
