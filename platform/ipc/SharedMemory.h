#pragma once
// A named shared-memory object: a regular file in the IPC folder mapped
// MAP_SHARED, so every process that maps the same name sees the same bytes.
// The descriptor is closed once mapped; the mapping keeps the object.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/Result.h"
#include "platform/base/UniqueFd.h"
#include "platform/ipc/IpcPlace.h"

namespace corvane {

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory() { Reset(); }
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the object or takes over an existing one of the same name (its
    // bytes stay; the caller rewrites what it needs). New bytes read as zero.
    static Result<SharedMemory> Create(const IpcPlace& place, std::string_view name, size_t size);
    // Maps an existing object, which must hold at least `size` bytes.
    static Result<SharedMemory> Open(const IpcPlace& place, std::string_view name, size_t size);
    // Opens the object, creating it when absent.
    static Result<SharedMemory> OpenOrCreate(const IpcPlace& place, std::string_view name, size_t size);

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool valid() const { return data_ != nullptr; }
    void Reset();

private:
    enum class How { Create, Open, OpenOrCreate };
    static Result<SharedMemory> Map(const IpcPlace& place, std::string_view name, size_t size, How how);

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace corvane
