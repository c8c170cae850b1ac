#include "platform/tls/ClientHello.h"

#include <algorithm>

namespace corvane::tls {
namespace {

constexpr uint8_t kRecordHandshake = 22;
constexpr uint8_t kHandshakeClientHello = 1;
constexpr size_t kRecordHeader = 5;
constexpr size_t kHandshakeHeader = 4;
constexpr size_t kMaxRecordPayload = 16384;  // plaintext records only
constexpr size_t kRandomBytes = 32;
constexpr uint16_t kExtensionServerName = 0;
constexpr uint16_t kExtensionAlpn = 16;
constexpr uint8_t kServerNameHost = 0;
constexpr size_t kMaxServerName = 255;
// Tiny records could stretch a hello over many times its size; past this
// many bytes of records it is refused.
constexpr size_t kMaxClientHelloInput = 2 * kMaxClientHelloBytes;

// Bounds-checked reader over one buffer; any overrun sets `failed` and all
// later reads return nothing.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    bool failed() const { return failed_; }
    bool empty() const { return pos_ >= data_.size(); }
    uint32_t U8() { return Take(1) ? static_cast<uint8_t>(data_[pos_ - 1]) : 0; }
    uint32_t U16() {
        uint32_t high = U8();
        return (high << 8) | U8();
    }
    uint32_t U24() {
        uint32_t high = U8();
        return (high << 16) | U16();
    }
    std::string_view Bytes(size_t n) { return Take(n) ? data_.substr(pos_ - n, n) : std::string_view(); }
    // A length-prefixed block; an overrun fails this reader.
    Reader Block8() { return Reader(Bytes(U8())); }
    Reader Block16() { return Reader(Bytes(U16())); }

private:
    bool Take(size_t n) {
        if (failed_ || data_.size() - pos_ < n) {
            failed_ = true;
            return false;
        }
        pos_ += n;
        return true;
    }
    std::string_view data_;
    size_t pos_ = 0;
    bool failed_ = false;
};

bool IsPrintableName(std::string_view name) {
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7f) return false;
    }
    return true;
}

bool ParseServerNameExtension(Reader ext, ClientHelloInfo& info) {
    Reader list = ext.Block16();
    if (ext.failed() || !ext.empty()) return false;
    while (!list.empty()) {
        uint32_t nameType = list.U8();
        std::string_view name = list.Bytes(list.U16());
        if (list.failed()) return false;
        if (nameType != kServerNameHost || !info.serverName.empty()) continue;
        if (name.empty() || name.size() > kMaxServerName || !IsPrintableName(name)) return false;
        info.serverName.assign(name);
    }
    return true;
}

bool ParseAlpnExtension(Reader ext, ClientHelloInfo& info) {
    Reader list = ext.Block16();
    if (ext.failed() || !ext.empty()) return false;
    while (!list.empty()) {
        std::string_view protocol = list.Bytes(list.U8());
        if (list.failed() || protocol.empty()) return false;
        info.alpn.emplace_back(protocol);
    }
    return true;
}

bool ParseHelloBody(std::string_view body, ClientHelloInfo& info) {
    Reader r(body);
    info.helloVersion = static_cast<uint16_t>(r.U16());
    r.Bytes(kRandomBytes);
    r.Block8();   // session id
    r.Block16();  // cipher suites
    r.Block8();   // compression methods
    if (r.failed()) return false;
    if (r.empty()) return true;  // a hello without extensions
    Reader extensions = r.Block16();
    if (r.failed() || !r.empty()) return false;
    bool sawServerName = false, sawAlpn = false;
    while (!extensions.empty()) {
        uint32_t type = extensions.U16();
        Reader ext = extensions.Block16();
        if (extensions.failed()) return false;
        if (type == kExtensionServerName) {
            if (sawServerName || !ParseServerNameExtension(ext, info)) return false;
            sawServerName = true;
        } else if (type == kExtensionAlpn) {
            if (sawAlpn || !ParseAlpnExtension(ext, info)) return false;
            sawAlpn = true;
        }
    }
    return true;
}

ClientHelloInfo WithStatus(ClientHelloStatus status) {
    ClientHelloInfo info;
    info.status = status;
    return info;
}

}  // namespace

ClientHelloInfo ParseClientHello(std::string_view bytes) {
    // Decide NotTls from as few bytes as possible: content type, then the
    // record version's major byte, then the handshake type.
    if (bytes.empty()) return WithStatus(ClientHelloStatus::NeedMore);
    if (static_cast<uint8_t>(bytes[0]) != kRecordHandshake) return WithStatus(ClientHelloStatus::NotTls);
    if (bytes.size() < 2) return WithStatus(ClientHelloStatus::NeedMore);
    if (static_cast<uint8_t>(bytes[1]) != 3) return WithStatus(ClientHelloStatus::NotTls);
    if (bytes.size() < 3) return WithStatus(ClientHelloStatus::NeedMore);
    if (static_cast<uint8_t>(bytes[2]) > 4) return WithStatus(ClientHelloStatus::NotTls);
    if (bytes.size() > kRecordHeader &&
        static_cast<uint8_t>(bytes[kRecordHeader]) != kHandshakeClientHello)
        return WithStatus(ClientHelloStatus::NotTls);

    ClientHelloInfo info;
    info.recordVersion = static_cast<uint16_t>((static_cast<uint8_t>(bytes[1]) << 8) | static_cast<uint8_t>(bytes[2]));

    // Gather the handshake bytes of successive records until the hello's own
    // length is reached; a record of another type in between is a fault.
    std::string handshake;
    size_t pos = 0;
    size_t needed = 0;  // total hello bytes incl. its header, once known
    while (true) {
        if (bytes.size() - pos < kRecordHeader) return WithStatus(ClientHelloStatus::NeedMore);
        auto type = static_cast<uint8_t>(bytes[pos]);
        auto major = static_cast<uint8_t>(bytes[pos + 1]);
        size_t length = (static_cast<size_t>(static_cast<uint8_t>(bytes[pos + 3])) << 8) |
                        static_cast<uint8_t>(bytes[pos + 4]);
        if (type != kRecordHandshake || major != 3 || length == 0 || length > kMaxRecordPayload)
            return WithStatus(ClientHelloStatus::Malformed);
        pos += kRecordHeader;
        size_t available = std::min(length, bytes.size() - pos);
        size_t want = needed ? needed - handshake.size() : length;
        handshake.append(bytes.substr(pos, std::min(available, want)));

        if (!needed && handshake.size() >= kHandshakeHeader) {
            auto h = reinterpret_cast<const uint8_t*>(handshake.data());
            if (h[0] != kHandshakeClientHello) return WithStatus(ClientHelloStatus::NotTls);
            size_t bodyLength = (static_cast<size_t>(h[1]) << 16) | (static_cast<size_t>(h[2]) << 8) | h[3];
            if (bodyLength > kMaxClientHelloBytes) return WithStatus(ClientHelloStatus::Malformed);
            needed = kHandshakeHeader + bodyLength;
            // Bytes after the hello within its record belong to a later
            // handshake message; the hello ends here.
            if (handshake.size() > needed) handshake.resize(needed);
        }
        // Tls only once the records holding the hello are complete, so
        // `consumed` never runs past what was received.
        if (available < length) return WithStatus(ClientHelloStatus::NeedMore);
        pos += length;
        if (needed && handshake.size() >= needed) {
            info.consumed = pos;
            break;
        }
        if (pos > kMaxClientHelloInput) return WithStatus(ClientHelloStatus::Malformed);
    }

    if (!ParseHelloBody(std::string_view(handshake).substr(kHandshakeHeader), info))
        return WithStatus(ClientHelloStatus::Malformed);
    info.status = ClientHelloStatus::Tls;
    return info;
}

}  // namespace corvane::tls
