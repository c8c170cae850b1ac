// Every record decoder of the IPC channel, and the chunk reassembly that
// comes before them. A record that decodes as whole encodes and decodes
// again to the same record; a refused one never reads past its input.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "ipc/IpcChunk.h"
#include "ipc/IpcCodec.h"

using namespace corvane;

namespace {

template <class T>
void RoundTrip(std::string_view bytes, IpcDecoded<T> (*decode)(const uint8_t*, size_t),
               void (*encode)(const T&, IpcBuffer&)) {
    IpcDecoded<T> decoded = decode(fuzz::Bytes(bytes), bytes.size());
    (void)IpcDecodeStatusText(decoded.status);
    if (!decoded.ok()) return;
    IpcBuffer again;
    encode(decoded.value, again);
    // Short forms of older senders read as whole too, so the bytes may grow;
    // the record itself must survive.
    IpcDecoded<T> twice = decode(again.data(), again.size());
    FUZZ_CHECK(twice.ok());
    FUZZ_CHECK(twice.value == decoded.value);
}

void Transaction(const HttpTransactionMessage& m, IpcBuffer& out) { EncodeHttpTransactionMessage(m, out); }

// Slots as a reader meets them: a two-byte length, then that many bytes.
void Chunks(std::string_view bytes) {
    IpcChunkAssembly assembly;
    assembly.maxMessage = 3 * kIpcChunkPayload;
    IpcBuffer out;
    while (bytes.size() >= 2) {
        size_t length = static_cast<uint8_t>(bytes[0]) | (size_t{static_cast<uint8_t>(bytes[1])} << 8);
        bytes.remove_prefix(2);
        length = std::min(length, bytes.size());
        IpcChunkResult result = ReassembleIpcChunk(assembly, fuzz::Bytes(bytes), length, out);
        if (result == IpcChunkResult::Complete) {
            FUZZ_CHECK(out.size() >= 1 && out.size() <= assembly.maxMessage);
        }
        FUZZ_CHECK(assembly.bytes.size() <= assembly.maxMessage);
        bytes.remove_prefix(length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    uint8_t which = in.Byte();
    std::string_view bytes = in.Rest();
    switch (which % 7) {
        case 0: RoundTrip<HttpTransactionMessage>(bytes, DecodeHttpTransactionMessage, Transaction); break;
        case 1: RoundTrip<CaptureNotification>(bytes, DecodeCaptureNotification, EncodeCaptureNotification); break;
        case 2: RoundTrip<ConnectionInfoMessage>(bytes, DecodeConnectionInfo, EncodeConnectionInfo); break;
        case 3: RoundTrip<EngineCommand>(bytes, DecodeEngineCommand, EncodeEngineCommand); break;
        case 4: RoundTrip<SettingsDocument>(bytes, DecodeSettingsDocument, EncodeSettingsDocument); break;
        case 5: RoundTrip<SettingsApplyResult>(bytes, DecodeSettingsApplyResult, EncodeSettingsApplyResult); break;
        default: Chunks(bytes); break;
    }
    return 0;
}
