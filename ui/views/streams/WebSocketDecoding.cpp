#include "ui/views/streams/WebSocketDecoding.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "ipc/IpcRecords.h"
#include "ui/model/TextUtil.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/streams/StreamView.h"

namespace corvane {
namespace {

constexpr char kExtensionName[] = "permessage-deflate";
constexpr char kNoteNotNegotiated[] = "Compressed extension is not negotiated";
constexpr char kNoteNonText[] = "Compressed non-text payload is not decoded";
constexpr char kNoteInitFailed[] = "Compressed payload decoder initialization failed";
constexpr const char* kNoteDecodeFailed = kWebSocketKeptUndecodableNote;
constexpr const char* kNoteLimit = kWebSocketKeptPastLimitNote;
constexpr char kNoteFragment[] = "Compressed fragmented message is not complete";
constexpr const char* kNoteDecoded = kWebSocketKeptDecodedNote;
constexpr char kNoteWaiting[] = "Waiting for WebSocket extension negotiation";
// Each message sent with a sync flush ends in an empty stored block whose
// last four bytes the sender strips; the reader puts them back.
constexpr char kSyncTail[] = {'\x00', '\x00', '\xFF', '\xFF'};
// A window of 2^15 bytes reads a stream made with any smaller window, and
// zlib-based peers that negotiated 8 really compress with 9.
constexpr int kInflateWindowBits = 15;
constexpr size_t kInflateArea = 4096;

bool IsControlOpCode(int opCode) { return opCode >= 8; }

uint64_t DetailsBytes(const WebSocketFrameDetails& d) {
    uint64_t bytes = sizeof(d) + d.Preview.capacity() + d.Texts.Formatted.capacity() + d.Texts.Raw.capacity() +
                     d.Texts.Hex.capacity() + d.Lines.capacity() * sizeof(PropertyLine);
    for (const PropertyLine& l : d.Lines) bytes += l.Name.capacity() + l.Value.capacity();
    return bytes;
}

std::string StripQuotes(std::string value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::vector<std::string> SplitQuoted(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size()) {
            if (text[i] == '"') quoted = !quoted;
            if (quoted || text[i] != separator) continue;
        }
        pieces.push_back(modeltext::Trim(text.substr(start, i - start)));
        start = i + 1;
    }
    return pieces;
}

bool ParseWindowBits(std::string_view value, int& bits) {
    if (value.empty()) return true;
    if (value.size() > 2) return false;
    int n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 8 || n > 15) return false;
    bits = n;
    return true;
}

WebSocketNegotiation ParseWebSocketExtensions(std::string_view header) {
    WebSocketNegotiation result;
    if (header.empty()) return result;
    for (const std::string& offer : SplitQuoted(header, ',')) {
        std::vector<std::string> parts = SplitQuoted(offer, ';');
        std::string name = modeltext::Lower(modeltext::TrimView(parts.front()));
        if (name == "x-webkit-deflate-frame") {
            result.Negotiated = false;
            result.Valid = false;
            result.Note = "x-webkit-deflate-frame is not supported";
            return result;
        }
        if (name != kExtensionName) continue;
        result.Negotiated = true;
        for (size_t i = 1; i < parts.size(); ++i) {
            if (parts[i].empty()) continue;
            size_t eq = parts[i].find('=');
            std::string key = modeltext::Lower(modeltext::TrimView(std::string_view(parts[i]).substr(0, eq)));
            std::string value = eq == std::string::npos
                                    ? std::string()
                                    : StripQuotes(modeltext::Trim(std::string_view(parts[i]).substr(eq + 1)));
            if (key == "client_no_context_takeover") {
                result.ClientNoContextTakeover = true;
            } else if (key == "server_no_context_takeover") {
                result.ServerNoContextTakeover = true;
            } else if (key == "client_max_window_bits") {
                if (!ParseWindowBits(value, result.ClientWindowBits)) {
                    result.Valid = false;
                    result.Note = "Invalid client_max_window_bits parameter";
                    return result;
                }
            } else if (key == "server_max_window_bits") {
                if (!ParseWindowBits(value, result.ServerWindowBits)) {
                    result.Valid = false;
                    result.Note = "Invalid server_max_window_bits parameter";
                    return result;
                }
            }
        }
        result.Note = "Available";
        return result;
    }
    return result;
}

std::string GetWebSocketExtensionsHeader(const TransactionRecord* record) {
    std::string joined;
    if (!record) return joined;
    std::string_view text = record->Response.HeaderText;
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (modeltext::Lower(modeltext::TrimView(line.substr(0, colon))) != "sec-websocket-extensions")
            continue;
        if (!joined.empty()) joined += ',';
        joined += line.substr(colon + 1);
    }
    return joined;
}

WebSocketInflateStream::WebSocketInflateStream() : stream_(std::make_unique<z_stream_s>()) {}

WebSocketInflateStream::~WebSocketInflateStream() {
    if (initialised_) inflateEnd(stream_.get());
}

bool WebSocketInflateStream::Init() {
    if (initialised_) return true;
    std::memset(stream_.get(), 0, sizeof(z_stream));
    if (inflateInit2(stream_.get(), -kInflateWindowBits) != Z_OK) return false;
    initialised_ = true;
    return true;
}

void WebSocketInflateStream::Reset() {
    if (initialised_) inflateReset(stream_.get());
    InMessage = false;
    MessageOpCode = 0;
    MessageBytes = 0;
    Buffer.clear();
    Buffer.shrink_to_fit();
    StreamEnded = false;
}

std::string WebSocketInflateStream::Window() const {
    if (!initialised_) return {};
    std::string window(size_t{1} << kInflateWindowBits, '\0');
    uInt length = 0;
    if (inflateGetDictionary(stream_.get(), reinterpret_cast<Bytef*>(window.data()), &length) != Z_OK) return {};
    window.resize(length);
    window.shrink_to_fit();
    return window;
}

void WebSocketInflateStream::RestoreWindow(std::string_view window, bool betweenMessages) {
    if (betweenMessages) {
        Reset();
    } else if (initialised_) {
        inflateReset(stream_.get());
    }
    if (!Init() || window.empty()) return;
    if (inflateSetDictionary(stream_.get(), reinterpret_cast<const Bytef*>(window.data()),
                             static_cast<uInt>(window.size())) != Z_OK)
        Reset();
}

bool WebSocketInflateStream::InflateChunk(std::string_view input, int flush, std::string& output, bool* pastLimit) {
    if (pastLimit) *pastLimit = false;
    if (!initialised_) return false;
    if (StreamEnded) return true;
    z_stream& z = *stream_;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    const size_t start = output.size();
    unsigned char area[kInflateArea];
    for (;;) {
        const uInt inBefore = z.avail_in;
        z.next_out = area;
        z.avail_out = sizeof(area);
        int rc = inflate(&z, flush);
        const size_t produced = sizeof(area) - z.avail_out;
        if (output.size() - start + produced > kMaxDecodedMessageBytes) {
            if (pastLimit) *pastLimit = true;
            return false;
        }
        output.append(reinterpret_cast<const char*>(area), produced);
        if (rc == Z_STREAM_END) {
            // A sender may end a message with a final block: what follows
            // it in the message (the tail put back) means nothing, and the
            // next message starts a new block stream on the same window.
            RestoreWindow(Window(), false);
            StreamEnded = true;
            return true;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
        if (produced == 0 && (z.avail_in == 0 || z.avail_in == inBefore)) return true;
        if (z.avail_in == 0 && z.avail_out != 0) return true;
    }
}

void WebSocketInflateStream::AddToWindow(std::string_view plain, bool whole) {
    if (!whole) {
        // The rest of the message is unknown, and so is the window after it.
        Reset();
        return;
    }
    if (plain.empty() || (!initialised_ && !Init())) return;
    // A raw inflate stream takes a dictionary at any point and adds it to the
    // window as if it had just produced those bytes.
    constexpr size_t kWindow = size_t{1} << kInflateWindowBits;
    if (plain.size() > kWindow) plain.remove_prefix(plain.size() - kWindow);
    if (inflateSetDictionary(stream_.get(), reinterpret_cast<const Bytef*>(plain.data()),
                             static_cast<uInt>(plain.size())) != Z_OK)
        Reset();
}

const ContentBlock* FindWebSocketFrame(const TransactionRecord& record, uint32_t blockIndex,
                                       int packetId, bool clientSide) {
    const std::vector<ContentBlock>& blocks = clientSide ? record.Request.Blocks : record.Response.Blocks;
    if (blockIndex >= blocks.size()) return nullptr;
    const ContentBlock& block = blocks[blockIndex];
    if (!block.IsWebSocket || block.PacketId != packetId) return nullptr;
    return &block;
}

WebSocketPayloadDecoder& EnsureWebSocketDecodeState(TransactionRecord& record) {
    auto* state = dynamic_cast<WebSocketPayloadDecoder*>(record.WebSocketState.get());
    if (!state) {
        auto created = std::make_unique<WebSocketPayloadDecoder>();
        state = created.get();
        record.WebSocketState = std::move(created);
    }
    return *state;
}

void WebSocketPayloadDecoder::EnsureNegotiation(const TransactionRecord* record) {
    if (!record) return;
    record_ = record;
    responseHeadSeen_ = !record->Response.HeaderText.empty();
    std::string header = GetWebSocketExtensionsHeader(record);
    if (negotiationKnown_ && header == extensionHeader_) return;
    clientCache_ = SideCache();
    serverCache_ = SideCache();
    clientCache_.CopyStep = serverCache_.CopyStep = copyStep_;
    cachedBytes_ = 0;
    payloadUse_.clear();
    copiesBytes_ = 0;
    replayStream_.Reset();
    replayValid_ = false;
    replayed_ = DecodedWebSocketPayload();
    detailsUse_.clear();
    detailsBytes_ = 0;
    extensionHeader_ = std::move(header);
    negotiation_ = ParseWebSocketExtensions(extensionHeader_);
    clientStream_.Reset();
    serverStream_.Reset();
    clientStream_.WindowLost = serverStream_.WindowLost = replayStream_.WindowLost = false;
    negotiationKnown_ = true;
    waitingResult_ = DecodedWebSocketPayload();
    waitingResult_.Applicable = true;
    waitingResult_.Note = kNoteWaiting;
}

DecodedWebSocketPayload WebSocketPayloadDecoder::DecodeCompressedWebSocketMessage(
    const ContentBlock& frame, bool clientSide) {
    return DecodeMessageFrame(frame, clientSide, Stream(clientSide));
}

DecodedWebSocketPayload WebSocketPayloadDecoder::DecodeMessageFrame(const ContentBlock& frame, bool clientSide,
                                                                    WebSocketInflateStream& stream) {
    DecodedWebSocketPayload result;
    if (!frame.Compress && !(frame.OpCode == 0 && stream.InMessage)) return result;
    result.Applicable = true;
    result.ExtensionName = kExtensionName;
    if (!negotiation_.Negotiated) {
        result.Note = negotiation_.Note.empty() ? kNoteNotNegotiated : negotiation_.Note;
        return result;
    }
    if (!negotiation_.Valid) {
        result.Note = negotiation_.Note;
        return result;
    }
    // A control frame is never part of a compressed message; inflating its
    // bytes would corrupt the window.
    if (IsControlOpCode(frame.OpCode)) {
        result.Note = kNoteNonText;
        return result;
    }
    if (stream.WindowLost) {
        // Only where the message ends is followed.
        if (frame.Compress) {
            stream.InMessage = !frame.Final;
            stream.MessageOpCode = frame.OpCode;
        } else if (frame.Final) {
            stream.InMessage = false;
        }
        result.Note = kWebSocketNotKeptBeforeNote;
        return result;
    }
    if (!stream.Initialised() && !stream.Init()) {
        result.Note = kNoteInitFailed;
        return result;
    }
    if (frame.Compress) {
        stream.StreamEnded = false;
        stream.InMessage = true;
        stream.MessageOpCode = frame.OpCode;
        stream.MessageBytes = 0;
        stream.Buffer.clear();
    }
    auto append = [&](std::string_view input, int flush) {
        std::string output;
        bool pastLimit = false;
        if (!stream.InflateChunk(input, flush, output, &pastLimit)) {
            stream.Reset();
            result.Note = pastLimit ? kNoteLimit : kNoteDecodeFailed;
            return false;
        }
        if (stream.MessageBytes + output.size() > kMaxDecodedMessageBytes) {
            stream.Reset();
            result.Note = kNoteLimit;
            return false;
        }
        stream.MessageBytes += output.size();
        // A connection held open on an unfinished binary message would
        // otherwise keep what it inflated to for as long as it stays open.
        if (stream.MessageOpCode == 1) {
            stream.Buffer += output;
        } else if (stream.Buffer.size() < kDecodedBinaryKeptBytes) {
            stream.Buffer.append(output, 0, kDecodedBinaryKeptBytes - stream.Buffer.size());
        }
        return true;
    };
    // Binary messages are inflated too: with context takeover the window must
    // hold their bytes, or every later message of this side decodes wrong.
    if (frame.Length > 0 && !append(frame.View(), Z_NO_FLUSH)) return result;
    if (!frame.Final) {
        result.Incomplete = true;
        result.Note = kNoteFragment;
        return result;
    }
    if (!append(std::string_view(kSyncTail, sizeof(kSyncTail)), Z_SYNC_FLUSH)) return result;
    // A binary message opens decoded as a text one does: its first bytes,
    // for the hex view, and how long it was.
    result.Payload = std::move(stream.Buffer);
    result.DecodedLength = stream.MessageBytes;
    result.Decoded = true;
    result.Note = kNoteDecoded;
    stream.Buffer.clear();
    stream.InMessage = false;
    stream.MessageBytes = 0;
    if (NoContextTakeover(clientSide)) stream.Reset();
    return result;
}

DecodedWebSocketPayload WebSocketPayloadDecoder::DecodeNextFrame(const ContentBlock& frame, bool clientSide,
                                                                 WebSocketInflateStream& stream) {
    if (frame.AfterGap && !IsControlOpCode(frame.OpCode)) {
        // Messages of this side before this frame were not kept: a message
        // under way lost its end, and a sender keeping its window may refer
        // back into what is missing.
        stream.Reset();
        if (!NoContextTakeover(clientSide)) {
            const TransactionMessage* side = record_ ? (clientSide ? &record_->Request : &record_->Response) : nullptr;
            const std::string* window = side ? side->GapWindowOf(frame.PacketId) : nullptr;
            // Followed over the gap: read on from where the sender was.
            if (window) stream.RestoreWindow(*window);
            stream.WindowLost = window == nullptr;
        }
    }
    if (IsControlOpCode(frame.OpCode) && !frame.Compress) {
        // Control frames may sit between the fragments of a message.
    } else if (frame.PayloadDecoded) {
        // Capture inflated this one: its text goes into this side's
        // window, since a message kept compressed after it may refer back.
        if ((frame.Compress || (frame.OpCode == 0 && stream.InMessage)) && !NoContextTakeover(clientSide)) {
            stream.AddToWindow(frame.View(), frame.CutFromLength == 0);
            // As long as the sender's window, it is all that window holds.
            const int bits = std::max(9, clientSide ? negotiation_.ClientWindowBits : negotiation_.ServerWindowBits);
            if (frame.CutFromLength == 0 && frame.View().size() >= (size_t{1} << bits)) stream.WindowLost = false;
        }
        if (frame.Compress) {
            stream.InMessage = !frame.Final;
            stream.MessageOpCode = frame.OpCode;
            stream.Buffer.clear();
        } else if (frame.OpCode != 0 || frame.Final) {
            stream.InMessage = false;
            stream.Buffer.clear();
        }
    } else if (frame.Compress || frame.OpCode == 0) {
        return DecodeMessageFrame(frame, clientSide, stream);
    } else {
        stream.InMessage = false;
        stream.Buffer.clear();
    }
    return {};
}

bool WebSocketPayloadDecoder::VisitKeptMessages(const TransactionRecord& record, bool clientSide,
                                                const std::function<bool(std::string_view)>& visit) {
    EnsureNegotiation(&record);
    // Until the response head has come nobody knows how the frames are coded.
    if (!responseHeadSeen_ && extensionHeader_.empty()) return false;
    for (const ContentBlock& frame : clientSide ? record.Request.Blocks : record.Response.Blocks) {
        if (!frame.IsWebSocket) continue;
        const DecodedWebSocketPayload payload = DecodeNextFrame(frame, clientSide, Stream(clientSide));
        if (payload.Decoded && visit(payload.Payload)) return true;
    }
    return false;
}

bool VisitKeptWebSocketMessages(const TransactionRecord& record, bool clientSide,
                                const std::function<bool(std::string_view payload)>& visit) {
    const auto& blocks = clientSide ? record.Request.Blocks : record.Response.Blocks;
    const bool anyKept = std::any_of(blocks.begin(), blocks.end(), [](const ContentBlock& b) {
        return b.IsWebSocket && (b.Compress || b.OpCode == 0) && !b.PayloadDecoded && b.Length > 0;
    });
    if (!anyKept) return false;
    WebSocketPayloadDecoder decoder;
    return decoder.VisitKeptMessages(record, clientSide, visit);
}

namespace {

bool IsControlFrame(const ContentBlock& b) { return b.IsWebSocket && (b.OpCode == 8 || b.OpCode == 9 || b.OpCode == 10); }

// Walks one side's pieces. `wanted(offset, size)` says whether a piece's
// bytes are needed; only those are decoded again when the cache let them go.
WebSocketSideText WalkWebSocketSide(
    TransactionRecord& record, bool clientSide, const std::function<bool(uint64_t, uint64_t)>& wanted,
    const std::function<bool(uint64_t, std::string_view)>& visit) {
    WebSocketSideText text;
    WebSocketPayloadDecoder& state = EnsureWebSocketDecodeState(record);
    const std::vector<ContentBlock>& blocks = clientSide ? record.Request.Blocks : record.Response.Blocks;
    auto& entries = state.Cache(clientSide).Entries;
    uint64_t offset = 0;
    for (uint32_t i = 0; i < blocks.size(); ++i) {
        const ContentBlock& b = blocks[i];
        if (IsControlFrame(b)) continue;
        const bool kept = b.IsWebSocket && !b.PayloadDecoded && (b.Compress || b.OpCode == 0);
        const DecodedWebSocketPayload* decoded = nullptr;
        uint64_t size = b.Payload && b.Length > 0 ? static_cast<uint64_t>(b.Length) : 0;
        if (kept) {
            // Its size as read is known without decoding once the side was walked.
            auto it = entries.find(i);
            const DecodedPayloadCacheEntry* entry =
                it != entries.end() && it->second.PacketId == b.PacketId ? &it->second : nullptr;
            if (entry && !entry->Evicted) {
                decoded = &entry->Payload;
            } else if (!entry || wanted(offset, entry->PayloadBytes)) {
                decoded = state.GetDecodedPayload(&record, i, b.PacketId, clientSide, false);
                if (!decoded) continue;
            }
            const DecodedWebSocketPayload& p = decoded ? *decoded : entry->Payload;
            if (p.Applicable) {
                if (p.Decoded) {
                    size = decoded ? p.Payload.size() : entry->PayloadBytes;
                    ++text.KeptMessages;
                    if (p.DecodedLength > size) ++text.BinaryCut;
                } else if (p.Incomplete) {
                    size = 0;
                } else {
                    ++text.KeptMessages;
                    ++text.Undecodable;
                    if (p.Note == kWebSocketNotKeptBeforeNote) ++text.NotKeptBefore;
                    decoded = nullptr;
                }
            } else {
                decoded = nullptr;
            }
        }
        if (size == 0) continue;
        if (wanted(offset, size)) {
            const std::string_view piece = decoded ? std::string_view(decoded->Payload) : b.View();
            if (visit(offset, piece)) {
                text.Total = offset + size;
                return text;
            }
        }
        offset += size;
    }
    text.Total = offset;
    return text;
}

}  // namespace

WebSocketSideText ReadWebSocketSide(TransactionRecord& record, bool clientSide, uint64_t from, uint64_t reach) {
    std::string bytes;
    uint64_t start = UINT64_MAX;
    WebSocketSideText text = WalkWebSocketSide(
        record, clientSide, [&](uint64_t offset, uint64_t size) { return offset + size > from && offset < reach; },
        [&](uint64_t offset, std::string_view piece) {
            if (start == UINT64_MAX) start = offset;
            bytes.append(piece);
            return false;
        });
    text.Bytes = std::move(bytes);
    text.Start = start == UINT64_MAX ? std::min(from, text.Total) : start;
    return text;
}

WebSocketSideText VisitWebSocketSide(TransactionRecord& record, bool clientSide,
                                     const std::function<bool(uint64_t offset, std::string_view piece)>& visit) {
    return WalkWebSocketSide(record, clientSide, [](uint64_t, uint64_t) { return true; }, visit);
}

const DecodedWebSocketPayload* WebSocketPayloadDecoder::GetDecodedPayload(
    const TransactionRecord* record, uint32_t blockIndex, int packetId, bool clientSide, bool keep) {
    if (!record) return nullptr;
    EnsureNegotiation(record);
    if (!FindWebSocketFrame(*record, blockIndex, packetId, clientSide)) return nullptr;
    // Until the response head has arrived nobody knows whether the frames are
    // compressed; once it has, a missing extension header is an answer.
    auto waiting = [&](const ContentBlock& frame) {
        return !responseHeadSeen_ && extensionHeader_.empty() && (frame.Compress || frame.OpCode == 0);
    };
    const std::vector<ContentBlock>& blocks = clientSide ? record->Request.Blocks : record->Response.Blocks;
    SideCache& cache = Cache(clientSide);
    if (blockIndex < cache.NextIndex) {
        auto it = cache.Entries.find(blockIndex);
        if (it == cache.Entries.end() || it->second.PacketId != packetId) return nullptr;
        DecodedPayloadCacheEntry& entry = it->second;
        if (!entry.Evicted) {
            if (entry.PayloadKept) payloadUse_.splice(payloadUse_.end(), payloadUse_, entry.PayloadUse);
            return &entry.Payload;
        }
        ++redecodes_;
        DecodedWebSocketPayload again = Redecode(blocks, blockIndex, clientSide);
        if (!keep) {
            replayed_ = std::move(again);
            return &replayed_;
        }
        entry.Payload = std::move(again);
        KeepPayload(clientSide, blockIndex, entry);
        return &entry.Payload;
    }
    WebSocketInflateStream& stream = Stream(clientSide);
    if (cache.Copies.empty()) cache.Copies.push_back(WindowCopy{cache.NextIndex, stream.Window()});
    for (uint32_t i = cache.NextIndex; i <= blockIndex; ++i) {
        const ContentBlock& frame = blocks[i];
        if (!frame.IsWebSocket) {
            cache.NextIndex = i + 1;
            continue;
        }
        if (waiting(frame)) return &waitingResult_;
        DecodedWebSocketPayload payload = DecodeNextFrame(frame, clientSide, stream);
        if (payload.Decoded) cache.SinceCopy += payload.DecodedLength;
        DecodedPayloadCacheEntry& entry = cache.Entries[i];
        entry.PacketId = frame.PacketId;
        ForgetDetails(entry);
        ForgetPayload(entry);
        entry.Payload = std::move(payload);
        KeepPayload(clientSide, i, entry);
        cache.NextIndex = i + 1;
        if (cache.SinceCopy >= cache.CopyStep && !stream.InMessage) TakeWindowCopy(cache, stream, i + 1);
    }
    auto it = cache.Entries.find(blockIndex);
    return it != cache.Entries.end() && it->second.PacketId == packetId ? &it->second.Payload : nullptr;
}

void WebSocketPayloadDecoder::ForgetPayload(DecodedPayloadCacheEntry& entry) {
    if (entry.PayloadKept) {
        payloadUse_.erase(entry.PayloadUse);
        cachedBytes_ -= entry.PayloadBytes;
    }
    entry.PayloadKept = false;
    entry.PayloadBytes = 0;
    entry.Evicted = false;
}

void WebSocketPayloadDecoder::KeepPayload(bool clientSide, uint32_t blockIndex, DecodedPayloadCacheEntry& entry) {
    entry.Evicted = false;
    entry.PayloadBytes = entry.Payload.Payload.size();
    // A note, or a message that decoded to nothing, costs nothing to keep.
    if (!entry.Payload.Decoded || entry.PayloadBytes == 0) return;
    entry.PayloadKept = true;
    entry.PayloadUse = payloadUse_.insert(payloadUse_.end(), DecodedPayloadKey{clientSide, blockIndex});
    cachedBytes_ += entry.PayloadBytes;
    while (cachedBytes_ > cacheBytes_ && payloadUse_.size() > 1) {
        const DecodedPayloadKey oldest = payloadUse_.front();
        payloadUse_.pop_front();
        auto& entries = Cache(oldest.ClientSide).Entries;
        auto found = entries.find(oldest.BlockIndex);
        if (found == entries.end()) continue;
        DecodedPayloadCacheEntry& gone = found->second;
        cachedBytes_ -= gone.PayloadBytes;
        gone.PayloadKept = false;
        // Swapped out, not assigned: assigning an empty string keeps the
        // buffer, and a connection's every message would stay held.
        std::string().swap(gone.Payload.Payload);
        gone.Evicted = true;
    }
}

void WebSocketPayloadDecoder::TakeWindowCopy(SideCache& cache, WebSocketInflateStream& stream, uint32_t nextIndex) {
    cache.SinceCopy = 0;
    cache.Copies.push_back(WindowCopy{nextIndex, stream.Window()});
    cache.RestoredAt.push_back(nextIndex);
    // The stream goes on from the copy itself: between well-formed messages
    // that changes nothing, and after a damaged one (ending inside a block)
    // a message decoded again from the copy still reads as it did first.
    stream.RestoreWindow(cache.Copies.back().Window);
    copiesBytes_ += cache.Copies.back().Window.capacity();
    if (cache.Copies.size() <= kMaxWindowCopies) return;
    // Every other copy goes, the first (the side's start) always stays.
    std::vector<WindowCopy> kept;
    kept.reserve(kMaxWindowCopies / 2 + 1);
    for (size_t i = 0; i < cache.Copies.size(); ++i) {
        if (i % 2 == 0)
            kept.push_back(std::move(cache.Copies[i]));
        else
            copiesBytes_ -= cache.Copies[i].Window.capacity();
    }
    cache.Copies = std::move(kept);
    cache.CopyStep *= 2;
}

DecodedWebSocketPayload WebSocketPayloadDecoder::Redecode(const std::vector<ContentBlock>& blocks,
                                                          uint32_t blockIndex, bool clientSide) {
    const std::vector<WindowCopy>& copies = Cache(clientSide).Copies;
    auto after = std::upper_bound(copies.begin(), copies.end(), blockIndex,
                                  [](uint32_t index, const WindowCopy& c) { return index < c.Index; });
    const WindowCopy* from = after == copies.begin() ? nullptr : &*(after - 1);
    const uint32_t fromIndex = from ? from->Index : 0;
    const bool goOn = replayValid_ && replayClientSide_ == clientSide && replayNext_ <= blockIndex &&
                      replayNext_ >= fromIndex;
    const bool fresh = !goOn;
    if (fresh) {
        // No copy is taken while the window is lost.
        replayStream_.RestoreWindow(from ? std::string_view(from->Window) : std::string_view());
        replayStream_.WindowLost = false;
        replayNext_ = fromIndex;
        replayClientSide_ = clientSide;
        replayValid_ = true;
    }
    const std::vector<uint32_t>& restored = Cache(clientSide).RestoredAt;
    DecodedWebSocketPayload result;
    for (uint32_t i = replayNext_; i <= blockIndex && i < blocks.size(); ++i) {
        if (!(fresh && i == fromIndex) && std::binary_search(restored.begin(), restored.end(), i))
            replayStream_.RestoreWindow(replayStream_.Window());
        result = DecodedWebSocketPayload();
        if (blocks[i].IsWebSocket) result = DecodeNextFrame(blocks[i], clientSide, replayStream_);
    }
    replayNext_ = blockIndex + 1;
    return result;
}

bool WebSocketPayloadDecoder::WindowAfterKept(const TransactionRecord& record, bool clientSide,
                                              WebSocketInflateStream& into) {
    const TransactionMessage& side = clientSide ? record.Request : record.Response;
    // A frame of which parts were kept when the gap began is not whole.
    if (!responseHeadSeen_ || side.PendingFrame.Buffer) return false;
    for (size_t i = side.Blocks.size(); i-- > 0;) {
        const ContentBlock& b = side.Blocks[i];
        if (!b.IsWebSocket) continue;
        GetDecodedPayload(&record, static_cast<uint32_t>(i), b.PacketId, clientSide);
        break;
    }
    WebSocketInflateStream& stream = Stream(clientSide);
    if (Cache(clientSide).NextIndex < side.Blocks.size() || stream.WindowLost || stream.InMessage) return false;
    into.RestoreWindow(stream.Window());
    return true;
}

void WebSocketPayloadDecoder::FollowNotKept(const TransactionRecord& record, bool clientSide,
                                            const WebSocketFramePartMessage& part, bool known) {
    EnsureNegotiation(&record);
    // A sender that starts every message afresh refers back to nothing.
    if (!negotiation_.Negotiated || !negotiation_.Valid || NoContextTakeover(clientSide)) return;
    GapFollow& f = Gap(clientSide);
    if (!f.Following) {
        f.Following = true;
        f.FrameOpen = f.InMessage = false;
        f.Inflated = 0;
        f.Lost = !WindowAfterKept(record, clientSide, f.Stream);
    }
    if (f.Lost) return;
    if (!known || (part.Offset == 0) == f.FrameOpen) {
        f.Lost = true;
        return;
    }
    FollowPart(f, part);
    if (f.Lost) f.Stream.Reset();
}

void WebSocketPayloadDecoder::FollowPart(GapFollow& f, const WebSocketFramePartMessage& part) {
    f.FrameOpen = part.IsLastPart == 0;
    const bool decoded = part.PayloadDecoded != 0;
    if (part.Offset == 0 && part.OpCode != 0) {
        if (f.InMessage) {
            f.Lost = true;
            return;
        }
        f.InMessage = true;
        f.MessageCompressed = part.Compress != 0;
        f.MessageDecoded = decoded;
        f.Stream.StreamEnded = false;
    } else if (!f.InMessage || (f.MessageCompressed && decoded != f.MessageDecoded)) {
        // A continuation of a message not seen from its start, or one capture
        // stopped inflating part way: where the sender's window stands is
        // not known.
        f.Lost = true;
        return;
    }
    const bool ends = part.IsLastPart != 0 && part.Final != 0;
    if (f.MessageCompressed) {
        std::string output;
        if (decoded) {
            f.Stream.AddToWindow(part.Data, true);
        } else if (!f.Stream.InflateChunk(part.Data, Z_NO_FLUSH, output) ||
                   (ends && !f.Stream.InflateChunk(std::string_view(kSyncTail, sizeof(kSyncTail)), Z_SYNC_FLUSH,
                                                    output))) {
            f.Lost = true;
            return;
        }
        f.Inflated += decoded ? part.Data.size() : output.size();
        if (f.Inflated > kMaxFollowedGapBytes) {
            f.Lost = true;
            return;
        }
    }
    if (ends) f.InMessage = false;
}

void WebSocketPayloadDecoder::CarryOverGap(TransactionRecord& record, bool clientSide, uint32_t blockIndex) {
    GapFollow& f = Gap(clientSide);
    TransactionMessage& side = clientSide ? record.Request : record.Response;
    if (f.Following && !f.Lost && !f.InMessage && !f.FrameOpen && blockIndex < side.Blocks.size())
        side.GapWindows.push_back({side.Blocks[blockIndex].PacketId, f.Stream.Window()});
    f.Following = f.Lost = f.FrameOpen = f.InMessage = false;
    f.Stream.Reset();
}

void FollowWebSocketFrameNotKept(TransactionRecord& record, bool clientSide, const WebSocketFramePartMessage& part,
                                 bool known) {
    EnsureWebSocketDecodeState(record).FollowNotKept(record, clientSide, part, known);
}

void CarryWebSocketWindowOverGap(TransactionRecord& record, bool clientSide, uint32_t blockIndex) {
    EnsureWebSocketDecodeState(record).CarryOverGap(record, clientSide, blockIndex);
}

std::shared_ptr<WebSocketFrameDetails> WebSocketPayloadDecoder::KeptDetails(bool clientSide, uint32_t blockIndex,
                                                                          int packetId) {
    SideCache& cache = Cache(clientSide);
    auto it = cache.Entries.find(blockIndex);
    if (it == cache.Entries.end() || it->second.PacketId != packetId || !it->second.DetailsKept) return nullptr;
    DecodedPayloadCacheEntry& entry = it->second;
    detailsUse_.splice(detailsUse_.end(), detailsUse_, entry.DetailsUse);
    return entry.Details;
}

void WebSocketPayloadDecoder::KeepDetails(bool clientSide, uint32_t blockIndex, int packetId,
                                          std::shared_ptr<WebSocketFrameDetails> details) {
    SideCache& cache = Cache(clientSide);
    auto it = cache.Entries.find(blockIndex);
    if (!details || it == cache.Entries.end() || it->second.PacketId != packetId) return;
    DecodedPayloadCacheEntry& entry = it->second;
    ForgetDetails(entry);
    entry.DetailsBytes = DetailsBytes(*details);
    entry.Details = std::move(details);
    entry.DetailsKept = true;
    entry.DetailsUse = detailsUse_.insert(detailsUse_.end(), DecodedPayloadKey{clientSide, blockIndex});
    detailsBytes_ += entry.DetailsBytes;
    // A row stepped through once holds a few times its message in texts; a
    // long connection stepped through would otherwise keep them all.
    while (detailsBytes_ > kMaxKeptDetailsBytes && detailsUse_.size() > 1) {
        const DecodedPayloadKey oldest = detailsUse_.front();
        auto& entries = Cache(oldest.ClientSide).Entries;
        auto found = entries.find(oldest.BlockIndex);
        if (found == entries.end()) {
            detailsUse_.pop_front();
            continue;
        }
        ForgetDetails(found->second);
    }
}

void WebSocketPayloadDecoder::ForgetDetails(DecodedPayloadCacheEntry& entry) {
    if (entry.DetailsKept) {
        detailsUse_.erase(entry.DetailsUse);
        detailsBytes_ -= entry.DetailsBytes;
    }
    entry.Details.reset();
    entry.DetailsBytes = 0;
    entry.DetailsKept = false;
}

}  // namespace corvane
