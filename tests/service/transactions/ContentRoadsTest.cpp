// Every road in the service's own list of content roads, walked row by row
// through the engine (or the kit's WebSocket layer): a bomb of the road's kind
// is handed on within the inflated-keep allowance of its wire bytes, marked
// not decoded; an ordinary input of the kind is handed on decoded.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RoadFixture.h"
#include "platform/capturekit/InflatedKeepAllowance.h"
#include "platform/capturekit/h2ws/WebSocketLayer.h"
#include "service/assembly/BodyFraming.h"
#include "service/assembly/ContentRoads.h"
#include "service/assembly/GrpcMessages.h"
#include "service/transactions/CaptureDecision.h"
#include "support/Compress.h"
#include "support/GrpcWebText.h"
#include "support/OrdinaryText.h"

namespace corvane::test {
namespace {

std::string Encode(const std::string& plain, std::string_view coding) {
    if (coding == "br") return Brotli(plain);
    if (coding == "zstd") return Zstd(plain);
    if (coding == "deflate") return Deflate(plain, 15);
    return Gzip(plain);
}

std::string GrpcFrame(std::string_view payload, bool compressed) {
    std::string frame(5, '\0');
    frame[0] = compressed ? 1 : 0;
    for (int i = 0; i < 4; ++i) frame[1 + i] = static_cast<char>((payload.size() >> (8 * (3 - i))) & 0xff);
    return frame + std::string(payload);
}

// The inputs of one row: the plain pieces (a body, messages or events) and
// whether each is a bomb.
struct Piece {
    std::string plain;
    bool bomb;
};

// What the road handed the desktop side for each piece.
struct Handed {
    std::string bytes;   // as the desktop side got them
    bool decoded = false;
    bool marked = false;  // the road's "not decoded" mark
};

struct RoadRun {
    uint64_t wireBytes = 0;
    std::vector<Handed> pieces;  // one per input piece; fewer when some were never read
    bool streamMarked = false;  // an event stream's flags say the rest was not read past the allowance
};

constexpr char kGetLines[] = ":method: GET\r\n:path: /x\r\n:authority: example.com\r\n:scheme: https\r\n";

class ContentRoadsTest : public RoadTest {
public:
    // Each run on a connection of its own, with only its own messages to read.
    kit::EndpointId id_ = 0;
    void Fresh() {
        ipc.sent.clear();
        Open(++id_);
    }

    RoadRun Body(const ContentRoad& road, const Piece& piece) {
        RoadRun run;
        const std::string wire = Encode(piece.plain, road.coding);
        run.wireBytes = wire.size();
        Fresh();
        const std::string coding = std::string("Content-Encoding: ") + road.coding + "\r\n";
        if (road.kind == ContentRoadKind::Http1Body) {
            Request(id_, "GET /x HTTP/1.1\r\n", "Host: example.com\r\n\r\n");
            Response(id_, "HTTP/1.1 200 OK\r\n", coding + "Content-Length: " + std::to_string(wire.size()) + "\r\n\r\n",
                     wire);
        } else {
            auto request = H2(kit::kObjectHttp2Request, 1, kGetLines);
            kit.DeliverComplete(id_, *request);
            auto response = H2(kit::kObjectHttp2Response, 1,
                               std::string(":status: 200\r\ncontent-encoding: ") + road.coding + "\r\n", wire);
            kit.DeliverComplete(id_, *response);
        }
        Handed handed;
        for (auto& part : MessagesOf<ResponseDataMessage>()) handed.bytes += part.Data;
        handed.marked = !NoticesOf(kNoticeDecodeFailed).empty();
        handed.decoded = !handed.marked && handed.bytes == piece.plain;
        run.pieces.push_back(std::move(handed));
        return run;
    }

    // A call on connection `id` (opened here) answered with one message of
    // each of `plains`, gzip-coded (grpc-encoding: gzip); its wire bytes.
    uint64_t GrpcCall(kit::EndpointId id, const std::vector<std::string>& plains) {
        uint64_t wireBytes = 0;
        std::string body;
        for (const std::string& plain : plains) {
            const std::string packed = Gzip(plain);
            wireBytes += packed.size();
            body += GrpcFrame(packed, true);
        }
        Open(id);
        auto request = H2(kit::kObjectHttp2Request, 1,
                          ":method: POST\r\n:path: /pkg.Feed/Watch\r\n:authority: example.com\r\n"
                          "content-type: application/grpc\r\ngrpc-accept-encoding: gzip\r\n",
                          GrpcFrame("", false));
        kit.DeliverComplete(id, *request);
        auto response = H2(kit::kObjectHttp2Response, 1,
                           ":status: 200\r\ncontent-type: application/grpc\r\ngrpc-encoding: gzip\r\n\r\n"
                           "grpc-status: 0\r\n",
                           body);
        kit.DeliverComplete(id, *response);
        return wireBytes;
    }

    // A gRPC-Web call over HTTP/1.1 on connection `id` (opened here), answered
    // with one message of each of `plains`, gzip-coded, and the trailer frame;
    // in the text form each frame is a padded Base64 chunk of its own, as a
    // streaming server writes them. Its wire bytes of messages.
    uint64_t GrpcWebCall(kit::EndpointId id, const std::vector<std::string>& plains, bool text,
                         std::string_view trailerLines = "grpc-status:0\r\ngrpc-message:done\r\n") {
        uint64_t wireBytes = 0;
        std::vector<std::string> frames;
        for (const std::string& plain : plains) {
            const std::string packed = Gzip(plain);
            wireBytes += packed.size();
            frames.push_back(GrpcFrame(packed, true));
        }
        frames.push_back(GrpcWebTrailerFrame(trailerLines));
        std::string body;
        for (const std::string& frame : frames) body += frame;
        if (text) body = GrpcWebTextBody(frames);
        const std::string type = text ? "application/grpc-web-text" : "application/grpc-web+proto";
        const std::string request = text ? Base64(GrpcFrame("ask", false)) : GrpcFrame("ask", false);
        Open(id);
        Request(id, "POST /pkg.Feed/Watch HTTP/1.1\r\n",
                "Host: example.com\r\nContent-Type: " + type + "\r\nX-Grpc-Web: 1\r\nContent-Length: " +
                    std::to_string(request.size()) + "\r\n\r\n",
                request);
        Response(id, "HTTP/1.1 200 OK\r\n",
                 "Content-Type: " + type + "\r\nGrpc-Encoding: gzip\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n",
                 body);
        return wireBytes;
    }

    // The answer messages handed on so far, by transaction; `plains` tells
    // which read as decoded.
    std::map<uint32_t, std::vector<Handed>> GrpcHanded(const std::vector<std::string>& plains) {
        std::map<uint32_t, std::vector<Handed>> out;
        for (auto& part : MessagesOf<GrpcMessagePartMessage>()) {
            if (part.Direction != 1) continue;
            std::vector<Handed>& pieces = out[part.Key.Id];
            if (pieces.size() < part.Number) pieces.resize(part.Number);
            Handed& handed = pieces[part.Number - 1];
            handed.bytes += part.Data;
            handed.marked = part.Compressed != 0 && part.ParseSucceeded == 0;
        }
        for (auto& [id, pieces] : out)
            for (size_t i = 0; i < pieces.size() && i < plains.size(); ++i)
                pieces[i].decoded = !pieces[i].marked && pieces[i].bytes == plains[i];
        return out;
    }

    RoadRun Grpc(const std::vector<Piece>& pieces) {
        RoadRun run;
        std::vector<std::string> plains;
        for (const Piece& p : pieces) plains.push_back(p.plain);
        ipc.sent.clear();
        run.wireBytes = GrpcCall(++id_, plains);
        auto handed = GrpcHanded(plains);
        EXPECT_LE(handed.size(), 1u);
        if (!handed.empty()) run.pieces = std::move(handed.begin()->second);
        return run;
    }

    RoadRun GrpcWebText(const std::vector<Piece>& pieces) {
        RoadRun run;
        std::vector<std::string> plains;
        for (const Piece& p : pieces) plains.push_back(p.plain);
        ipc.sent.clear();
        run.wireBytes = GrpcWebCall(++id_, plains, true);
        auto handed = GrpcHanded(plains);
        EXPECT_LE(handed.size(), 1u);
        if (!handed.empty()) run.pieces = std::move(handed.begin()->second);
        return run;
    }

    RoadRun Sse(const ContentRoad& road, const std::vector<Piece>& pieces) {
        RoadRun run;
        std::string text;
        for (const Piece& p : pieces) text += "data: " + p.plain + "\n\n";
        const std::string wire = Gzip(text);
        run.wireBytes = wire.size();
        Fresh();
        // The body arrives in several parts, as a stream does.
        const size_t step = std::max<size_t>(wire.size() / 4, 1);
        if (road.kind == ContentRoadKind::SseHttp2) {
            auto request = H2(kit::kObjectHttp2Request, 1, kGetLines);
            kit.DeliverComplete(id_, *request);
            const std::string head = ":status: 200\r\ncontent-type: text/event-stream\r\ncontent-encoding: gzip\r\n";
            for (size_t at = step; at < wire.size(); at += step) {
                auto part = H2(kit::kObjectHttp2Response, 1, head, wire.substr(0, at));
                kit.DeliverPart(id_, *part);
            }
            auto complete = H2(kit::kObjectHttp2Response, 1, head, wire);
            kit.DeliverComplete(id_, *complete);
        } else {
            Request(id_, "GET /events HTTP/1.1\r\n", "Host: example.com\r\n\r\n");
            const std::string head = std::string("Content-Type: text/event-stream\r\nContent-Encoding: gzip\r\n") +
                                     (road.kind == ContentRoadKind::SseHttp1Chunked
                                          ? "Transfer-Encoding: chunked\r\n\r\n"
                                          : "Content-Length: " + std::to_string(wire.size()) + "\r\n\r\n");
            for (size_t at = step; at < wire.size(); at += step) {
                auto part = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, "HTTP/1.1 200 OK\r\n", head,
                                                     wire.substr(0, at));
                kit.DeliverPart(id_, *part);
            }
            auto complete = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, "HTTP/1.1 200 OK\r\n", head, wire);
            kit.DeliverComplete(id_, *complete);
        }
        for (auto& event : MessagesOf<SseEventMessage>()) {
            if (run.pieces.size() < event.Number) run.pieces.resize(event.Number);
            run.pieces[event.Number - 1].bytes += event.Data;
        }
        for (size_t i = 0; i < run.pieces.size() && i < pieces.size(); ++i)
            run.pieces[i].decoded = run.pieces[i].bytes == pieces[i].plain;
        auto summary = MessagesOf<SseSummaryMessage>();
        EXPECT_EQ(summary.size(), 1u);
        if (!summary.empty()) {
            const uint32_t flags = summary[0].SseIssueFlags;
            run.streamMarked = (flags & kSseFlagDecodingFailed) != 0 && (flags & kSseFlagInflatesPastKept) != 0;
        }
        return run;
    }

    RoadRun WebSocket(const ContentRoad& road, const std::vector<Piece>& pieces) {
        RoadRun run;
        kit::WebSocketDeflate deflate;
        deflate.enabled = true;
        deflate.serverNoContextTakeover = road.kind == ContentRoadKind::WebSocketFresh;
        kit::WebSocketLayer layer(deflate);
        test::MessageDeflater deflater;
        for (const Piece& p : pieces) {
            const std::string packed = deflater.Compress(p.plain, !deflate.serverNoContextTakeover);
            run.wireBytes += packed.size();
            std::string wire;
            if (road.kind == ContentRoadKind::WebSocketFragments) {
                // Three frames: only the first carries the compressed bit.
                const size_t third = packed.size() / 3;
                wire = kit::EncodeWebSocketFrame(1, false, true, false, 0, packed.substr(0, third)) +
                       kit::EncodeWebSocketFrame(0, false, false, false, 0, packed.substr(third, third)) +
                       kit::EncodeWebSocketFrame(0, true, false, false, 0, packed.substr(2 * third));
            } else {
                wire = kit::EncodeWebSocketFrame(1, true, true, false, 0, packed);
            }
            std::vector<std::unique_ptr<kit::KitObject>> frames;
            EXPECT_TRUE(layer.Receive(kit::WebSocketSide::Server, wire, frames).ok());
            Handed handed;
            bool allDecoded = true;
            for (auto& frame : frames) {
                handed.bytes += frame->stream(0)->readAll();
                const bool undecoded = frame->stream(1)->readAll().find("DECODED: 0") != std::string::npos;
                handed.marked |= undecoded;
                allDecoded &= !undecoded;
                EXPECT_TRUE(layer.Release(kit::WebSocketSide::Server, frame.get()).ok());
            }
            handed.decoded = allDecoded && handed.bytes == p.plain;
            run.pieces.push_back(std::move(handed));
        }
        return run;
    }

    RoadRun Run(const ContentRoad& road, const std::vector<Piece>& pieces) {
        switch (road.kind) {
            case ContentRoadKind::Http1Body:
            case ContentRoadKind::Http2Body:
                return Body(road, pieces.at(0));
            case ContentRoadKind::WebSocketMessage:
            case ContentRoadKind::WebSocketFresh:
            case ContentRoadKind::WebSocketFragments:
                return WebSocket(road, pieces);
            case ContentRoadKind::GrpcUnary:
            case ContentRoadKind::GrpcServerStream:
                return Grpc(pieces);
            case ContentRoadKind::GrpcWebText:
                return GrpcWebText(pieces);
            case ContentRoadKind::SseHttp1:
            case ContentRoadKind::SseHttp1Chunked:
            case ContentRoadKind::SseHttp2:
                return Sse(road, pieces);
        }
        ADD_FAILURE() << "no way to drive the road " << road.name;
        return {};
    }
};

// How many pieces a road carries in one run: a body is one, a stream many.
size_t PiecesOf(const ContentRoad& road) {
    switch (road.kind) {
        case ContentRoadKind::Http1Body:
        case ContentRoadKind::Http2Body:
        case ContentRoadKind::GrpcUnary:
            return 1;
        default:
            return 12;
    }
}

TEST_F(ContentRoadsTest, OrdinaryContentIsKeptDecodedOnEveryRoad) {
    for (const ContentRoad& road : ContentRoads()) {
        SCOPED_TRACE(std::string(road.name) + " " + road.coding);
        std::vector<Piece> pieces;
        for (size_t i = 0; i < PiecesOf(road); ++i) pieces.push_back({OrdinaryJson(30000, 7 + i), false});
        const RoadRun run = Run(road, pieces);
        ASSERT_EQ(run.pieces.size(), pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_TRUE(run.pieces[i].decoded) << "piece " << i;
            EXPECT_FALSE(run.pieces[i].marked) << "piece " << i;
        }
        EXPECT_FALSE(run.streamMarked);
    }
}

// Bombs, each a few kilobytes on the wire that inflate a thousandfold, among
// ordinary pieces on the roads that carry several: every bomb is handed on
// as received with the road's mark, the ordinary ones decoded, and all the
// road hands on stays within the allowance of what came.
TEST_F(ContentRoadsTest, ABombIsKeptWithinTheAllowanceWithItsMarkOnEveryRoad) {
    const std::string bomb(4u << 20, '\0');
    for (const ContentRoad& road : ContentRoads()) {
        SCOPED_TRACE(std::string(road.name) + " " + road.coding);
        const bool stream = road.kind == ContentRoadKind::SseHttp1 || road.kind == ContentRoadKind::SseHttp1Chunked ||
                            road.kind == ContentRoadKind::SseHttp2;
        std::vector<Piece> pieces;
        if (PiecesOf(road) == 1) {
            pieces.push_back({bomb, true});
        } else if (stream) {
            // Events of 64 KiB of one letter: the stream itself is the bomb.
            pieces.push_back({OrdinaryJson(3000, 3), false});
            for (int i = 0; i < 64; ++i) pieces.push_back({std::string(64u << 10, 'a'), true});
        } else {
            // Two bombs among ordinary messages: a sender's window outlives a
            // bomb or two, and what follows is read again.
            for (size_t i = 0; i < PiecesOf(road); ++i)
                pieces.push_back(i % 6 == 1 ? Piece{std::string(1u << 20, '\0'), true}
                                            : Piece{OrdinaryJson(30000, 7 + i), false});
        }
        const RoadRun run = Run(road, pieces);
        uint64_t handedInflated = 0;
        for (size_t i = 0; i < run.pieces.size(); ++i) {
            const Handed& handed = run.pieces[i];
            if (handed.decoded) handedInflated += handed.bytes.size();
            if (stream) continue;
            ASSERT_LT(i, pieces.size());
            if (pieces[i].bomb) {
                EXPECT_FALSE(handed.decoded) << "bomb " << i << " handed on inflated";
                EXPECT_TRUE(handed.marked) << "bomb " << i << " without its mark";
            } else {
                EXPECT_TRUE(handed.decoded) << "ordinary piece " << i;
            }
        }
        if (stream) {
            // The stream's first, ordinary event is read; reading stops at
            // the allowance and the summary says why.
            ASSERT_FALSE(run.pieces.empty());
            EXPECT_TRUE(run.pieces[0].decoded);
            EXPECT_LT(run.pieces.size(), pieces.size());
            EXPECT_TRUE(run.streamMarked);
        } else {
            EXPECT_EQ(run.pieces.size(), pieces.size());
        }
        EXPECT_LE(handedInflated, kit::InflatedKeepAllowance(run.wireBytes));
    }
}

// A gRPC-Web call, binary or text, unary or server-streaming, through the
// engine: its messages are handed on decoded as a gRPC call's are, the
// trailer frame that ends the answer is no message, and its trailers are the
// response's, with the status they carry.
TEST_F(ContentRoadsTest, GrpcWebCallsReadAsGrpcCallsWithTheTrailerFrameAsTrailers) {
    const std::string trailers = "grpc-status:7\r\ngrpc-message:no%20access\r\n";
    for (bool text : {false, true}) {
        for (size_t count : {size_t{1}, size_t{5}}) {
            SCOPED_TRACE(std::string(text ? "text" : "binary") + (count == 1 ? " unary" : " server-streaming"));
            std::vector<std::string> plains;
            for (size_t i = 0; i < count; ++i) plains.push_back(OrdinaryJson(20000, 3 + i));
            ipc.sent.clear();
            GrpcWebCall(++id_, plains, text, trailers);
            const auto handed = GrpcHanded(plains);
            ASSERT_EQ(handed.size(), 1u);
            const std::vector<Handed>& answer = handed.begin()->second;
            ASSERT_EQ(answer.size(), plains.size()) << "the trailer frame was handed on as a message";
            for (const Handed& h : answer) EXPECT_TRUE(h.decoded);
            std::string asked;
            for (auto& part : MessagesOf<GrpcMessagePartMessage>())
                if (part.Direction == 0) asked += part.Data;
            EXPECT_EQ(asked, "ask");
            const auto heads = MessagesOf<ResponseMessage>();
            ASSERT_EQ(heads.size(), 1u);
            EXPECT_EQ(heads[0].TrailersRaw, trailers);
            EXPECT_EQ(heads[0].GrpcStatus, "7");
            EXPECT_EQ(heads[0].GrpcStatusMessage, "no%20access");
            EXPECT_EQ(heads[0].ResponseGrpcMessageCount, plains.size());
        }
    }
}

// Plain bytes of `ratio` times the size of their gzip form exactly, found by
// growing a run of zeros behind bytes that do not compress.
std::string AtRatio(uint64_t ratio) {
    std::string plain;
    uint32_t x = 99;
    for (int i = 0; i < 1000; ++i) plain.push_back(static_cast<char>((x = x * 1103515245u + 12345u) >> 24));
    // More zeros make the gzip form grow slowly: each round takes the plain
    // bytes up to the ratio of the last form's size until it holds.
    for (int round = 0; round < 100; ++round) {
        const uint64_t target = ratio * Gzip(plain).size();
        if (plain.size() == target) return plain;
        if (plain.size() > target) return {};
        plain.append(target - plain.size(), '\0');
    }
    return {};
}

// At the edge: 31 and 32 times its wire size a message or stream is kept
// decoded, 33 times it is not, on every door (the whole-body decoder, a gRPC
// message, an event stream's decoder).
// The figures are written out, not taken from the allowance: a larger one
// (256 times, say) would let 33 times through and fail here.
TEST(ContentRoadsEdgeTest, ThirtyTwoTimesIsKeptAndThirtyThreeIsNot) {
    const struct {
        uint64_t ratio;
        bool kept;
    } cases[] = {{31, true}, {32, true}, {33, false}};
    for (const auto& c : cases) {
        const uint64_t ratio = c.ratio;
        SCOPED_TRACE(ratio);
        const std::string plain = AtRatio(ratio);
        ASSERT_FALSE(plain.empty());
        const std::string wire = Gzip(plain);
        ASSERT_EQ(plain.size(), ratio * wire.size());
        const bool kept = c.kept;

        kit::KitStream body;
        body.write(wire);
        const auto bodyResult = kit::DecodeContent(body, "gzip", kit::InflatedKeepAllowance(wire.size()));
        EXPECT_EQ(bodyResult == kit::ContentDecodeResult::Decoded, kept) << "body";

        std::string payload;
        DecodedContentBudget budget(kDefaultDecodedContentBudget);
        GrpcDecodedShare share(budget);
        EXPECT_EQ(DecodeGrpcPayload(true, "gzip", reinterpret_cast<const uint8_t*>(wire.data()),
                                    static_cast<int64_t>(wire.size()), payload, share),
                  kept)
            << "gRPC message";

        ContentDecoder decoder;
        ASSERT_TRUE(decoder.Begin("gzip"));
        std::string out;
        EXPECT_EQ(decoder.Feed(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), out), kept)
            << "event stream";
        EXPECT_EQ(decoder.inflatesPastKept(), !kept);
    }
}

// --- One budget for every decoded byte the service holds --------------------

// Room for a few messages of a megabyte and a half at once.
constexpr uint64_t kSmallBudget = 4u << 20;
constexpr size_t kLargeMessage = 1536u << 10;

class SharedDecodedBudgetTest : public ContentRoadsTest {
public:
    void SetUp() override {
        ContentRoadsTest::SetUp();
        Build(nullptr, kMaxDecodedBodyBytes, kSmallBudget);
    }
    uint64_t Held() const { return assembly->decodedContentBudget().held(); }

    // A gzip-coded HTTP/1 body on connection `id` (opened here).
    void GzipBody(kit::EndpointId id, const std::string& wire) {
        Open(id);
        Request(id, "GET /x HTTP/1.1\r\n", "Host: example.com\r\n\r\n");
        Response(id, "HTTP/1.1 200 OK\r\n",
                 "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(wire.size()) + "\r\n\r\n", wire);
    }
    // The body of every transaction that is not a gRPC call, with its notice.
    std::map<uint32_t, Handed> Bodies(const std::string& plain) {
        std::map<uint32_t, Handed> out;
        const auto grpc = GrpcHanded({});
        for (auto& part : MessagesOf<ResponseDataMessage>())
            if (!grpc.contains(part.Key.Id)) out[part.Key.Id].bytes += part.Data;
        for (auto& [id, body] : out) {
            for (auto& notice : NoticesOf(kNoticeDecodeFailed)) body.marked |= notice.Id == id;
            body.decoded = !body.marked && body.bytes == plain;
        }
        return out;
    }
    // From now on: the most the budget held while a gRPC message went out,
    // and `during` run once, as the first message goes out that `when`
    // picks (while the report that sends it holds its share).
    using Pick = std::function<bool(const HttpTransactionMessage&)>;
    uint64_t heldAtGrpc = 0;
    void Watch(Pick when = nullptr, std::function<void()> during = nullptr) {
        heldAtGrpc = 0;
        ipc.onSend = [this, when, during, ran = false](int slot, const uint8_t* message, size_t size) mutable {
            if (slot != kIpcHttpTransactionClient) return true;
            auto decoded = DecodeHttpTransactionMessage(message, size);
            if (!decoded.ok()) return true;
            if (std::holds_alternative<GrpcMessagePartMessage>(decoded.value))
                heldAtGrpc = std::max(heldAtGrpc, Held());
            if (!ran && when && when(decoded.value)) {
                ran = true;
                during();
            }
            return true;
        };
    }
};

// Messages each well within the allowance of their wire bytes, but together
// more than the budget: those that fit are handed on decoded and hold their
// bytes until they went out, the rest go on as received with the mark, the
// service says why, and every byte is given back after.
TEST_F(SharedDecodedBudgetTest, GrpcMessagesPastTheBudgetGoOnAsReceivedAndMarked) {
    const std::string large = OrdinaryJson(kLargeMessage, 3);
    const std::string ordinary = OrdinaryJson(30000, 7);
    const struct {
        ContentRoadKind kind;
        std::vector<std::string> plains;
        std::vector<bool> decoded;
    } cases[] = {
        {ContentRoadKind::GrpcUnary, {ordinary}, {true}},
        {ContentRoadKind::GrpcUnary, {OrdinaryJson(kSmallBudget + 1, 5)}, {false}},
        // Two large ones fill most of it; a small one after them still fits.
        {ContentRoadKind::GrpcServerStream, {large, large, large, large, ordinary}, {true, true, false, false, true}},
    };
    for (const ContentRoad& road : ContentRoads()) {
        for (const auto& c : cases) {
            if (c.kind != road.kind) continue;
            SCOPED_TRACE(std::string(road.name) + ", " + std::to_string(c.plains.size()) + " messages");
            for (const std::string& plain : c.plains)
                ASSERT_LE(plain.size(), kit::InflatedKeepAllowance(Gzip(plain).size())) << "not within the allowance";
            ipc.sent.clear();
            Watch();
            GrpcCall(++id_, c.plains);
            ipc.onSend = nullptr;
            const auto handed = GrpcHanded(c.plains);
            ASSERT_EQ(handed.size(), 1u);
            const std::vector<Handed>& pieces = handed.begin()->second;
            ASSERT_EQ(pieces.size(), c.plains.size());
            uint64_t decodedBytes = 0;
            for (size_t i = 0; i < pieces.size(); ++i) {
                EXPECT_EQ(pieces[i].decoded, c.decoded[i]) << "message " << i + 1;
                EXPECT_EQ(pieces[i].marked, !c.decoded[i]) << "message " << i + 1;
                if (c.decoded[i]) {
                    decodedBytes += c.plains[i].size();
                } else {
                    EXPECT_TRUE(pieces[i].bytes == Gzip(c.plains[i])) << "message " << i + 1 << " as received";
                }
            }
            EXPECT_EQ(heldAtGrpc, decodedBytes) << "the decoded messages hold their bytes until they went out";
            EXPECT_LE(heldAtGrpc, kSmallBudget);
            EXPECT_EQ(Held(), 0u) << "every share was given back";
        }
    }
    EXPECT_NE(Log().find("gRPC messages are kept as received"), std::string::npos);
}

// Bodies and gRPC messages draw on the one budget: while a decoded body is
// being sent, a call's messages that fit alone go on as received; while a
// call's decoded messages are being sent, a body that fits alone does.
TEST_F(SharedDecodedBudgetTest, BodiesAndGrpcMessagesDrawOnOneBudget) {
    const std::string bodyPlain = OrdinaryJson(3u << 20, 11);
    const std::string bodyWire = Gzip(bodyPlain);
    const std::vector<std::string> messages = {OrdinaryJson(kLargeMessage, 13), OrdinaryJson(kLargeMessage, 17)};
    const Pick bodyGoesOut = [](const HttpTransactionMessage& m) {
        return std::holds_alternative<ResponseDataMessage>(m);
    };
    const Pick answerMessageGoesOut = [](const HttpTransactionMessage& m) {
        auto* part = std::get_if<GrpcMessagePartMessage>(&m);
        return part != nullptr && part->Direction == 1;
    };
    const struct {
        const char* name;
        bool bodyFirst;
        bool bodyDecoded;
        bool messagesDecoded;
    } cases[] = {
        {"each alone", true, true, true},
        {"a call while a decoded body goes out", true, true, false},
        {"a body while a call's decoded messages go out", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ipc.sent.clear();
        const bool alone = c.bodyDecoded && c.messagesDecoded;
        if (alone) {
            Watch();
            GzipBody(++id_, bodyWire);
            GrpcCall(++id_, messages);
        } else if (c.bodyFirst) {
            Watch(bodyGoesOut, [&] { GrpcCall(++id_, messages); });
            GzipBody(++id_, bodyWire);
        } else {
            Watch(answerMessageGoesOut, [&] { GzipBody(++id_, bodyWire); });
            GrpcCall(++id_, messages);
        }
        ipc.onSend = nullptr;
        const auto bodies = Bodies(bodyPlain);
        ASSERT_EQ(bodies.size(), 1u);
        const Handed& body = bodies.begin()->second;
        EXPECT_EQ(body.decoded, c.bodyDecoded);
        EXPECT_EQ(body.marked, !c.bodyDecoded);
        if (!c.bodyDecoded) {
            EXPECT_TRUE(body.bytes == bodyWire) << "the body as received";
        }
        const auto calls = GrpcHanded(messages);
        ASSERT_EQ(calls.size(), 1u);
        const std::vector<Handed>& handed = calls.begin()->second;
        ASSERT_EQ(handed.size(), messages.size());
        for (size_t i = 0; i < handed.size(); ++i) {
            EXPECT_EQ(handed[i].decoded, c.messagesDecoded) << "message " << i + 1;
            EXPECT_EQ(handed[i].marked, !c.messagesDecoded) << "message " << i + 1;
        }
        EXPECT_EQ(Held(), 0u) << "every share was given back";
    }
}

}  // namespace
}  // namespace corvane::test
