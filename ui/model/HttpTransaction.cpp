#include "ui/model/HttpTransaction.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#include "platform/base/DiagnosticSink.h"
#include "ui/model/Base64.h"

namespace corvane {
namespace {

std::atomic<int> gWebSocketCounterOverflowLogged{0};

bool IsControlNonSpace(uint8_t b) {
    return (b >= 1 && b <= 8) || (b >= 14 && b <= 31) || b == 127;
}

std::unique_ptr<uint8_t[]> CopyBytes(const void* data, int length) {
    if (length <= 0) return nullptr;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[static_cast<size_t>(length)]);
    if (data)
        std::memcpy(copy.get(), data, static_cast<size_t>(length));
    else
        std::memset(copy.get(), 0, static_cast<size_t>(length));
    return copy;
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

ContentBlock::ContentBlock(const ContentBlock& other)
    : PacketId(other.PacketId), IsWebSocket(other.IsWebSocket), AfterGap(other.AfterGap), OpCode(other.OpCode),
      Final(other.Final), Compress(other.Compress), Masked(other.Masked),
      PayloadDecoded(other.PayloadDecoded), Timing(other.Timing), Length(other.Length),
      Payload(CopyBytes(other.Payload.get(), other.Length)), CutFromLength(other.CutFromLength) {}

ContentBlock& ContentBlock::operator=(const ContentBlock& other) {
    if (this != &other) {
        ContentBlock copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool ContentBlock::IsText() const {
    int n = std::min(Length, kTextProbeBytes);
    for (int i = 0; i < n; ++i)
        if (IsControlNonSpace(Payload[i])) return false;
    return true;
}

std::string ContentBlock::GetText() const {
    if (!IsText()) return {};
    return std::string(View());
}

std::string ContentBlock::HexDump(bool hexMode) const {
    std::string out;
    if (Length <= 0) return out;
    if (hexMode) {
        static const std::string kTemplate = [] {
            std::string row(66, ' ');
            row[48] = '|';
            return row + "\r\n";
        }();
        static constexpr char kHex[] = "0123456789ABCDEF";
        out.reserve((static_cast<size_t>(Length) / 16 + 1) * kTemplate.size());
        out += kTemplate;
        size_t rowStart = 0;
        for (int j = 0; j < Length; ++j) {
            uint8_t b = Payload[j];
            int c = j % 16;
            out[rowStart + 3 * c] = kHex[b >> 4];
            out[rowStart + 3 * c + 1] = kHex[b & 15];
            if (b >= 0x20 && b <= 0x7E) out[rowStart + 50 + c] = static_cast<char>(b);
            if (c == 15) {
                rowStart = out.size();
                out += kTemplate;
            }
        }
        return out;
    }
    constexpr int kRow = 64;
    out.reserve((static_cast<size_t>(Length) / kRow + 1) * (kRow + 2));
    int inRow = 0;
    for (int j = 0; j < Length; ++j) {
        uint8_t b = Payload[j];
        out.push_back(b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : ' ');
        if (++inRow == kRow) {
            out += "\r\n";
            inRow = 0;
        }
    }
    if (inRow > 0) {
        out.append(static_cast<size_t>(kRow - inRow), ' ');
        out += "\r\n";
    }
    return out;
}

bool GrpcMessage::SetPayloadRange(int offset, const void* data, int count, int total) {
    if (total < 0 || offset < 0 || count < 0 || total < offset || total - offset < count) return false;
    if (total > kMaxPayloadAllocation) return false;
    if (static_cast<size_t>(total) != Payload.size()) {
        try {
            Payload.resize(static_cast<size_t>(total), '\0');
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (count > 0 && data) std::memcpy(Payload.data() + offset, data, static_cast<size_t>(count));
    Size = total;
    return true;
}

std::string GrpcMessage::GetPayloadBase64() const { return EncodeBase64(Payload); }

TransactionMessage::TransactionMessage(const TransactionMessage& other)
    : HeaderText(other.HeaderText), ContentSizeRaw(other.ContentSizeRaw),
      ContentSizeUnzip(other.ContentSizeUnzip), WebSocketBytesOnWire(other.WebSocketBytesOnWire),
      Blocks(other.Blocks), PayloadBytes(other.PayloadBytes), Revision(other.Revision),
      KeptCompressedMessages(other.KeptCompressedMessages), WebSocketGap(other.WebSocketGap),
      GapWindows(other.GapWindows) {
    // An unfinished frame is reassembly state of the live capture, not part of
    // the message's content; a copy starts idle.
}

TransactionMessage& TransactionMessage::operator=(const TransactionMessage& other) {
    if (this != &other) {
        TransactionMessage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void TransactionMessage::Release() {
    ClearBlocks();
    ResetPartialFrame();
    std::vector<ContentBlock>().swap(Blocks);
    std::string().swap(HeaderText);
}

namespace {

bool IsWebSocketControl(const ContentBlock& b) { return b.OpCode >= 8; }

// The last block begins a message kept compressed: it is such a frame, and
// the data frame before it did not leave a message kept compressed
// unfinished (the frames of one fragmented message count once).
bool StartsKeptCompressedMessage(const std::vector<ContentBlock>& blocks) {
    const ContentBlock& added = blocks.back();
    if (!added.IsWebSocket || !added.Compress || added.PayloadDecoded || IsWebSocketControl(added)) return false;
    for (auto it = blocks.rbegin() + 1; it != blocks.rend(); ++it) {
        if (!it->IsWebSocket) return true;
        if (IsWebSocketControl(*it)) continue;  // a ping between two fragments
        return it->Final || it->PayloadDecoded || !it->Compress;
    }
    return true;
}

}  // namespace

int TransactionMessage::PushBlock(ContentBlock&& block) {
    try {
        Blocks.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const ContentBlock& added = Blocks.back();
    if (StartsKeptCompressedMessage(Blocks)) ++KeptCompressedMessages;
    // PayloadBytes is a 32-bit count; it saturates rather than wrapping.
    int64_t sum = int64_t{PayloadBytes} + added.Length;
    PayloadBytes = sum > INT_MAX ? INT_MAX : static_cast<int>(sum);
    ++Revision;
    return static_cast<int>(Blocks.size() - 1);
}

int TransactionMessage::AppendBlock(const ContentBlock& block) {
    try {
        return PushBlock(ContentBlock(block));
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int TransactionMessage::AddBlockCopy(int packetId, const void* data, int length, int64_t timing) {
    if (length < 0 || (length > 0 && !data)) return -1;
    ContentBlock block;
    block.PacketId = packetId;
    block.Timing = timing;
    try {
        block.Payload = CopyBytes(data, length);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    block.Length = length;
    return PushBlock(std::move(block));
}

int TransactionMessage::AddDataBlock(int packetId, std::unique_ptr<uint8_t[]> data, int length,
                                     int64_t timing) {
    if (length < 0 || (length > 0 && !data)) return -1;
    ContentBlock block;
    block.PacketId = packetId;
    block.Timing = timing;
    block.Length = length;
    if (length > 0) block.Payload = std::move(data);
    return PushBlock(std::move(block));
}

int TransactionMessage::AddWebSocketFrame(int packetId, int opCode, bool final, bool compress,
                                          bool masked, bool payloadDecoded, const void* data,
                                          int length, int64_t timing, int wireSize,
                                          int* countedBytes) {
    if (countedBytes) *countedBytes = 0;
    if (length < 0 || (length > 0 && !data)) return -1;
    ContentBlock block;
    block.PacketId = packetId;
    block.IsWebSocket = true;
    block.OpCode = opCode;
    block.Final = final;
    block.Compress = compress;
    block.Masked = masked;
    block.PayloadDecoded = payloadDecoded;
    block.Timing = timing;
    // Control frames carry no message data: the gap stays for the next
    // data frame.
    const bool dataFrame = opCode < 8;
    block.AfterGap = WebSocketGap && dataFrame;
    try {
        block.Payload = CopyBytes(data, length);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    block.Length = length;
    int index = PushBlock(std::move(block));
    if (index >= 0 && dataFrame) WebSocketGap = false;
    if (index < 0 || wireSize == 0) return index;

    int amount = wireSize < 0 ? INT_MAX : wireSize;
    int counted;
    if (WebSocketBytesOnWire > INT_MAX - amount) {
        counted = INT_MAX - WebSocketBytesOnWire;
        WebSocketBytesOnWire = INT_MAX;
        int expected = 0;
        if (gWebSocketCounterOverflowLogged.compare_exchange_strong(expected, 1))
            LogDiagnostic("WebSocket transfer byte counter reached INT_MAX; data was truncated.");
    } else {
        counted = amount;
        WebSocketBytesOnWire += amount;
    }
    if (countedBytes) *countedBytes = counted;
    return index;
}

int TransactionMessage::AddWebSocketFramePiece(int packetId, int opCode, bool final, bool compress,
                                               bool masked, bool payloadDecoded, int offset,
                                               int totalLength, bool isLast, const void* data,
                                               int count, int64_t timing, int wireSize,
                                               int* countedBytes) {
    if (totalLength == 0)
        return AddWebSocketFrame(packetId, opCode, final, compress, masked, payloadDecoded, nullptr,
                                 0, timing, wireSize, countedBytes);
    if (countedBytes) *countedBytes = 0;
    // Sizes come from IPC: refuse what cannot be a frame before allocating.
    if (totalLength < 0 || offset < 0 || count < 0 || totalLength > kMaxPayloadAllocation) {
        ResetPartialFrame();
        return -1;
    }
    if (offset == 0) {
        ResetPartialFrame();
        // An inflated payload is held only as far as it is kept, so a bomb
        // never takes its inflated size here either.
        const int kept = payloadDecoded ? std::min(totalLength, kWebSocketInflatedKeptBytes) : totalLength;
        try {
            // Zero-filled so bytes no piece covered are defined.
            PendingFrame.Buffer.reset(new uint8_t[static_cast<size_t>(kept)]());
        } catch (const std::bad_alloc&) {
            ResetPartialFrame();
            return -1;
        }
        PendingFrame.TotalLength = totalLength;
        PendingFrame.KeptLength = kept;
        PendingFrame.PacketId = packetId;
        PendingFrame.OpCode = opCode;
        PendingFrame.Final = final;
        PendingFrame.Compress = compress;
        PendingFrame.Masked = masked;
        PendingFrame.PayloadDecoded = payloadDecoded;
        PendingFrame.Timing = timing;
    }
    if (PendingFrame.Buffer && packetId == PendingFrame.PacketId &&
        int64_t{offset} + count <= PendingFrame.TotalLength) {
        if (count > 0 && data && offset < PendingFrame.KeptLength)
            std::memcpy(PendingFrame.Buffer.get() + offset, data,
                        static_cast<size_t>(std::min(count, PendingFrame.KeptLength - offset)));
        if (!isLast) return -1;
        PendingWebSocketFrame frame = std::move(PendingFrame);
        ResetPartialFrame();
        const int index = AddWebSocketFrame(frame.PacketId, frame.OpCode, frame.Final, frame.Compress,
                                            frame.Masked, frame.PayloadDecoded, frame.Buffer.get(),
                                            frame.KeptLength, frame.Timing, wireSize, countedBytes);
        if (index >= 0 && frame.KeptLength < frame.TotalLength)
            Blocks[static_cast<size_t>(index)].CutFromLength = frame.TotalLength;
        return index;
    }
    ResetPartialFrame();
    return -1;
}

const std::string* TransactionMessage::GapWindowOf(int packetId) const {
    for (const WebSocketGapWindow& w : GapWindows)
        if (w.PacketId == packetId) return &w.Window;
    return nullptr;
}

void TransactionMessage::ResetPartialFrame() { PendingFrame = PendingWebSocketFrame{}; }

void TransactionMessage::ClearBlocks() {
    Blocks.clear();
    PayloadBytes = 0;
    KeptCompressedMessages = 0;
    WebSocketGap = false;
    GapWindows.clear();
    ++Revision;
}

bool TransactionMessage::IsTextBody() const {
    if (PayloadBytes == 0) return false;
    int examined = 0;
    for (const ContentBlock& block : Blocks) {
        if (!block.IsText()) return false;
        examined += std::min(block.Length, kTextProbeBytes);
        if (examined >= kTextProbeBytes) break;
    }
    return true;
}

GrpcMessage& HttpTransaction::FindOrAddGrpcMessage(int direction, int number) {
    std::vector<GrpcMessage>& list = direction == 1 ? ResponseGrpcMessages : RequestGrpcMessages;
    for (GrpcMessage& m : list)
        if (m.Number == number) return m;
    GrpcMessage& added = list.emplace_back();
    added.Direction = direction;
    added.Number = number;
    return added;
}

void HttpTransaction::InferProtocolVersion() {
    if (ProtocolVersion != 0) return;
    std::string alpn = LowerAscii(NegotiatedAlpn);
    if (StreamId != 0 || alpn == "h2") {
        ProtocolVersion = 20;
    } else if (alpn == "h3" || alpn.rfind("h3-", 0) == 0) {
        ProtocolVersion = 30;
    } else if (alpn == "http/1.1") {
        ProtocolVersion = 11;
    } else if (alpn == "http/1.0") {
        ProtocolVersion = 10;
    } else if (IsGrpc || !GrpcStatus.empty() || !GrpcStatusMessage.empty() || RequestGrpcMessageCount > 0 ||
               ResponseGrpcMessageCount > 0) {
        ProtocolVersion = 20;
    }
}

bool HttpTransaction::IsSseTruncated() const {
    return SseIssueFlags != 0 || (SseCompletionReason == kSseCompletionTruncated && SseCapturedBytes > 0) ||
           SseEventsNotKept() > 0;
}

bool HttpTransaction::SseRestNotRead() const { return (SseIssueFlags & kSseFlagDecodingFailed) != 0; }

int HttpTransaction::SseEventsNotKept() const {
    const int64_t sum = int64_t{std::max(SseEventsTooLarge, 0)} + std::max(SseEventsUnfinished, 0) +
                        std::max(SseEventsGivenUpByService, 0) + std::max(SseEventsWhilePaused, 0);
    return static_cast<int>(std::min<int64_t>(sum, INT_MAX));
}


void ClearTransactionList(TransactionList& list) { list.clear(); }

}  // namespace corvane
