#pragma once
// The byte buffer of every message: little-endian numbers, strings as a u32
// byte count followed by the bytes. It owns its storage or borrows someone
// else's bytes. Reads never run past the end: a read that does not fit leaves
// the position where it was and reports false (or an empty string).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <memory>

namespace corvane {

class IpcBuffer {
public:
    IpcBuffer() = default;
    IpcBuffer(IpcBuffer&&) noexcept = default;
    IpcBuffer& operator=(IpcBuffer&&) noexcept = default;
    IpcBuffer(const IpcBuffer& other) { *this = other; }
    IpcBuffer& operator=(const IpcBuffer& other);
    IpcBuffer(const void* bytes, size_t length) { Append(bytes, length); position_ = 0; }
    // A buffer that reads `bytes` in place; the bytes must outlive it.
    static IpcBuffer Borrow(const void* bytes, size_t length);

    // Appends at the position and moves position and size to the new end.
    size_t Append(const void* bytes, size_t length);
    size_t Append(std::string_view bytes) { return Append(bytes.data(), bytes.size()); }
    void AppendU32(uint32_t v);
    void AppendU64(uint64_t v);
    void AppendI64(int64_t v) { AppendU64(static_cast<uint64_t>(v)); }
    void AppendString(std::string_view s);  // u32 length, then the bytes

    bool ReadU32(uint32_t& v);
    bool ReadU64(uint64_t& v);
    bool ReadI64(int64_t& v);
    // Missing length word: empty, position unchanged. A length beyond what
    // remains: empty, position just past the length word.
    std::string ReadString();
    // Like ReadString, but tells whether the whole string was there.
    bool ReadString(std::string& out);
    // Copies n bytes; when fewer remain the destination gets n zero bytes and
    // the position stays.
    void ReadBytes(void* destination, size_t n);
    bool ReadBytes(std::string& out, size_t n);

    void Clear();    // empty, owning
    void Release();  // also frees the storage

    const uint8_t* data() const { return borrowed_ ? borrowed_ : storage_.get(); }
    size_t size() const { return size_; }
    size_t position() const { return position_; }
    size_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }
    void SetPosition(size_t p) { position_ = p; }
    bool owns() const { return borrowed_ == nullptr; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data()), size_}; }

private:
    // Plain bytes: growing never fills what is about to be overwritten.
    std::unique_ptr<uint8_t[]> storage_;
    size_t capacity_ = 0;
    const uint8_t* borrowed_ = nullptr;
    size_t position_ = 0;
    size_t size_ = 0;
};

}  // namespace corvane
