#include "platform/base/MappedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "platform/base/UniqueFd.h"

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
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (options.noFollow) flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd.valid()) return Fail("cannot open " + path + ": " + std::strerror(errno));
    struct stat st{};
    if (fstat(fd.get(), &st) != 0) return Fail("cannot inspect " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail("not a regular file: " + path);
    if (static_cast<uint64_t>(st.st_size) > options.maxBytes)
        return Fail("file too large: " + path + " size=" + std::to_string(st.st_size) +
                    " limit=" + std::to_string(options.maxBytes));
    MappedFile file;
    if (st.st_size == 0) return file;
    void* data = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) return Fail("cannot map " + path + ": " + std::strerror(errno));
    file.data_ = data;
    file.size_ = static_cast<size_t>(st.st_size);
    ::madvise(data, file.size_, MADV_SEQUENTIAL);
    return file;
}

}  // namespace corvane
