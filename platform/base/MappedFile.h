#pragma once
// A file mapped read-only, for readers of files too large to copy into memory
// first: the kernel pages the bytes in as they are read and can drop them
// again, so reading costs no heap.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/AtomicFile.h"
#include "platform/base/Result.h"

namespace corvane {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Refuses what ReadWholeFile refuses, with the same texts. The mapping
    // is private, but another program that cuts the file short while it is
    // read still faults the reader (SIGBUS), as with any mapped file.
    static Result<MappedFile> Open(const std::string& path, const ReadFileOptions& options = {});

    std::string_view view() const { return {static_cast<const char*>(data_), size_}; }
    // Lets the kernel drop the pages wholly inside [begin, end) now rather
    // than under memory pressure, for a reader done with them: a one-pass
    // reader then holds a window of the file, not all of it. Reading them
    // again pages them back in from the file.
    void DropPages(size_t begin, size_t end) const;

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace corvane
