#include "ipc/IpcBuffer.h"

#include <algorithm>
#include <cstring>

namespace corvane {

IpcBuffer IpcBuffer::Borrow(const void* bytes, size_t length) {
    IpcBuffer b;
    if (bytes && length > 0) {
        b.borrowed_ = static_cast<const uint8_t*>(bytes);
        b.size_ = length;
    }
    return b;
}

IpcBuffer& IpcBuffer::operator=(const IpcBuffer& other) {
    if (this == &other) return *this;
    Release();
    if (other.size_ > 0) {
        Append(other.data(), other.size_);
    }
    position_ = other.position_;
    return *this;
}

size_t IpcBuffer::Append(const void* bytes, size_t length) {
    if (!bytes || length == 0) return size_;
    size_t end = position_ + length;
    const uint8_t* old = data();
    if (borrowed_ || end > capacity_) {
        size_t capacity = std::max<size_t>(1024, 2 * capacity_);
        while (capacity < end) capacity *= 2;
        std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
        if (size_ > 0) std::memcpy(grown.get(), old, size_);
        storage_ = std::move(grown);
        capacity_ = capacity;
        borrowed_ = nullptr;
    }
    if (position_ > size_) std::memset(storage_.get() + size_, 0, position_ - size_);
    std::memcpy(storage_.get() + position_, bytes, length);
    position_ = end;
    size_ = std::max(size_, end);
    return size_;
}

void IpcBuffer::AppendU32(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    Append(b, 4);
}

void IpcBuffer::AppendU64(uint64_t v) {
    AppendU32(static_cast<uint32_t>(v));
    AppendU32(static_cast<uint32_t>(v >> 32));
}

void IpcBuffer::AppendString(std::string_view s) {
    AppendU32(static_cast<uint32_t>(s.size()));
    Append(s.data(), s.size());
}

bool IpcBuffer::ReadU32(uint32_t& v) {
    if (remaining() < 4) return false;
    const uint8_t* p = data() + position_;
    v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    position_ += 4;
    return true;
}

bool IpcBuffer::ReadU64(uint64_t& v) {
    if (remaining() < 8) return false;
    uint32_t lo = 0, hi = 0;
    ReadU32(lo);
    ReadU32(hi);
    v = uint64_t{lo} | uint64_t{hi} << 32;
    return true;
}

bool IpcBuffer::ReadI64(int64_t& v) {
    uint64_t u = 0;
    if (!ReadU64(u)) return false;
    v = static_cast<int64_t>(u);
    return true;
}

bool IpcBuffer::ReadString(std::string& out) {
    out.clear();
    uint32_t length = 0;
    if (!ReadU32(length)) return false;
    // The length is the sender's; it counts only if that many bytes are here.
    if (length > remaining() || length > 0x7fffffffu) return false;
    out.assign(reinterpret_cast<const char*>(data() + position_), length);
    position_ += length;
    return true;
}

std::string IpcBuffer::ReadString() {
    std::string s;
    ReadString(s);
    return s;
}

void IpcBuffer::ReadBytes(void* destination, size_t n) {
    if (n == 0 || !destination) return;
    if (remaining() < n) {
        std::memset(destination, 0, n);
        return;
    }
    std::memcpy(destination, data() + position_, n);
    position_ += n;
}

bool IpcBuffer::ReadBytes(std::string& out, size_t n) {
    out.clear();
    if (remaining() < n) return false;
    out.assign(reinterpret_cast<const char*>(data() + position_), n);
    position_ += n;
    return true;
}

void IpcBuffer::Clear() {
    borrowed_ = nullptr;
    position_ = 0;
    size_ = 0;
}

void IpcBuffer::Release() {
    Clear();
    storage_.reset();
    capacity_ = 0;
}

}  // namespace corvane
