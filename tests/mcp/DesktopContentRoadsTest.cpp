// Every road in the desktop program's own list of content roads, walked row
// by row through the reader the user's action takes (the Content tab, Find,
// Save Content, the panes, MCP, an import): a bomb of the road's kind is
// decoded no further than the road's bound, with the note the user reads; an
// ordinary input of the kind is decoded whole.

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/Compress.h"
#include "support/OrdinaryText.h"
#include "support/TestSupport.h"
#include "views/streams/WebSocketFixtures.h"
#include "ui/grids/GridFind.h"
#include "ui/mcp/McpSnapshots.h"
#include "ui/mcp/McpTools.h"
#include "ui/model/DesktopContentRoads.h"
#include "ui/model/HttpText.h"
#include "ui/transfer/CapturedBodyDecoding.h"
#include "ui/transfer/ImportDiagnostics.h"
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

// A body or WebSocket road: the record read as the road reads it.
Reading ReadRecord(const DesktopContentRoad& road, const std::string& plain) {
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
        if (road.kind == Kind::ImportedBody) {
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

}  // namespace
}  // namespace corvane
