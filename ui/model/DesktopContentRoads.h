#pragma once
// Every road by which the desktop program inflates bytes, and what bounds
// each. Capture keeps a body or message that inflates past its allowance as
// received (see service/assembly/ContentRoads.h for the service's roads); the
// desktop program decodes such bytes when they are looked at, searched, saved
// or read over MCP, and each such reading goes through one decoder with an
// explicit bound on what it produces: kit::DecodeBodyPrefix for a body or a
// gRPC message (its first bytes up to the bound, with a note that says so;
// kit::DecodeBodyPieces hands the same bytes on as they come, for a file),
// WebSocketInflateStream::InflateChunk for a permessage-deflate message (the
// message not decoded past its bound, with a note), kit::DecodeContent for a
// body read from an archive (left as received past the import's limit),
// ExtractArchiveSafely for an archive's entries (refused past the import's
// limits). A new road goes into this list, and the test that walks it then
// asks for a bomb and an ordinary input of its kind.

#include <span>

namespace corvane {

enum class DesktopContentRoadKind {
    ContentView,         // a kept body as the Content tab reads it (ReadableBody)
    FindBody,            // Find over a kept body
    SaveContent,         // Save Content of a kept body
    McpBody,             // MCP get_transaction of a kept body
    McpSearchBody,       // MCP search_traffic over a kept body
    GrpcMessagePane,     // a gRPC message capture kept compressed, opened in the pane
    WebSocketPane,       // the messages pane, the sender's window kept
    WebSocketPaneFresh,  // the messages pane, no context takeover
    WebSocketPaneFragments,  // the messages pane, one message over several frames
    McpWebSocket,        // MCP get_transaction of a WebSocket side
    FindWebSocket,       // Find over WebSocket messages capture kept compressed
    McpSearchWebSocket,  // MCP search_traffic over them
    ImportedBody,        // a body read from an archive as it crossed the wire
    ArchiveEntry,        // an entry of a session or composer history archive (ZIP)
    WebSocketGapFollow,  // a WebSocket's messages not kept (capture paused), followed for its window
};

struct DesktopContentRoad {
    DesktopContentRoadKind kind;
    const char* name;
    const char* coding;   // the coding the road decodes in this row
    const char* decoder;  // where it is inflated
    const char* bound;    // what keeps what it produces in check
};

inline constexpr DesktopContentRoad kDesktopContentRoads[] = {
    {DesktopContentRoadKind::ContentView, "Content tab", "gzip", "ReadKeptBody (kit::DecodeBodyPrefix)",
     "kMaxKeptBodyDecodedBytes (16 MiB): its first bytes shown, the note says so"},
    {DesktopContentRoadKind::ContentView, "Content tab", "br", "ReadKeptBody (kit::DecodeBodyPrefix)", "as gzip"},
    {DesktopContentRoadKind::ContentView, "Content tab", "zstd", "ReadKeptBody (kit::DecodeBodyPrefix)", "as gzip"},
    {DesktopContentRoadKind::ContentView, "Content tab", "deflate", "ReadKeptBody (kit::DecodeBodyPrefix)",
     "as gzip"},
    {DesktopContentRoadKind::FindBody, "Find", "gzip", "TransactionContains (ReadableBody)",
     "kMaxKeptBodyDecodedBytes: only the first bytes are searched"},
    {DesktopContentRoadKind::SaveContent, "Save Content", "br", "SaveMessageBody (ReadableBody)",
     "kMaxKeptBodyDecodedBytes: only the first bytes are saved, the user is told"},
    {DesktopContentRoadKind::McpBody, "MCP get_transaction", "zstd",
     "DecodeKeptBody (ReadKeptBody); toFile: StreamKeptBody (kit::DecodeBodyPieces)",
     "kMaxKeptBodyDecodedBytes: the first bytes, not complete, with the note"},
    {DesktopContentRoadKind::McpSearchBody, "MCP search_traffic", "gzip", "DecodeKeptBody (ReadKeptBody)",
     "kMaxKeptBodyDecodedBytes: only the first bytes are searched"},
    {DesktopContentRoadKind::GrpcMessagePane, "gRPC message in the pane", "gzip",
     "ReadKeptGrpcMessage (kit::DecodeBodyPrefix)", "kMaxKeptBodyDecodedBytes: its first bytes shown, with the note"},
    {DesktopContentRoadKind::GrpcMessagePane, "gRPC message in the pane", "deflate",
     "ReadKeptGrpcMessage (kit::DecodeBodyPrefix)", "as gzip"},
    {DesktopContentRoadKind::WebSocketPane, "messages pane, context takeover", "permessage-deflate",
     "WebSocketInflateStream::InflateChunk",
     "kMaxDecodedMessageBytes (8 MiB) a message: past it not decoded, with the note; kMaxDecodedCacheBytes kept"},
    {DesktopContentRoadKind::WebSocketPaneFresh, "messages pane, no context takeover", "permessage-deflate",
     "WebSocketInflateStream::InflateChunk", "as with context takeover"},
    {DesktopContentRoadKind::WebSocketPaneFragments, "messages pane, fragmented message", "permessage-deflate",
     "WebSocketInflateStream::InflateChunk", "kMaxDecodedMessageBytes over the message's frames together"},
    {DesktopContentRoadKind::McpWebSocket, "MCP get_transaction of a WebSocket", "permessage-deflate",
     "ReadWebSocketSide (the record's decoder)",
     "kMaxDecodedMessageBytes a message: past it given as received, counted in the note"},
    {DesktopContentRoadKind::FindWebSocket, "Find over WebSocket messages", "permessage-deflate",
     "VisitKeptWebSocketMessages", "kMaxDecodedMessageBytes a message: past it not searched"},
    {DesktopContentRoadKind::McpSearchWebSocket, "MCP search_traffic over WebSocket messages", "permessage-deflate",
     "VisitWebSocketSide (the record's decoder)", "kMaxDecodedMessageBytes a message: past it searched as received"},
    {DesktopContentRoadKind::ImportedBody, "body read from an archive", "gzip", "DecodeCapturedBody (kit::DecodeContent)",
     "the import's MaxSessionBytes: a body past it is kept as it crossed the wire; the source's bodies together "
     "past it fail the source (DecodedDataTooLarge)"},
    {DesktopContentRoadKind::ArchiveEntry, "entry of an archive", "deflate", "ExtractArchiveSafely",
     "the import's MaxExpansionRatio, MaxEntryBytes and MaxArchiveExpandedBytes, held against the sizes the "
     "archive declares before a byte is inflated and against what inflates: past any the archive is refused, "
     "with the limit named"},
    {DesktopContentRoadKind::WebSocketGapFollow, "messages not kept, followed for the window", "permessage-deflate",
     "WebSocketInflateStream::InflateChunk (FollowWebSocketFrameNotKept)",
     "kMaxDecodedMessageBytes a frame, kMaxFollowedGapBytes a gap: past either the window is given up and the "
     "message kept after the gap is not decoded, with the note"},
};

inline constexpr std::span<const DesktopContentRoad> DesktopContentRoads() { return kDesktopContentRoads; }

// The door of each decoder the rows name: the product source file (from the
// source root) that inflates for it, by calling zlib, brotli or zstd or by
// handing the bytes to the kit's decoder. tests/platform/
// check_content_roads.py fails on a call to a decoder from any file no door
// of this list or of service/assembly/ContentRoads.h names, so a new road
// comes with its row and its door, and a row whose decoder has no door
// fails it too.
struct DesktopContentRoadDoor {
    const char* decoder;  // as the rows name it
    const char* file;
};

inline constexpr DesktopContentRoadDoor kDesktopContentRoadDoors[] = {
    {"ReadKeptBody (kit::DecodeBodyPrefix)", "ui/model/HttpText.cpp"},
    {"TransactionContains (ReadableBody)", "ui/model/HttpText.cpp"},
    {"SaveMessageBody (ReadableBody)", "ui/model/HttpText.cpp"},
    {"DecodeKeptBody (ReadKeptBody)", "ui/model/HttpText.cpp"},
    {"DecodeKeptBody (ReadKeptBody); toFile: StreamKeptBody (kit::DecodeBodyPieces)", "ui/model/HttpText.cpp"},
    {"ReadKeptGrpcMessage (kit::DecodeBodyPrefix)", "ui/views/streams/StreamDetails.cpp"},
    {"WebSocketInflateStream::InflateChunk", "ui/views/streams/WebSocketDecoding.cpp"},
    {"ReadWebSocketSide (the record's decoder)", "ui/views/streams/WebSocketDecoding.cpp"},
    {"VisitKeptWebSocketMessages", "ui/views/streams/WebSocketDecoding.cpp"},
    {"VisitWebSocketSide (the record's decoder)", "ui/views/streams/WebSocketDecoding.cpp"},
    {"WebSocketInflateStream::InflateChunk (FollowWebSocketFrameNotKept)", "ui/views/streams/WebSocketDecoding.cpp"},
    {"DecodeCapturedBody (kit::DecodeContent)", "ui/transfer/CapturedBodyDecoding.cpp"},
    {"ExtractArchiveSafely", "ui/transfer/SafeArchive.cpp"},
};

}  // namespace corvane
