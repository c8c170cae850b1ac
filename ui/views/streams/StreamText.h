#pragma once
// The texts the messages pane shows for one message: sizes, one-line
// previews, hex dumps, offsets, WebSocket opcode names and payload texts, gRPC
// statuses and metadata lines. Every text is bounded, whatever the size of
// the message it comes from.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/views/streams/StreamView.h"

namespace corvane {

struct ContentBlock;
struct TransactionRecord;

inline constexpr size_t kPreviewCodePoints = 160;
inline constexpr size_t kHexDumpBytes = 65536;       // of a gRPC payload
inline constexpr size_t kHexDumpChars = 65536;       // of SSE data and WebSocket frames
inline constexpr size_t kBinaryProbeBytes = 1024;
inline constexpr char kTooLargeNote[] = "\r\n\r\nThe data is too large to view completely.";
// A message capture kept compressed, before the messages view decodes it.
inline constexpr char kWebSocketKeptNote[] = "Kept compressed as received by capture; it opens decoded when you look";

PropertyLine MakeLine(std::string name, std::string value, int category);
// Adds the trimmed text, only when it is not blank.
void AddTextLine(std::vector<PropertyLine>& lines, std::string name, std::string_view text, int category);
void AddCountLine(std::vector<PropertyLine>& lines, std::string name, int64_t count, int category);

std::string FormatByteSize(int64_t n);
// CR, LF and TAB as blanks, trimmed, runs of blanks as one, at most 160 code
// points (then "..."). One pass that stops once the cut is known.
std::string MakeOneLinePreview(std::string_view text);
std::string HexDumpText(std::string_view bytes);
std::string SseHexDumpText(std::string_view bytes);
// The block's hex dump with its text column, cut to 65536 characters; only
// the bytes those characters can show are dumped.
std::string WebSocketFrameHexText(const ContentBlock& frame);
// The same dump of a payload of which `bytes` are the first of
// `totalLength`: a payload decoded here, kept in part.
std::string WebSocketPayloadHexText(std::string_view bytes, uint64_t totalLength);

std::string GetWebSocketOpcodeName(int opCode);
std::string FormatWebSocketOpcode(int opCode);

struct WebSocketPayloadText {
    bool Available = false;
    // The frame's text as it reads: control characters other than TAB, LF
    // and CR written as \x and two hex digits.
    std::string Text;
    std::string Note;
    // Text holds such escapes in place of control characters.
    bool ControlsShown = false;
};
WebSocketPayloadText GetWebSocketPayloadText(int opCode, std::string_view bytes, bool compressedNotDecoded);
std::string GetWebSocketFramePreview(const ContentBlock& frame);

// Stream offsets: seconds from the stream's reference time.
int64_t StreamReferenceTime(const TransactionRecord& record);
std::string FormatStreamOffset(int64_t timing, int64_t reference);
std::string FormatGrpcMessageOffset(int64_t timing, int64_t reference);

std::string FormatGrpcStatus(const TransactionRecord& record);
std::string NormalizeMetadataText(std::string_view text);
void AddMetadataLines(std::vector<PropertyLine>& lines, std::string_view text, int category, bool skipStatusLines,
                      bool collectTrailerDeclarations);

}  // namespace corvane
