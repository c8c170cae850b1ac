#pragma once
// Reading permessage-deflate WebSocket payloads for display. Compressed
// messages of one direction share a sliding window, so they can only be
// inflated in order: the decode state keeps one inflate stream per direction,
// decodes up to the frame the user selects, and caches what it produced,
// bounded per message and per connection so a hostile peer cannot make the
// desktop program inflate without limit. A message let go from the cache is
// decoded again when asked for, from the nearest copy of the inflate window
// taken on the first pass, so any message reads at any time.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capturekit/InflatedKeepAllowance.h"
#include "ui/model/WebSocketDecodeState.h"

struct z_stream_s;

namespace corvane {
struct WebSocketFramePartMessage;
}

namespace corvane {

struct ContentBlock;
struct TransactionRecord;
struct WebSocketFrameDetails;

// One message may inflate to this many bytes; exactly this many is allowed.
inline constexpr size_t kMaxDecodedMessageBytes = size_t{8} << 20;
// Of a binary message, only what its hex view shows is kept decoded: the
// rest matters only to the inflate window, which the stream keeps itself.
inline constexpr size_t kDecodedBinaryKeptBytes = size_t{16} << 10;
// A compressed message reaches the view undecoded when capture kept it as
// received; these notes say so, and whether this view could read it.
inline constexpr char kWebSocketKeptDecodedNote[] =
    "Kept compressed as received by capture, as it keeps a message that inflates more than 32 times its size as "
    "received, past what it decodes as it goes; decoded here";
static_assert(kit::kInflatedKeptRatio == 32, "the note names the ratio capture keeps decoded");
inline constexpr char kWebSocketKeptUndecodableNote[] =
    "Kept compressed as received by capture, and it cannot be decoded here: its data is damaged, or a message "
    "before it was not kept whole";
// With context takeover a message refers back into the messages its sender
// sent before it; when some of those were not kept (sent while capture was
// paused) it cannot be read, and is never shown as a guess.
inline constexpr char kWebSocketNotKeptBeforeNote[] =
    "Kept compressed as received by capture and not decoded: earlier messages of this socket were not kept";
inline constexpr char kWebSocketKeptPastLimitNote[] =
    "Kept compressed as received by capture: it inflates past 8 MiB, more than Corvane decodes to show one message";
// Decoded payloads kept per connection, both directions together; past it
// the least recently asked for are let go and decoded again when asked for.
inline constexpr uint64_t kMaxDecodedCacheBytes = uint64_t{64} << 20;
// On the first pass through a side, the inflate window (at most 32 KiB) is
// copied at a message's end every this many decoded bytes, so a message let
// go is decoded again from the copy before it, not from the connection's
// start. Past kMaxWindowCopies copies of a side every other one goes and the
// step doubles: a long connection holds a bounded few megabytes of copies
// and pays a longer walk to a message instead.
inline constexpr uint64_t kWindowCopyStepBytes = uint64_t{1} << 20;
inline constexpr size_t kMaxWindowCopies = 128;
// What one side's sender may be followed over in one gap (messages not kept
// while capture was paused), inflated only to keep its window; past it the
// window is given up and the messages kept after the gap are marked.
inline constexpr uint64_t kMaxFollowedGapBytes = uint64_t{256} << 20;
// Texts built for rows (formatted, raw and hex, a few times the message)
// kept per connection; the least recently shown are let go past it and
// built again when shown.
inline constexpr uint64_t kMaxKeptDetailsBytes = uint64_t{32} << 20;

struct DecodedWebSocketPayload {
    bool Applicable = false;  // part of a compressed message, or the decoder has a note on it
    bool Decoded = false;
    bool Incomplete = false;  // a fragment whose message has not ended yet
    // Decoded bytes: a text message whole, a binary one's first
    // kDecodedBinaryKeptBytes at most.
    std::string Payload{};
    uint64_t DecodedLength = 0;  // of the whole message, once Decoded
    std::string Note{};
    std::string ExtensionName{};
};

// Where a frame's cache entry is: its side and its index in that side's blocks.
struct DecodedPayloadKey {
    bool ClientSide = false;
    uint32_t BlockIndex = 0;
};

struct DecodedPayloadCacheEntry {
    int PacketId = 0;
    DecodedWebSocketPayload Payload;
    // The payload was let go from the cache (its Payload empty); it is
    // decoded again when asked for. PayloadBytes is what it held.
    bool Evicted = false;
    uint64_t PayloadBytes = 0;
    bool PayloadKept = false;
    std::list<DecodedPayloadKey>::iterator PayloadUse{};  // its place in the cache's use order
    // The texts built for the frame's row, shared with the row that shows
    // it; kept and let go by the decoder (KeepDetails), never set directly.
    std::shared_ptr<WebSocketFrameDetails> Details;
    uint64_t DetailsBytes = 0;
    bool DetailsKept = false;
    std::list<DecodedPayloadKey>::iterator DetailsUse{};  // its place in the decoder's use order
};

// What the handshake response's extension header allows.
struct WebSocketNegotiation {
    bool Negotiated = false;
    bool Valid = true;
    bool ClientNoContextTakeover = false;
    bool ServerNoContextTakeover = false;
    int ClientWindowBits = 15;
    int ServerWindowBits = 15;
    std::string Note;
};

// Splits at `separator` outside double quotes; pieces are trimmed and empty
// pieces stay in the list.
std::vector<std::string> SplitQuoted(std::string_view text, char separator);
// An empty value leaves `bits` as it is; otherwise decimal digits from 8 to 15.
bool ParseWindowBits(std::string_view value, int& bits);
WebSocketNegotiation ParseWebSocketExtensions(std::string_view header);
// Every "Sec-WebSocket-Extensions" value of the response head, joined by ",".
std::string GetWebSocketExtensionsHeader(const TransactionRecord* record);

class WebSocketInflateStream {
public:
    WebSocketInflateStream();
    ~WebSocketInflateStream();
    WebSocketInflateStream(const WebSocketInflateStream&) = delete;
    WebSocketInflateStream& operator=(const WebSocketInflateStream&) = delete;

    bool Initialised() const { return initialised_; }
    bool Init();
    void Reset();
    // The window as it stands (the last 32 KiB inflated at most), and a
    // stream between messages set to one taken so: it then reads the next
    // message as the stream it was taken from would.
    std::string Window() const;
    // `betweenMessages` false keeps the message under way (its opcode and
    // what it decoded to so far).
    void RestoreWindow(std::string_view window, bool betweenMessages = true);
    // Text of a message inflated elsewhere (by capture) on this side: later
    // messages may refer back to it. A message not whole (`whole` false)
    // leaves the window unknown.
    void AddToWindow(std::string_view plain, bool whole);
    // Inflates `input` with zlib's flush mode `flush`, appending to `output`;
    // fails on corrupt data or when this one call would produce more than
    // kMaxDecodedMessageBytes.
    // False when the data is damaged or, with `pastLimit` set, when the
    // message inflates past kMaxDecodedMessageBytes.
    bool InflateChunk(std::string_view input, int flush, std::string& output, bool* pastLimit = nullptr);

    bool InMessage = false;
    int MessageOpCode = 0;      // opcode of the message's first frame
    uint64_t MessageBytes = 0;  // what the current message inflated to so far
    // What the current message decoded to so far: a text message whole, a
    // binary one's first kDecodedBinaryKeptBytes, so a connection held open
    // on an unfinished binary message holds no more than its view shows.
    std::string Buffer;
    // The current message ended with a final block: the rest of its bytes
    // are not inflated.
    bool StreamEnded = false;
    // Messages the sender's window held were not kept: until a message as
    // long as its window was seen, none of its compressed ones can be read.
    // A reset leaves it as it is.
    bool WindowLost = false;

private:
    std::unique_ptr<z_stream_s> stream_;
    bool initialised_ = false;
};

class WebSocketPayloadDecoder : public WebSocketDecodeState {
public:
    // A side's inflate window between two messages: decoding from frame
    // Index on with it reads as the first pass did.
    struct WindowCopy {
        uint32_t Index = 0;
        std::string Window;
    };
    struct SideCache {
        uint32_t NextIndex = 0;
        std::map<uint32_t, DecodedPayloadCacheEntry> Entries;
        std::vector<WindowCopy> Copies;
        // Every frame index the stream was set to a copy before, kept or
        // not: a message decoded again passes them as the first pass did.
        std::vector<uint32_t> RestoredAt;
        uint64_t CopyStep = kWindowCopyStepBytes;
        uint64_t SinceCopy = 0;  // decoded since the last copy
    };

    WebSocketPayloadDecoder() = default;
    // Other bounds than the pane's, for checks that make the cache let
    // messages go and take window copies without hundreds of megabytes.
    WebSocketPayloadDecoder(uint64_t cacheBytes, uint64_t copyStepBytes)
        : cacheBytes_(cacheBytes), copyStep_(copyStepBytes) {}

    void EnsureNegotiation(const TransactionRecord* record);
    // The frame at `blockIndex` of one side, decoding that side's frames in
    // order up to it; null when the frame is gone or was replaced.
    // A message let go from the cache is decoded again; with `keep` false
    // (a reader walking the whole connection) it is not put back in the
    // cache, so the messages the pane shows stay there.
    const DecodedWebSocketPayload* GetDecodedPayload(const TransactionRecord* record,
                                                     uint32_t blockIndex, int packetId,
                                                     bool clientSide, bool keep = true);
    DecodedWebSocketPayload DecodeCompressedWebSocketMessage(const ContentBlock& frame,
                                                             bool clientSide);

    // Decodes one side's frames in order from this decoder's start and hands
    // `visit` each message capture kept compressed, decoded; caches nothing.
    // True when `visit` ended the walk by returning true. Use a decoder of
    // its own (VisitKeptWebSocketMessages): its streams move.
    bool VisitKeptMessages(const TransactionRecord& record, bool clientSide,
                           const std::function<bool(std::string_view payload)>& visit);

    // A part of a frame of one side capture does not keep: with context
    // takeover its message is inflated into a window of its own, started
    // from the window the side's kept frames leave, so the frame kept after
    // the gap can be read. `known` false: the window cannot be followed.
    void FollowNotKept(const TransactionRecord& record, bool clientSide, const WebSocketFramePartMessage& part,
                       bool known);
    // The window followed over the gap, when it is known, for the frame kept
    // after it (record's GapWindows); the gap is over either way.
    void CarryOverGap(TransactionRecord& record, bool clientSide, uint32_t blockIndex);

    SideCache& Cache(bool clientSide) { return clientSide ? clientCache_ : serverCache_; }
    const WebSocketNegotiation& Negotiation() const { return negotiation_; }
    uint64_t CachedBytes() const { return cachedBytes_; }
    // The texts built for a frame's row when the cache still keeps them;
    // asking counts as a use.
    std::shared_ptr<WebSocketFrameDetails> KeptDetails(bool clientSide, uint32_t blockIndex, int packetId);
    // Keeps the texts built for a frame's row with its cache entry (a frame
    // without one, still waiting for the extension, keeps them in its row
    // only); past kMaxKeptDetailsBytes the least recently used are let go,
    // the newest always kept. A row holding them keeps them alive.
    void KeepDetails(bool clientSide, uint32_t blockIndex, int packetId,
                     std::shared_ptr<WebSocketFrameDetails> details);
    uint64_t KeptDetailsBytes() const { return detailsBytes_; }
    // How many frames were decoded again after the cache let them go.
    uint64_t Redecodes() const { return redecodes_; }
    // Bytes held: the cache's decoded payloads and row texts, the copies of
    // the inflate windows, and the messages being put together.
    uint64_t HeldBytes() const {
        return cachedBytes_ + detailsBytes_ + copiesBytes_ + clientStream_.Buffer.capacity() +
               serverStream_.Buffer.capacity() + replayStream_.Buffer.capacity() + replayed_.Payload.capacity();
    }

private:
    // One side's sender followed over a gap.
    struct GapFollow {
        bool Following = false;
        bool Lost = false;       // the window could not be followed
        bool FrameOpen = false;  // parts of a frame are still to come
        bool InMessage = false;
        bool MessageCompressed = false;
        bool MessageDecoded = false;  // capture inflated the message's frames
        uint64_t Inflated = 0;
        WebSocketInflateStream Stream;
    };
    GapFollow& Gap(bool clientSide) { return clientSide ? clientGap_ : serverGap_; }
    // Sets `into` to the window the side's kept frames leave; false when
    // it is not known (a message under way, a gap before, nothing heard).
    bool WindowAfterKept(const TransactionRecord& record, bool clientSide, WebSocketInflateStream& into);
    void FollowPart(GapFollow& f, const WebSocketFramePartMessage& part);
    WebSocketInflateStream& Stream(bool clientSide) { return clientSide ? clientStream_ : serverStream_; }
    bool NoContextTakeover(bool clientSide) const {
        return clientSide ? negotiation_.ClientNoContextTakeover : negotiation_.ServerNoContextTakeover;
    }
    void ForgetDetails(DecodedPayloadCacheEntry& entry);
    // One frame of a side, in order, on `stream`: a message capture kept
    // compressed is decoded; one capture decoded goes into the side's window.
    DecodedWebSocketPayload DecodeNextFrame(const ContentBlock& frame, bool clientSide, WebSocketInflateStream& stream);
    DecodedWebSocketPayload DecodeMessageFrame(const ContentBlock& frame, bool clientSide,
                                               WebSocketInflateStream& stream);
    // Counts a decoded payload in the cache, letting the least recently used
    // go past the cache's bound (the newest always stays).
    void KeepPayload(bool clientSide, uint32_t blockIndex, DecodedPayloadCacheEntry& entry);
    void ForgetPayload(DecodedPayloadCacheEntry& entry);
    void TakeWindowCopy(SideCache& cache, WebSocketInflateStream& stream, uint32_t nextIndex);
    // Decodes a frame of a side passed before, from the last window copy
    // before it or from where the last such decode stopped.
    DecodedWebSocketPayload Redecode(const std::vector<ContentBlock>& blocks, uint32_t blockIndex, bool clientSide);

    WebSocketNegotiation negotiation_;
    WebSocketInflateStream clientStream_;
    WebSocketInflateStream serverStream_;
    SideCache clientCache_;
    SideCache serverCache_;
    std::string extensionHeader_;
    bool negotiationKnown_ = false;
    bool responseHeadSeen_ = false;
    uint64_t cachedBytes_ = 0;
    // Entries keeping row texts, the least recently used first.
    std::list<DecodedPayloadKey> detailsUse_;
    uint64_t detailsBytes_ = 0;
    uint64_t cacheBytes_ = kMaxDecodedCacheBytes;
    uint64_t copyStep_ = kWindowCopyStepBytes;
    // Entries keeping decoded payloads, the least recently used first.
    std::list<DecodedPayloadKey> payloadUse_;
    uint64_t copiesBytes_ = 0;
    // Decoding again goes on from where it last stopped when the next frame
    // asked for lies ahead: a reader walking the connection pays each
    // message once.
    WebSocketInflateStream replayStream_;
    bool replayClientSide_ = false;
    uint32_t replayNext_ = 0;
    bool replayValid_ = false;
    uint64_t redecodes_ = 0;
    DecodedWebSocketPayload waitingResult_;
    DecodedWebSocketPayload replayed_;
    GapFollow clientGap_;
    GapFollow serverGap_;
    // The record being read (set by EnsureNegotiation), for the windows
    // carried over its gaps.
    const TransactionRecord* record_ = nullptr;
};

// The record's decode state, created on first use and owned by the record.
WebSocketPayloadDecoder& EnsureWebSocketDecodeState(TransactionRecord& record);
// Capture's hooks (CaptureSink::SetWebSocketGapFollower) to the record's
// decode state: a frame part not kept, the first frame kept after a gap.
void FollowWebSocketFrameNotKept(TransactionRecord& record, bool clientSide, const WebSocketFramePartMessage& part,
                                 bool known);
void CarryWebSocketWindowOverGap(TransactionRecord& record, bool clientSide, uint32_t blockIndex);
// Each message of one side that capture kept compressed, decoded as the
// messages pane shows it (a binary one's first kDecodedBinaryKeptBytes), in
// order, by a decoder of its own: the record's state and cache are left as
// they are and nothing decoded is kept. `visit` returning true ends the walk
// and makes the result true. For readers that look at every message once.
bool VisitKeptWebSocketMessages(const TransactionRecord& record, bool clientSide,
                                const std::function<bool(std::string_view payload)>& visit);
// One side of a WebSocket as readers other than the pane take it (MCP): its
// frames' application bytes in turn, without close, ping and pong frames,
// each message capture kept compressed given decoded as the messages pane
// shows it (its whole text on its last frame, a binary one's first
// kDecodedBinaryKeptBytes), one that cannot be decoded as it was received.
// Decoding goes through the record's decoder, so a reader pays a message
// once and the pane's cache keeps what the pane last showed.
struct WebSocketSideText {
    std::string Bytes;        // the pieces from Start on, at least as far as asked
    uint64_t Start = 0;       // where Bytes begins in the side
    uint64_t Total = 0;       // the whole side's size, read so
    size_t KeptMessages = 0;  // messages capture kept compressed
    size_t Undecodable = 0;   // of them, given as they were received
    size_t BinaryCut = 0;     // of them, binary ones given by their first bytes only
    size_t NotKeptBefore = 0;  // of the undecodable, those after messages that were not kept
};
// The pieces of the side that reach into [from, reach).
WebSocketSideText ReadWebSocketSide(TransactionRecord& record, bool clientSide, uint64_t from, uint64_t reach);
// Each piece of the side in turn with its offset; `visit` returning true
// ends the walk. The result's Bytes stay empty.
WebSocketSideText VisitWebSocketSide(TransactionRecord& record, bool clientSide,
                                     const std::function<bool(uint64_t offset, std::string_view piece)>& visit);
// The frame at `blockIndex` of one side when it is still the frame with `packetId`.
const ContentBlock* FindWebSocketFrame(const TransactionRecord& record, uint32_t blockIndex,
                                       int packetId, bool clientSide);

}  // namespace corvane
