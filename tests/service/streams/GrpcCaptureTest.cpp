#include "StreamFixture.h"

#include <algorithm>

#include "support/Compress.h"
#include "support/OrdinaryText.h"

namespace corvane::testing {
namespace {

using kit::PartVerdict;

constexpr const char* kGrpcRequestLines =
    ":method: POST\r\n:path: /pkg.Echo/Say\r\n:authority: api.test\r\ncontent-type: application/grpc\r\n"
    "grpc-encoding: identity\r\n";

std::string Message(uint8_t flag, std::string_view payload) {
    std::string m(1, static_cast<char>(flag));
    const uint32_t n = static_cast<uint32_t>(payload.size());
    m += static_cast<char>(n >> 24);
    m += static_cast<char>(n >> 16);
    m += static_cast<char>(n >> 8);
    m += static_cast<char>(n);
    return m + std::string(payload);
}

struct Entry {
    uint32_t number;
    uint32_t parsed;
    std::string payload;
    bool operator==(const Entry&) const = default;
};
void PrintTo(const Entry& e, std::ostream* os) { *os << "{" << e.number << "," << e.parsed << ",\"" << e.payload << "\"}"; }

std::vector<Entry> Entries(const RecordingChannel& channel, uint32_t direction) {
    std::vector<Entry> out;
    for (const auto& m : channel.All<GrpcMessagePartMessage>())
        if (m.Direction == direction && m.Offset == 0) out.push_back({m.Number, m.ParseSucceeded, m.Data});
    return out;
}

TEST_F(StreamRoadTest, StreamedRequestIsReportedAtOnceAndSplitWhileItArrives) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // each added before one part is reported
        std::string rest;                 // arrives with the complete object
        std::vector<Entry> entries;
    } cases[] = {
        {"prefix split across chunks", {Message(0, "ab").substr(0, 3), Message(0, "ab").substr(3)}, "",
         {{1, 1, "ab"}}},
        {"two messages in one chunk, empty one in the stream", {Message(0, "x") + Message(0, "")}, "",
         {{1, 1, "x"}, {2, 0, ""}}},
        {"flag byte above 1 makes the rest raw", {Message(0, "ok") + "\x02zzzzzz"}, "", {{1, 1, "ok"}, {2, 0, "\x02zzzzzz"}}},
        {"three stray bytes flushed at the end", {Message(0, "m")}, "abc", {{1, 1, "m"}, {2, 0, "abc"}}},
    };
    int32_t streamId = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.messages.clear();
        auto request = H2Object(kit::kObjectHttp2Request, streamId, kGrpcRequestLines);
        EXPECT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
        ASSERT_EQ(channel.Kinds(), (std::vector<uint32_t>{0}));
        auto head = channel.All<NewRequestMessage>().at(0);
        EXPECT_EQ(head.IsGrpc, 1u);
        EXPECT_EQ(head.GrpcService, "pkg.Echo");
        EXPECT_EQ(head.GrpcMethod, "Say");
        EXPECT_EQ(head.Url, "https://api.test/pkg.Echo/Say");
        EXPECT_EQ(head.StreamId, static_cast<uint32_t>(streamId));
        std::string sent;
        for (const auto& piece : c.pieces) {
            Append(*request, piece);
            sent += piece;
            EXPECT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
        }
        Append(*request, c.rest);
        sent += c.rest;
        RequestComplete(*request);
        EXPECT_EQ(Entries(channel, 0), c.entries);
        std::string data;
        for (const auto& d : channel.All<RequestDataMessage>()) data += d.Data;
        EXPECT_EQ(data, sent);  // every byte also went out as request data
        EXPECT_EQ(channel.All<NewRequestMessage>().size(), 1u);
        streamId += 2;
    }
}

// A streamed request's inflated messages draw on the budget for decoded
// content the whole service shares: one it cannot take (a decoded body holds
// most of it meanwhile) goes on as received, and each piece's share is given
// back once its messages went out.
TEST_F(StreamRoadTest, StreamedRequestMessagesDrawOnTheSharedDecodedBudget) {
    // Each within one part on the channel (Entries reads first parts).
    const std::string first = test::OrdinaryJson(8000, 1), second = test::OrdinaryJson(8000, 2);
    const std::string secondWire = test::Gzip(second);
    hooks.decodedBudget.SetLimit(64u << 10);
    auto request = H2Object(kit::kObjectHttp2Request, 1,
                            ":method: POST\r\n:path: /pkg.Echo/Say\r\n:authority: api.test\r\n"
                            "content-type: application/grpc\r\ngrpc-encoding: gzip\r\n");
    EXPECT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
    Append(*request, Message(1, test::Gzip(first)));
    EXPECT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
    EXPECT_EQ(hooks.decodedBudget.held(), 0u);
    {
        auto body = hooks.decodedBudget.TryReserve(60u << 10);
        ASSERT_TRUE(body);
        Append(*request, Message(1, secondWire));
        EXPECT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
    }
    RequestComplete(*request);
    EXPECT_EQ(Entries(channel, 0), (std::vector<Entry>{{1, 1, first}, {2, 0, secondWire}}));
    EXPECT_EQ(hooks.decodedBudget.held(), 0u);
}

TEST_F(StreamRoadTest, ResponseMessagesFollowTheHeadWithStatusFromTheTrailers) {
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGrpcRequestLines, Message(0, "q"));
    Part(*request);
    RequestComplete(*request);
    channel.messages.clear();
    auto response = H2Object(kit::kObjectHttp2Response, 1,
                             ":status: 200\r\ncontent-type: application/grpc\r\n\r\ngrpc-status: 5\r\ngrpc-message: "
                             "not found\r\n",
                             Message(0, "r1") + Message(0, "r2") + "zz");
    EXPECT_EQ(Part(*response), PartVerdict::FlowAndDeliver);
    ResponseComplete(*response);
    ASSERT_EQ(channel.Kinds(), (std::vector<uint32_t>{2, 3, 4, 4, 4}));
    auto head = channel.All<ResponseMessage>().at(0);
    EXPECT_EQ(head.GrpcStatus, "5");
    EXPECT_EQ(head.GrpcStatusMessage, "not found");
    EXPECT_EQ(head.TrailersRaw, "grpc-status: 5\r\ngrpc-message: not found\r\n");
    EXPECT_EQ(head.ResponseMetadataRaw, ":status: 200\r\ncontent-type: application/grpc");
    EXPECT_EQ(head.ResponseGrpcMessageCount, 3u);
    EXPECT_EQ(Entries(channel, 1), (std::vector<Entry>{{1, 1, "r1"}, {2, 1, "r2"}, {3, 0, "zz"}}));
}

// Time passes between two sends: every message carries the moment it went out.
TEST_F(StreamRoadTest, EachGrpcMessageHasItsOwnStamp) {
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGrpcRequestLines);
    Part(*request);
    clock.stepPerReading = 1;
    Append(*request, Message(0, "q1") + Message(0, "q2") + Message(0, "q3"));
    Part(*request);
    RequestComplete(*request);
    auto response = H2Object(kit::kObjectHttp2Response, 1,
                             ":status: 200\r\ncontent-type: application/grpc\r\n\r\ngrpc-status: 0\r\n",
                             Message(0, "r1") + Message(0, "r2") + "zz");
    Part(*response);
    ResponseComplete(*response);
    for (uint32_t direction : {0u, 1u}) {
        SCOPED_TRACE(direction);
        std::vector<int64_t> stamps;
        for (const auto& m : channel.All<GrpcMessagePartMessage>())
            if (m.Direction == direction) stamps.push_back(m.Key.Timestamp);
        ASSERT_EQ(stamps.size(), 3u);
        EXPECT_LT(stamps[0], stamps[1]);
        EXPECT_LT(stamps[1], stamps[2]);
    }
}

TEST_F(StreamRoadTest, ThreeByteResponseBodyIsOneRawEntryAndHeaderStatusCounts) {
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGrpcRequestLines);
    Part(*request);
    RequestComplete(*request);
    channel.messages.clear();
    auto response =
        H2Object(kit::kObjectHttp2Response, 1, ":status: 200\r\ncontent-type: application/grpc\r\ngrpc-status: 0\r\n", "abc");
    ResponseComplete(*response);
    auto head = channel.All<ResponseMessage>().at(0);
    EXPECT_EQ(head.GrpcStatus, "0");
    EXPECT_EQ(Entries(channel, 1), (std::vector<Entry>{{1, 0, "abc"}}));
}

TEST_F(StreamRoadTest, ExcludedGrpcStreamKeepsFlowingAndReportsNothing) {
    hooks.excludeWhen = "api.test";
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGrpcRequestLines);
    EXPECT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
    Append(*request, Message(0, "x"));
    EXPECT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
    RequestComplete(*request);
    auto response = H2Object(kit::kObjectHttp2Response, 1, ":status: 200\r\ncontent-type: application/grpc\r\n");
    ResponseComplete(*response);
    EXPECT_TRUE(channel.messages.empty());
    EXPECT_EQ(StreamCount(), 0u);
}

// A long upload arrives part by part: what was sent on leaves the kit's
// stream, so the stream stays in memory (no temporary file each part must wait
// on), and still every byte reaches the channel, as request data and as the
// message's stretches.
TEST_F(StreamRoadTest, LongRequestStreamLetsGoOfWhatWasSentAndLosesNothing) {
    std::string payload(3u << 20, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 % 251);
    const std::string body = Message(0, payload);
    constexpr size_t kPiece = 64u << 10;
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGrpcRequestLines);
    ASSERT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
    const kit::KitStream& kept = *request->stream(kit::kStreamBody);
    uint64_t largest = 0;
    for (size_t at = 0; at < body.size(); at += kPiece) {
        Append(*request, std::string_view(body).substr(at, kPiece));
        largest = std::max(largest, kept.size());
        ASSERT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
        ASSERT_FALSE(kept.fileBacked()) << "at " << at;
    }
    EXPECT_LE(largest, kStreamedLetGoBytes + kPiece);
    RequestComplete(*request);

    std::string data;
    for (const auto& d : channel.All<RequestDataMessage>()) data += d.Data;
    EXPECT_TRUE(data == body) << data.size() << " of " << body.size() << " bytes as request data";
    std::string message;
    bool ended = false;
    for (const auto& m : channel.All<GrpcMessagePartMessage>()) {
        ASSERT_EQ(m.Number, 1u);
        EXPECT_EQ(m.Offset, message.size());
        message += m.Data;
        ended = m.IsLastPart != 0;
    }
    EXPECT_TRUE(message == payload) << message.size() << " of " << payload.size() << " payload bytes";
    EXPECT_TRUE(ended);
}

TEST_F(StreamRoadTest, ShrinkingRequestStreamRestartsWithoutReporting) {
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGrpcRequestLines, Message(0, "abcd").substr(0, 7));
    Part(*request);
    const size_t before = channel.messages.size();
    request->stream(kit::kStreamBody)->reset();
    EXPECT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
    EXPECT_EQ(channel.messages.size(), before);
    Append(*request, Message(0, "new"));
    Part(*request);
    EXPECT_EQ(Entries(channel, 0), (std::vector<Entry>{{1, 1, "new"}}));
}

TEST_F(StreamRoadTest, RequestStreamGoesOnAfterAnEarlyTrailersOnlyAnswer) {
    auto request = H2Object(kit::kObjectHttp2Request, 1, kGrpcRequestLines, Message(0, "a"));
    Part(*request);
    auto response = H2Object(kit::kObjectHttp2Response, 1,
                             ":status: 200\r\ncontent-type: application/grpc\r\ngrpc-status: 3\r\n");
    ResponseComplete(*response);
    EXPECT_EQ(StreamCount(), 1u);
    Append(*request, Message(0, "b"));
    EXPECT_EQ(Part(*request), PartVerdict::ForwardAndReportNext);
    RequestComplete(*request);
    EXPECT_EQ(StreamCount(), 0u);
    EXPECT_EQ(channel.All<NewRequestMessage>().size(), 1u);
    EXPECT_EQ(Entries(channel, 0), (std::vector<Entry>{{1, 1, "a"}, {2, 1, "b"}}));
    EXPECT_EQ(channel.All<ResponseMessage>().at(0).GrpcStatus, "3");
}

TEST_F(StreamRoadTest, SameRequestMessagesWhereverTheKitCutsTheBody) {
    const std::string body = Message(0, "first") + Message(0, "") + Message(0, "third") + "\x01";
    const std::vector<Entry> expected = {{1, 1, "first"}, {2, 0, ""}, {3, 1, "third"}, {4, 0, "\x01"}};
    for (size_t cut = 0; cut <= body.size(); ++cut) {
        SCOPED_TRACE(cut);
        channel.messages.clear();
        session.streamState.reset();
        auto request = H2Object(kit::kObjectHttp2Request, 1, kGrpcRequestLines, body.substr(0, cut));
        Part(*request);
        Append(*request, body.substr(cut));
        RequestComplete(*request);
        EXPECT_EQ(Entries(channel, 0), expected);
    }
}

}  // namespace
}  // namespace corvane::testing
