#pragma once
// What the messages pane shows of one streaming transaction: a self-contained
// model built from the record, so painting and filtering never read the
// record. Rows keep only their short grid texts; detail lines and tab texts
// are made when a row is selected (or searched) and, for WebSocket frames,
// shared with the decoder's cache.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// Detail-line groups; the pane captions them by the kind of stream.
inline constexpr int kCategoryGeneral = 0;
inline constexpr int kCategoryClient = 1;
inline constexpr int kCategoryServer = 2;
inline constexpr int kCategoryTrailers = 3;

// Tabs of the pane that show a text, by id.
inline constexpr int kTabPretty = 0;
inline constexpr int kTabRawText = 1;
inline constexpr int kTabHex = 2;
inline constexpr int kTabDetails = 3;

inline constexpr int kDirectionSent = 1;
inline constexpr int kDirectionReceived = 2;

inline constexpr char kKindWebSocket[] = "WebSocket";
inline constexpr char kKindSse[] = "SSE";
inline constexpr char kKindGrpc[] = "gRPC";

// The SSE stream's line that says which events were not kept.
inline constexpr char kSseNotKeptLine[] = "Events not kept";
// The WebSocket's line that says which messages were not kept.
inline constexpr char kWebSocketNotKeptLine[] = "Messages not kept";

struct PropertyLine {
    std::string Name;
    std::string Value;
    int Category = kCategoryGeneral;
    bool operator==(const PropertyLine&) const = default;
};

struct StreamRowTexts {
    std::string Formatted;  // the Pretty tab
    std::string Raw;
    std::string Hex;
    int Json = 0;  // 1 when Formatted is indented JSON
    bool operator==(const StreamRowTexts&) const = default;
};

struct WebSocketFrameDetails {
    std::string Preview;
    std::vector<PropertyLine> Lines;
    StreamRowTexts Texts;
    int PreferredTab = -1;
};

struct StreamRow {
    int Number = 0;             // 1-based; the key the pane finds the row by
    int DetailsGeneration = 0;  // raised when details arrive later, so caches reload
    std::string OffsetText;
    std::string DirectionText;
    int Direction = 0;
    std::string TypeText;
    std::string BytesText;
    std::string PreviewText;
    std::vector<PropertyLine> Lines;
    StreamRowTexts Texts;
    int PreferredTab = -1;
    std::shared_ptr<WebSocketFrameDetails> Details;
    // Where the row's message lives in the record: for a WebSocket frame the
    // index in its side's block list; for an SSE event or a gRPC message the
    // index in its list.
    uint32_t BlockIndex = 0;
    int PacketId = 0;  // WebSocket: the frame's packet id; SSE and gRPC: the message number
    int64_t Timing = 0;
    int ClientSide = 0;
    int OpCode = 0;  // WebSocket: the frame's opcode
    int Ready = 1;  // 0 while the lines and tab texts still have to be made
    size_t SourceSize = 0;  // SSE and gRPC: the bytes the short texts were made from
};

struct StreamView {
    std::string Kind;  // "WebSocket", "SSE", "gRPC", or empty when nothing is shown
    // A deque: a stream of 100,000 rows grows without moving the rows it has.
    std::deque<StreamRow> Rows;
    std::vector<PropertyLine> StreamLines;
    uint32_t RequestBlocksSeen = 0;
    uint32_t ResponseBlocksSeen = 0;
    std::string ResponseHeaderSnapshot;
    int64_t ReferenceTime = 0;  // SSE and gRPC: the stream start the offsets were made from
};

}  // namespace corvane
