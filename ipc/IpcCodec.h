#pragma once
// Encoders and decoders of every record that crosses the IPC channel. All
// numbers little-endian; strings a u32 byte count and the bytes.
//
// Decoders never read past the input and never trust a length: they return a
// status with the record. A byte part cut short (fewer bytes than its
// length) reads as that many zero bytes, a length above the largest part as
// an empty part; the status says Truncated either way. For the three lenient records (notification,
// connection info, engine command) `value` also holds what the reader makes of
// a short message (missing numbers 0, missing strings empty; a notification's
// Text3/Value3 only when both are there and nothing follows), while `status`
// tells whether the record was whole.

#include <cstddef>
#include <cstdint>

#include "ipc/IpcBuffer.h"
#include "ipc/IpcChunk.h"
#include "ipc/IpcRecords.h"

namespace corvane {

enum class IpcDecodeStatus {
    Ok = 0,
    Truncated,      // a field, string or part is cut short
    TrailingBytes,  // bytes follow the last field
    Oversized,      // the message is longer than its record may be
    BadValue,       // a field holds a value the record does not allow
};
const char* IpcDecodeStatusText(IpcDecodeStatus status);

template <class T>
struct IpcDecoded {
    IpcDecodeStatus status = IpcDecodeStatus::Truncated;
    T value{};
    bool ok() const { return status == IpcDecodeStatus::Ok; }
};

// Largest HttpTransaction message: one chunk.
inline constexpr size_t kHttpTransactionMessageMax = 24320;
// Size of the kind and TransactionKey that start every transaction message.
inline constexpr size_t kHttpTransactionPrefixSize = 84;
// Largest byte part of one message (kinds 1, 3, 5, 8; gRPC parts are smaller).
// The reader allocates a cut-short part by its length, so no more than this.
inline constexpr size_t kHttpBodyPartMax = 24064;

void EncodeTransactionKey(const TransactionKey& key, IpcBuffer& out);
void EncodeHttpTransactionMessage(const HttpTransactionMessage& message, IpcBuffer& out);
IpcDecoded<HttpTransactionMessage> DecodeHttpTransactionMessage(const uint8_t* bytes, size_t size);

void EncodeCaptureNotification(const CaptureNotification& n, IpcBuffer& out);
IpcDecoded<CaptureNotification> DecodeCaptureNotification(const uint8_t* bytes, size_t size);

void EncodeConnectionInfo(const ConnectionInfoMessage& m, IpcBuffer& out);
IpcDecoded<ConnectionInfoMessage> DecodeConnectionInfo(const uint8_t* bytes, size_t size);

void EncodeEngineCommand(const EngineCommand& c, IpcBuffer& out);
IpcDecoded<EngineCommand> DecodeEngineCommand(const uint8_t* bytes, size_t size);

// The document always carries what `doc.Block` says (no block when not
// Present). Loading the XML is the rules catalog's business.
void EncodeSettingsDocument(const SettingsDocument& doc, IpcBuffer& out);
IpcDecoded<SettingsDocument> DecodeSettingsDocument(const uint8_t* bytes, size_t size);

void EncodeSettingsApplyResult(const SettingsApplyResult& r, IpcBuffer& out);
// Accepts only magic "HSPR", version 1, kind 1 with status 0 or 1 or kind 2
// with status 2..5, non-zero authoritative revision and generation, and
// exactly 48 bytes.
IpcDecoded<SettingsApplyResult> DecodeSettingsApplyResult(const uint8_t* bytes, size_t size);

template <class T>
IpcDecoded<T> Decode(const IpcBuffer& b, IpcDecoded<T> (*decoder)(const uint8_t*, size_t)) {
    return decoder(b.data(), b.size());
}

}  // namespace corvane
