// Every road in the desktop program's own list of content roads, walked row
// by row through the reader the user's action takes (the Content tab, Find,
// Save Content, the panes, MCP, an import): a bomb of the road's kind is
// decoded no further than the road's bound, with the note the user reads; an
// ordinary input of the kind is decoded whole. The roads that carry a
// sender's window from message to message are walked across a gap too.

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/Compress.h"
#include "support/OrdinaryText.h"
#include "support/TestSupport.h"
#include "transfer/ArchiveFixtures.h"
#include "views/streams/WebSocketFixtures.h"
#include "ipc/IpcRecords.h"
#include "ui/grids/GridFind.h"
#include "ui/mcp/McpSnapshots.h"
#include "ui/mcp/McpTools.h"
#include "ui/model/DesktopContentRoads.h"
#include "ui/model/HttpText.h"
#include "ui/model/SessionFile.h"
#include "ui/transfer/CapturedBodyDecoding.h"
#include "ui/transfer/ImportDiagnostics.h"
#include "ui/transfer/SafeArchive.h"
#include "ui/views/streams/StreamDetails.h"
#include "ui/views/streams/WebSocketDecoding.h"

namespace corvane {
namespace {

using Kind = DesktopContentRoadKind;

// A word found only near the start of a bomb, and one only at its far end.
constexpr char kNear[] = "roadnearq";
constexpr char kFar[] = "roadfarq";

// Text of `n` bytes or more with kNear at its start and kFar at its end; a
// bomb when `n` is far past what a road decodes.
std::string BombText(size_t n) {
    std::string s = std::string("{\"note\":\"") + kNear + "\",\"fill\":\"";
    s.append(n, 'a');
    return s + "\",\"end\":\"" + kFar + "\"}";
}

// Realistic content with the far word at its end.
std::string OrdinaryText() { return test::OrdinaryJson(200000) + kFar; }

std::string Encode(const std::string& plain, std::string_view coding) {
    if (coding == "br") return test::Brotli(plain);
    if (coding == "zstd") return test::Zstd(plain);
    if (coding == "deflate") return test::Deflate(plain, 15);
    return test::Gzip(plain);
}

// gzip of `n` bytes of 'a' followed by `tail`, made piece by piece so the
// plain text is never held.
std::string GzipOfRun(uint64_t n, std::string_view tail) {
    z_stream zs{};
    deflateInit2(&zs, 1, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    const std::string piece(1 << 20, 'a');
    std::string out;
    char area[1 << 16];
    auto feed = [&](std::string_view in, int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs.avail_in = static_cast<uInt>(in.size());
        do {
            zs.next_out = reinterpret_cast<Bytef*>(area);
            zs.avail_out = sizeof area;
            deflate(&zs, flush);
            out.append(area, sizeof area - zs.avail_out);
        } while (zs.avail_out == 0);
    };
    for (uint64_t done = 0; done < n; done += piece.size())
        feed(std::string_view(piece).substr(0, static_cast<size_t>(std::min<uint64_t>(piece.size(), n - done))),
             Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&zs);
    return out;
}

// The row's address: a GET of `path` on example.com.
void Address(TransactionRecord& r, uint32_t id, const std::string& scheme, const std::string& path,
             const std::string& status) {
    r.Id = id;
    r.Url = scheme + "://example.com" + path;
    r.Scheme = scheme;
    r.ServerName = "example.com";
    r.UrlPath = path;
    r.Method = "GET";
    r.StatusCode = status;
}

std::unique_ptr<TransactionRecord> KeptBodyRecord(uint32_t id, std::string_view coding, const std::string& wire) {
    auto r = std::make_unique<TransactionRecord>();
    Address(*r, id, "https", "/data.json", "200");
    r->Request.HeaderText = "GET /data.json HTTP/1.1\r\nHost: example.com\r\n\r\n";
    r->Response.HeaderText = std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: ") +
                             std::string(coding) + "\r\nContent-Length: " + std::to_string(wire.size()) + "\r\n\r\n";
    r->Response.AddBlockCopy(1, wire.data(), static_cast<int>(wire.size()), 0);
    r->ResponseDecodingFailed = 1;
    return r;
}

std::string SideBytes(const TransactionMessage& m) {
    std::string s;
    for (const ContentBlock& b : m.Blocks) s.append(b.View());
    return s;
}

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

Json::Value GetResponse(TransactionRecord& r) {
    Json::Value args(Json::objectValue);
    args["side"] = "response";
    args["toFile"] = true;
    std::string written;
    McpToolResult result =
        FinishHere(GetTransactionTool(&r, args, [&](uint32_t, const std::string&, const McpBodyPieces& pieces) {
            pieces([&](std::string_view piece) {
                written.append(piece);
                return true;
            });
            return std::string("/dev/null");
        }));
    Json::Value v = result.structuredContent;
    v["written"] = written;
    return v;
}

uint32_t SearchHits(std::unique_ptr<TransactionRecord> r, const char* query) {
    std::vector<std::unique_ptr<TransactionRecord>> records;
    records.push_back(std::move(r));
    Json::Value args(Json::objectValue);
    args["query"] = query;
    return SearchTransactions(records, args)["returned"].asUInt();
}

bool Finds(const TransactionRecord& r, const char* text) {
    return TransactionContains(r, FindScope::ContentOnly, FindQuery{text});
}

// What a road gave for one input.
struct Reading {
    size_t decodedBytes = 0;  // the most decoded bytes the road produced
    bool whole = false;       // the input read whole and as it was
    bool nearFound = true;    // for the searching roads
    bool farFound = false;
    std::string note;         // what the user is told
    bool firstBytesRight = false;  // what it decoded is the input's start
};

Reading ReadGrpc(const DesktopContentRoad& road, const std::string& plain) {
    GrpcMessage m;
    m.Direction = 1;
    m.Number = 1;
    m.Compressed = 1;
    m.ParseSucceeded = 0;
    m.Encoding = road.coding;
    m.Payload = Encode(plain, road.coding);
    m.Size = static_cast<int>(m.Payload.size());
    const KeptGrpcMessage kept = ReadKeptGrpcMessage(m);
    Reading out;
    out.decodedBytes = kept.Payload.size();
    out.firstBytesRight = plain.compare(0, kept.Payload.size(), kept.Payload) == 0;
    out.whole = kept.Decoded && kept.Payload == plain;
    out.note = kept.Note;
    return out;
}

// A WebSocket with permessage-deflate whose server sent one message capture
// kept compressed, over one frame or three.
std::unique_ptr<TransactionRecord> KeptMessageRecord(uint32_t id, const std::string& plain, bool fresh,
                                                     bool fragments) {
    auto r = test::MakeWebSocketRecord(fresh ? "permessage-deflate; server_no_context_takeover"
                                             : "permessage-deflate");
    Address(*r, id, "wss", "/hmr", "101");
    test::MessageDeflater deflater;
    const std::string wire = deflater.Compress(plain);
    if (!fragments) {
        test::AddFrame(*r, false, {.OpCode = 1, .Final = true, .Compress = true, .Payload = wire});
        return r;
    }
    const size_t third = wire.size() / 3;
    test::AddFrame(*r, false, {.OpCode = 1, .Final = false, .Compress = true, .Payload = wire.substr(0, third)});
    test::AddFrame(*r, false, {.OpCode = 0, .Final = false, .Payload = wire.substr(third, third)});
    test::AddFrame(*r, false, {.OpCode = 0, .Final = true, .Payload = wire.substr(2 * third)});
    return r;
}

bool IsWebSocketRoad(Kind k) {
    return k == Kind::WebSocketPane || k == Kind::WebSocketPaneFresh || k == Kind::WebSocketPaneFragments ||
           k == Kind::McpWebSocket || k == Kind::FindWebSocket || k == Kind::McpSearchWebSocket;
}

// The record a body or WebSocket road reads: a body kept as received, or a
// connection whose one message capture kept compressed.
std::unique_ptr<TransactionRecord> RecordFor(const DesktopContentRoad& road, const std::string& plain, uint32_t id) {
    if (!IsWebSocketRoad(road.kind)) return KeptBodyRecord(id, road.coding, Encode(plain, road.coding));
    return KeptMessageRecord(id, plain, road.kind == Kind::WebSocketPaneFresh,
                             road.kind == Kind::WebSocketPaneFragments);
}

// A frame capture did not keep, handed to the record's decoder as capture's
// hook hands it over: one part, the whole frame.
void NotKept(TransactionRecord& r, const test::FrameSpec& f) {
    WebSocketFramePartMessage m;
    m.Direction = 1;
    m.OpCode = static_cast<uint32_t>(f.OpCode);
    m.Final = f.Final ? 1 : 0;
    m.Compress = f.Compress ? 1 : 0;
    m.PayloadDecoded = f.PayloadDecoded ? 1 : 0;
    m.PayloadLength = static_cast<uint32_t>(f.Payload.size());
    m.IsLastPart = 1;
    m.Data = f.Payload;
    FollowWebSocketFrameNotKept(r, false, m, true);
}

// A message sent while capture was paused, followed for the window, then a
// message kept after the gap that refers back into it.
Reading ReadFollowedGap(const std::string& plain) {
    auto r = test::MakeWebSocketRecord("permessage-deflate");
    Address(*r, 1, "wss", "/hmr", "101");
    test::MessageDeflater deflater;
    test::AddFrame(*r, false, {.Compress = true, .Payload = deflater.Compress("{\"hello\":1}")});
    NotKept(*r, {.Compress = true, .Payload = deflater.Compress(plain)});
    const std::string after = plain.substr(plain.size() - 4096);
    const uint32_t i = test::AddFrame(*r, false, {.Compress = true, .Payload = deflater.Compress(after)});
    r->Response.Blocks[i].AfterGap = true;
    CarryWebSocketWindowOverGap(*r, false, i);
    const DecodedWebSocketPayload* p =
        EnsureWebSocketDecodeState(*r).GetDecodedPayload(r.get(), i, r->Response.Blocks[i].PacketId, false);
    Reading out;
    if (!p) return out;
    out.decodedBytes = p->Payload.size();
    out.whole = p->Decoded && p->Payload == after;
    out.note = p->Note;
    return out;
}

// A body or WebSocket road: the record read as the road reads it.
Reading ReadRecord(const DesktopContentRoad& road, const std::string& plain) {
    if (road.kind == Kind::WebSocketGapFollow) return ReadFollowedGap(plain);
    Reading out;
    auto r = RecordFor(road, plain, 1);
    switch (road.kind) {
        case Kind::ContentView: {
            const ReadableBody body(*r, true);
            const std::string bytes = SideBytes(body.Message());
            out.decodedBytes = bytes.size();
            out.firstBytesRight = plain.compare(0, bytes.size(), bytes) == 0;
            out.whole = body.Decoded() && bytes == plain && !body.Kept().Cut;
            out.note = body.Kept().Note;
            break;
        }
        case Kind::SaveContent: {
            test::TempDir dir;
            const std::string path = dir / "body";
            bool cut = false;
            EXPECT_TRUE(SaveMessageBody(r.get(), path, 1, &cut));
            std::ifstream in(path, std::ios::binary);
            std::stringstream saved;
            saved << in.rdbuf();
            out.decodedBytes = saved.str().size();
            out.firstBytesRight = plain.compare(0, saved.str().size(), saved.str()) == 0;
            out.whole = !cut && saved.str() == plain;
            out.note = cut ? "cut" : "";
            break;
        }
        case Kind::McpBody:
        case Kind::McpWebSocket: {
            const Json::Value v = GetResponse(*r);
            const std::string written = v["written"].asString();
            out.decodedBytes = written.size();
            out.firstBytesRight = plain.compare(0, written.size(), written) == 0;
            // A connection not closed is never complete; a body is once decoded whole.
            out.whole = written == plain && !v["body"]["decodeFailed"].asBool() &&
                        (road.kind == Kind::McpWebSocket || v["body"]["complete"].asBool());
            out.note = v["body"]["decodeNote"].asString();
            break;
        }
        case Kind::FindBody:
        case Kind::FindWebSocket:
            out.nearFound = Finds(*r, kNear);
            out.farFound = Finds(*r, kFar);
            out.whole = out.farFound;
            break;
        case Kind::McpSearchBody:
        case Kind::McpSearchWebSocket:
            out.nearFound = SearchHits(RecordFor(road, plain, 2), kNear) == 1;
            out.farFound = SearchHits(std::move(r), kFar) == 1;
            out.whole = out.farFound;
            break;
        case Kind::WebSocketPane:
        case Kind::WebSocketPaneFresh:
        case Kind::WebSocketPaneFragments: {
            WebSocketPayloadDecoder& decoder = EnsureWebSocketDecodeState(*r);
            // The message's text is on its last frame; the frames before it
            // hold none.
            for (uint32_t i = 0; i < r->Response.Blocks.size(); ++i) {
                const ContentBlock& b = r->Response.Blocks[i];
                const DecodedWebSocketPayload* p = decoder.GetDecodedPayload(r.get(), i, b.PacketId, false);
                if (!p) continue;
                out.decodedBytes = std::max(out.decodedBytes, p->Payload.size());
                if (b.Final) {
                    out.whole = p->Decoded && p->Payload == plain;
                    out.note = p->Note;
                }
            }
            break;
        }
        default: ADD_FAILURE() << "no reader for this road";
    }
    return out;
}

ParsedHttpMessage ImportedResponse(const std::string& wire) {
    ParsedHttpMessage m;
    m.IsResponse = 1;
    m.HeadBytes = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(wire.size()) +
                  "\r\n\r\n";
    m.Fields = {{"Content-Encoding", "gzip"}, {"Content-Length", std::to_string(wire.size())}};
    m.Body = wire;
    return m;
}

Reading ReadImported(const std::string& wire, const std::string* plain) {
    ParsedHttpMessage m = ImportedResponse(wire);
    DecodeCapturedBody(m, "GET", DefaultImportLimits().MaxSessionBytes);
    Reading out;
    out.decodedBytes = m.Body.size();
    out.whole = plain != nullptr && m.Body == *plain;
    out.note = m.Body == wire ? "kept as it crossed the wire" : "";
    return out;
}

// An archive of one entry holding `plain`, deflated, read as an import
// reads it.
Reading ReadArchive(const std::string& plain) {
    test::ArchiveFolder folder;
    Reading out;
    if (!test::MakeArchiveOf(folder, "a.saz", {{"raw/1_s.txt", plain}})) {
        ADD_FAILURE() << "the archive was not made";
        return out;
    }
    ImporterContext context{DefaultImportLimits(), -1};
    ImportBudget budget(-1);
    ImportDiagnosticList diagnostics;
    std::vector<ArchiveEntry> entries;
    const bool ok = ExtractArchiveSafely(context, folder.File("a.saz"), diagnostics, entries, budget);
    for (const ArchiveEntry& e : entries) out.decodedBytes = std::max(out.decodedBytes, e.Bytes.size());
    out.whole = ok && entries.size() == 1 && entries[0].Bytes == plain;
    for (const ImportDiagnostic& d : diagnostics.Entries) out.note += FormatImportDiagnostic(d);
    return out;
}

// Roads that show a bomb body or message by its first decoded bytes.
bool ShowsFirstBytes(Kind k) {
    return k == Kind::ContentView || k == Kind::SaveContent || k == Kind::McpBody || k == Kind::GrpcMessagePane;
}

// The road's bound on what it decodes, and the words of the note the user
// reads past it.
struct Bound {
    size_t bytes;
    std::string noteHas;
};

Bound BoundOf(Kind k) {
    switch (k) {
        case Kind::ContentView:
        case Kind::McpBody:
            return {kMaxKeptBodyDecodedBytes, "the most Corvane decodes to show a body: only its first " +
                                                  std::to_string(kMaxKeptBodyDecodedBytes) + " bytes"};
        case Kind::SaveContent: return {kMaxKeptBodyDecodedBytes, "cut"};
        case Kind::GrpcMessagePane: return {kMaxKeptBodyDecodedBytes, "the most Corvane decodes to show a message"};
        case Kind::WebSocketPane:
        case Kind::WebSocketPaneFresh:
        case Kind::WebSocketPaneFragments: return {kMaxDecodedMessageBytes, kWebSocketKeptPastLimitNote};
        case Kind::McpWebSocket: return {kMaxDecodedMessageBytes, "cannot be decoded (damaged, past 8 MiB"};
        case Kind::ImportedBody: return {DefaultImportLimits().MaxSessionBytes, "kept as it crossed the wire"};
        // Refused whole before a byte is inflated: nothing of it is read.
        case Kind::ArchiveEntry: return {0, "limit|expansion-ratio-exceeded"};
        case Kind::WebSocketGapFollow: return {kMaxDecodedMessageBytes, kWebSocketNotKeptBeforeNote};
        default: return {k == Kind::FindBody || k == Kind::McpSearchBody ? kMaxKeptBodyDecodedBytes
                                                                         : kMaxDecodedMessageBytes,
                         ""};
    }
}

TEST(DesktopContentRoadsTest, EveryRoadDecodesABombNoFurtherThanItsBoundAndAnOrdinaryInputWhole) {
    ASSERT_FALSE(DesktopContentRoads().empty());
    for (const DesktopContentRoad& road : DesktopContentRoads()) {
        SCOPED_TRACE(std::string(road.name) + " " + road.coding + " (" + road.decoder + ")");
        const Bound bound = BoundOf(road.kind);
        const std::string ordinary = OrdinaryText();
        Reading bomb, plain;
        if (road.kind == Kind::ArchiveEntry) {
            // Inflating far past the archive's allowed ratio, and ordinary text.
            bomb = ReadArchive(BombText(8u << 20));
            plain = ReadArchive(ordinary);
        } else if (road.kind == Kind::ImportedBody) {
            // Past the import's own limit, made without holding its text.
            bomb = ReadImported(GzipOfRun(bound.bytes + (1 << 20), kFar), nullptr);
            plain = ReadImported(test::Gzip(ordinary), &ordinary);
        } else {
            // A few megabytes past the bound, so a road that ignores it shows.
            const std::string text = BombText(bound.bytes + (2 << 20));
            if (road.kind == Kind::GrpcMessagePane) {
                bomb = ReadGrpc(road, text);
                plain = ReadGrpc(road, ordinary);
            } else {
                bomb = ReadRecord(road, text);
                plain = ReadRecord(road, ordinary);
            }
        }
        EXPECT_FALSE(bomb.whole);
        EXPECT_LE(bomb.decodedBytes, bound.bytes);
        EXPECT_FALSE(bomb.farFound) << "a word past the bound was read";
        if (ShowsFirstBytes(road.kind)) {
            EXPECT_EQ(bomb.decodedBytes, bound.bytes) << "a bomb body shows its first bytes up to the bound";
            EXPECT_TRUE(bomb.firstBytesRight);
        }
        if (road.kind == Kind::FindBody || road.kind == Kind::McpSearchBody) {
            EXPECT_TRUE(bomb.nearFound) << "the first bytes of a bomb body are searched";
        }
        if (!bound.noteHas.empty()) {
            EXPECT_TRUE(Has(bomb.note, bound.noteHas)) << bomb.note;
        }
        EXPECT_TRUE(plain.whole) << plain.note;
    }
}

// A hot-reload socket across a gap: of kGapMessages server messages capture
// did not keep those from kGapFrom to before kGapTo (sent while it was
// paused), and marks its side as it does for such messages. Capture decoded
// the first message (within the ratio) and kept the rest compressed.
constexpr size_t kGapMessages = 10;
constexpr size_t kGapFrom = 3;
constexpr size_t kGapTo = 6;

struct GapSocket {
    std::unique_ptr<TransactionRecord> record;
    std::vector<std::string> plain;  // each kept message as the server sent it
    std::vector<std::string> wire;   // and as capture kept it
    std::vector<size_t> number;      // which message of the socket it was
};

// `followed`: capture's hooks hand the decoder the messages not kept, as
// the desktop program's capture does; otherwise the frame after the gap is
// only marked (a session file from before, a window given up).
GapSocket GapSocketFor(const DesktopContentRoad& road, uint32_t id, bool followed) {
    const bool fresh = road.kind == Kind::WebSocketPaneFresh;
    GapSocket s;
    s.record = test::MakeWebSocketRecord(fresh ? "permessage-deflate; server_no_context_takeover"
                                               : "permessage-deflate");
    Address(*s.record, id, "wss", "/hmr", "101");
    test::HotReloadSocket graph;
    test::MessageDeflater deflater;
    for (size_t n = 0; n < kGapMessages; ++n) {
        const std::string plain = graph.Message(n);
        const std::string wire = deflater.Compress(plain, !fresh);
        const bool notKept = n >= kGapFrom && n < kGapTo;
        if (!notKept) {
            s.plain.push_back(plain);
            s.number.push_back(n);
            s.wire.push_back(n == 0 ? plain : wire);
        }
        std::vector<test::FrameSpec> frames;
        if (n == 0) {
            frames.push_back({.Compress = true, .Payload = plain, .PayloadDecoded = true});
        } else if (road.kind != Kind::WebSocketPaneFragments) {
            frames.push_back({.Compress = true, .Payload = wire});
        } else {
            const size_t third = wire.size() / 3;
            frames.push_back({.OpCode = 1, .Final = false, .Compress = true, .Payload = wire.substr(0, third)});
            frames.push_back({.OpCode = 0, .Final = false, .Payload = wire.substr(third, third)});
            frames.push_back({.OpCode = 0, .Final = true, .Payload = wire.substr(2 * third)});
        }
        if (notKept) {
            if (followed)
                for (const test::FrameSpec& f : frames) NotKept(*s.record, f);
            continue;
        }
        const uint32_t first = test::AddFrame(*s.record, false, frames[0]);
        for (size_t f = 1; f < frames.size(); ++f) test::AddFrame(*s.record, false, frames[f]);
        // The first frame kept after the gap, marked as capture marks it.
        if (n == kGapTo) {
            s.record->Response.Blocks[first].AfterGap = true;
            if (followed) CarryWebSocketWindowOverGap(*s.record, false, first);
        }
    }
    return s;
}

// How a reader gave one kept message.
enum class Given { Sent, MarkedNotDecoded, Wrong };

const char* GivenName(Given g) {
    return g == Given::Sent ? "as sent" : g == Given::MarkedNotDecoded ? "marked not decoded" : "WRONG";
}

// Each message as the messages pane's decoder reads it.
std::vector<Given> PaneReading(TransactionRecord& r, const GapSocket& s) {
    WebSocketPayloadDecoder& decoder = EnsureWebSocketDecodeState(r);
    std::vector<Given> out;
    for (uint32_t i = 0; i < r.Response.Blocks.size() && out.size() < s.plain.size(); ++i) {
        const ContentBlock& b = r.Response.Blocks[i];
        if (!b.Final) continue;
        const std::string& plain = s.plain[out.size()];
        if (b.PayloadDecoded) {
            out.push_back(b.View() == plain ? Given::Sent : Given::Wrong);
            continue;
        }
        const DecodedWebSocketPayload* p = decoder.GetDecodedPayload(&r, i, b.PacketId, false);
        if (p && p->Decoded)
            out.push_back(p->Payload == plain ? Given::Sent : Given::Wrong);
        else
            out.push_back(p && p->Note == kWebSocketNotKeptBeforeNote ? Given::MarkedNotDecoded : Given::Wrong);
    }
    return out;
}

// Each message as MCP get_transaction gives the side: its text as sent, or
// its bytes as received with the note counting it as not decoded.
std::vector<Given> McpGetReading(TransactionRecord& r, const GapSocket& s) {
    const Json::Value v = GetResponse(r);
    const std::string written = v["written"].asString();
    const bool noted =
        Has(v["body"]["decodeNote"].asString(), "not decoded: earlier messages of this socket were not kept");
    std::vector<Given> out;
    size_t at = 0;
    for (size_t k = 0; k < s.plain.size(); ++k) {
        if (written.compare(at, s.plain[k].size(), s.plain[k]) == 0) {
            out.push_back(Given::Sent);
            at += s.plain[k].size();
        } else if (written.compare(at, s.wire[k].size(), s.wire[k]) == 0 && noted) {
            out.push_back(Given::MarkedNotDecoded);
            at += s.wire[k].size();
        } else {
            out.resize(s.plain.size(), Given::Wrong);
            return out;
        }
    }
    if (at != written.size()) out.back() = Given::Wrong;
    return out;
}

// Each message's own word looked for by Find or MCP search: found exactly
// when the pane reads the message as sent; a message marked not decoded
// (or read wrong) must not be found by text the reader made up.
std::vector<Given> SearchReading(std::unique_ptr<TransactionRecord>& r, const GapSocket& s, bool mcp) {
    const std::vector<Given> pane = PaneReading(*r, s);
    std::vector<Given> out;
    for (size_t k = 0; k < s.plain.size(); ++k) {
        const std::string word = test::HotReloadSocket::Word(s.number[k]);
        bool found = false;
        if (mcp) {
            std::vector<std::unique_ptr<TransactionRecord>> records;
            records.push_back(std::move(r));
            Json::Value args(Json::objectValue);
            args["query"] = word;
            found = SearchTransactions(records, args)["returned"].asUInt() == 1;
            r = std::move(records[0]);
        } else {
            found = Finds(*r, word.c_str());
        }
        const Given shown = k < pane.size() ? pane[k] : Given::Wrong;
        out.push_back(found == (shown == Given::Sent) ? shown : Given::Wrong);
    }
    return out;
}

std::vector<Given> ReadAcrossGap(const DesktopContentRoad& road, std::unique_ptr<TransactionRecord>& r,
                                 const GapSocket& s) {
    switch (road.kind) {
        case Kind::McpWebSocket: return McpGetReading(*r, s);
        case Kind::FindWebSocket: return SearchReading(r, s, false);
        case Kind::McpSearchWebSocket: return SearchReading(r, s, true);
        default: return PaneReading(*r, s);
    }
}

// The record saved to a session file and loaded back.
std::unique_ptr<TransactionRecord> SavedAndLoaded(const TransactionRecord& r) {
    test::TempDir dir;
    const std::string path = dir / "gap.xml";
    const HttpTransaction* list[] = {&r};
    std::string error;
    EXPECT_TRUE(SaveSessionFile(std::span<const HttpTransaction* const>(list), path, &error)) << error;
    TransactionList loaded;
    EXPECT_TRUE(LoadSessionFile(loaded, path, &error)) << error;
    auto back = std::make_unique<TransactionRecord>();
    if (loaded.size() != 1) return back;
    static_cast<HttpTransaction&>(*back) = std::move(*loaded[0]);
    Address(*back, r.Id, "wss", "/hmr", "101");
    return back;
}

TEST(DesktopContentRoadsTest, AcrossAGapEveryLaterMessageIsGivenAsSentOrMarkedNotDecodedOnEveryWebSocketRoad) {
    size_t walked = 0;
    for (const DesktopContentRoad& road : DesktopContentRoads()) {
        if (!IsWebSocketRoad(road.kind)) continue;
        ++walked;
        SCOPED_TRACE(std::string(road.name) + " (" + road.decoder + ")");
        // Capture's hooks hand the decoder what was not kept, or the frame
        // after the gap is only marked; read as captured and from a file.
        const std::pair<bool, bool> ways[] = {{false, false}, {false, true}, {true, false}, {true, true}};
        for (const auto& [followed, reloaded] : ways) {
            SCOPED_TRACE(followed ? "the gap followed" : "the gap not followed");
            SCOPED_TRACE(reloaded ? "after Save and Load" : "as captured");
            GapSocket s = GapSocketFor(road, 1, followed);
            ASSERT_EQ(s.plain.size(), kGapMessages - (kGapTo - kGapFrom));
            std::unique_ptr<TransactionRecord> loaded = reloaded ? SavedAndLoaded(*s.record) : nullptr;
            const std::vector<Given> given = ReadAcrossGap(road, reloaded ? loaded : s.record, s);
            ASSERT_EQ(given.size(), s.plain.size());
            for (size_t k = 0; k < given.size(); ++k) {
                SCOPED_TRACE("message " + std::to_string(s.number[k]) + ": " + GivenName(given[k]));
                EXPECT_NE(given[k], Given::Wrong);
                // Before the gap nothing is missing; a sender that starts
                // every message afresh refers back to nothing; a gap
                // followed leaves nothing missing.
                if (s.number[k] < kGapFrom || road.kind == Kind::WebSocketPaneFresh || followed) {
                    EXPECT_EQ(given[k], Given::Sent);
                }
            }
        }
    }
    EXPECT_EQ(walked, 6u);
}

}  // namespace
}  // namespace corvane
