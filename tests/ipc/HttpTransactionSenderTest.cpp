#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IpcTestSupport.h"
#include "ipc/HttpTransactionSender.h"
#include "ipc/IpcCodec.h"

namespace corvane {
namespace {

struct SentMessage {
    int slot;
    std::string bytes;
    IpcWriteMode mode;
    uint32_t limit;
};

// Keeps what would have been written; fails from the given write on.
class RecordingSink : public IpcMessageSink {
public:
    using IpcMessageSink::Send;
    bool Send(int slot, const uint8_t* message, size_t size, IpcWriteMode mode, uint32_t limit) override {
        if (failFrom >= 0 && static_cast<int>(sent.size()) >= failFrom) return false;
        sent.push_back({slot, std::string(reinterpret_cast<const char*>(message), size), mode, limit});
        return true;
    }
    HttpTransactionMessage Decoded(size_t i) const {
        auto d = DecodeHttpTransactionMessage(reinterpret_cast<const uint8_t*>(sent[i].bytes.data()),
                                              sent[i].bytes.size());
        EXPECT_TRUE(d.ok()) << IpcDecodeStatusText(d.status);
        return d.value;
    }
    std::vector<SentMessage> sent;
    int failFrom = -1;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class HttpTransactionSenderTest : public ::testing::Test, public test::IpcFolderFixture {
protected:
    void SetUp() override { EnableLog(); }
    RecordingSink sink;
    // Each test starts far from the others: the log throttles are process-wide.
    FakeClock clock{static_cast<uint32_t>(0x10000000u + 0x01000000u * (++testCounter)), 1};
    HttpTransactionSender sender{sink, clock};
    static inline uint32_t testCounter = 0;
};

TEST(TruncateLongestIpcStringTest, CutsTheLongestByExactlyTheExcess) {
    struct Case {
        const char* name;
        std::vector<std::string> strings;
        int64_t excess;
        bool result;
        std::vector<std::string> after;
    } cases[] = {
        {"nothing longer than 14", {"short", "exactly14bytes"}, 3, false, {"short", "exactly14bytes"}},
        {"first of equal ones", {"aaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbb"}, 1, true,
         {"aaaaa...[truncated]", "bbbbbbbbbbbbbbbbbbbb"}},
        {"excess too large", {"x", std::string(20, 'y')}, 7, true, {"x", "...[truncated]"}},
        {"excess equals length", {std::string(20, 'y')}, 20, true, {"...[truncated]"}},
        {"excess zero", {std::string(20, 'y')}, 0, true, {"...[truncated]"}},
        {"longest wins", {std::string(16, 'a'), std::string(30, 'b')}, 10, true,
         {std::string(16, 'a'), std::string(6, 'b') + "...[truncated]"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string*> ptrs;
        for (auto& s : c.strings) ptrs.push_back(&s);
        EXPECT_EQ(TruncateLongestIpcString(ptrs, c.excess), c.result);
        EXPECT_EQ(c.strings, c.after);
    }
}

TEST_F(HttpTransactionSenderTest, OversizedHeadIsCutToExactlyOneChunk) {
    NewRequestMessage request;
    request.Key.Id = 2;
    request.Url = "http://example.test/";
    IpcBuffer probe;
    EncodeHttpTransactionMessage(request, probe);
    request.HeaderText.assign(30000 - probe.size(), 'h');
    ASSERT_TRUE(sender.SendNewRequestMessage(request));
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].bytes.size(), kHttpTransactionMessageMax);
    EXPECT_EQ(sink.sent[0].slot, kIpcHttpTransactionClient);
    EXPECT_EQ(sink.sent[0].mode, IpcWriteMode::Wait);
    EXPECT_EQ(sink.sent[0].limit, 120000u);
    // The sender's own record keeps the cut text.
    EXPECT_EQ(request.HeaderText.size(), 30000 - probe.size() - 5680);
    EXPECT_TRUE(request.HeaderText.ends_with(kIpcTruncatedMarker));
    EXPECT_EQ(std::get<NewRequestMessage>(sink.Decoded(0)).HeaderText, request.HeaderText);
    EXPECT_EQ(Count(LogText(),
                    "HTTP transaction strings truncated before IPC send. type=0, originalSize=30000, finalSize=24320"),
              1u);
}

TEST_F(HttpTransactionSenderTest, TooShortLongestStringLeavesTheRestToTheNext) {
    ResponseMessage response;
    response.StatusCode = std::string(9000, 's');
    response.HeaderText = std::string(9000, 'h');
    response.GrpcStatusMessage = std::string(9000, 'g');
    response.TrailersRaw = std::string(9000, 't');
    ASSERT_TRUE(sender.SendResponseMessage(response));
    EXPECT_EQ(response.StatusCode, kIpcTruncatedMarker);
    EXPECT_TRUE(response.HeaderText.ends_with(kIpcTruncatedMarker));
    EXPECT_LT(response.HeaderText.size(), 9000u);
    EXPECT_EQ(response.GrpcStatusMessage.size(), 9000u);
    EXPECT_EQ(sink.sent[0].bytes.size(), kHttpTransactionMessageMax);
}

TEST_F(HttpTransactionSenderTest, MessageThatCannotBeCutIsNotBuilt) {
    HttpTransactionMessage message = SseEventMessage{};
    std::get<SseEventMessage>(message).Data.assign(kHttpTransactionMessageMax, 'd');
    std::get<SseEventMessage>(message).EventId = "fourteen-bytes";
    IpcBuffer out;
    size_t before = 0;
    bool truncated = false;
    EXPECT_FALSE(BuildHttpTransactionMessage(message, out, before, truncated));
    EXPECT_GT(before, kHttpTransactionMessageMax);
}

TEST_F(HttpTransactionSenderTest, TruncationLineIsWrittenAtMostEvery30Seconds) {
    auto sendBig = [&] {
        NewRequestMessage request;
        request.HeaderText.assign(25000, 'h');
        return sender.SendNewRequestMessage(request);
    };
    const std::string line = "HTTP transaction strings truncated before IPC send.";
    ASSERT_TRUE(sendBig());
    clock.Advance(1000);
    ASSERT_TRUE(sendBig());
    clock.Advance(28999);
    ASSERT_TRUE(sendBig());
    EXPECT_EQ(Count(LogText(), line), 1u);
    clock.Advance(1);
    ASSERT_TRUE(sendBig());
    EXPECT_EQ(Count(LogText(), line), 2u);
}

TEST_F(HttpTransactionSenderTest, BodiesGoOutInPartsOfAtMost24064Bytes) {
    std::string body(50000, 'b');
    body[24064] = 'X';
    ASSERT_TRUE(sender.SendRequestDataMessages(4, 77, reinterpret_cast<const uint8_t*>(body.data()), body.size(), 55));
    ASSERT_EQ(sink.sent.size(), 3u);
    size_t sizes[] = {24064, 24064, 1872};
    for (size_t i = 0; i < 3; ++i) {
        auto part = std::get<RequestDataMessage>(sink.Decoded(i));
        EXPECT_EQ(part.Data.size(), sizes[i]);
        EXPECT_EQ(part.Key.Id, 4u);
        EXPECT_EQ(part.Key.Timestamp, 55);
        EXPECT_EQ(part.PacketId, 77u);
    }
    EXPECT_EQ(std::get<RequestDataMessage>(sink.Decoded(1)).Data[0], 'X');
    sink.sent.clear();
    ASSERT_TRUE(sender.SendResponseDataMessages(4, reinterpret_cast<const uint8_t*>(body.data()), 24064, 56));
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(std::get<ResponseDataMessage>(sink.Decoded(0)).PacketId, 0u);
    sink.sent.clear();
    EXPECT_TRUE(sender.SendResponseDataMessages(4, nullptr, 0, 56));
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(HttpTransactionSenderTest, SplitSequenceStopsAtTheFirstFailedPart) {
    std::string body(60000, 'b');
    sink.failFrom = 1;
    EXPECT_FALSE(sender.SendResponseDataMessages(4, reinterpret_cast<const uint8_t*>(body.data()), body.size(), 1));
    EXPECT_EQ(sink.sent.size(), 1u);
}

TEST_F(HttpTransactionSenderTest, GrpcPartsAreAtMost12032BytesAndEmptyPayloadIsOnePart) {
    ASSERT_TRUE(sender.SendGrpcMessage(8, 1, 3, 0, 1, "gzip", nullptr, 0, 10));
    ASSERT_EQ(sink.sent.size(), 1u);
    auto only = std::get<GrpcMessagePartMessage>(sink.Decoded(0));
    EXPECT_EQ(only.Offset, 0u);
    EXPECT_EQ(only.Data.size(), 0u);
    EXPECT_EQ(only.IsLastPart, 1u);
    sink.sent.clear();
    std::string payload(12033, 'p');
    ASSERT_TRUE(sender.SendGrpcMessage(8, 1, 3, 0, 1, "gzip", reinterpret_cast<const uint8_t*>(payload.data()),
                                       static_cast<int64_t>(payload.size()), 10));
    ASSERT_EQ(sink.sent.size(), 2u);
    auto first = std::get<GrpcMessagePartMessage>(sink.Decoded(0));
    auto last = std::get<GrpcMessagePartMessage>(sink.Decoded(1));
    EXPECT_EQ(first.Data.size(), 12032u);
    EXPECT_EQ(first.IsLastPart, 0u);
    EXPECT_EQ(last.Offset, 12032u);
    EXPECT_EQ(last.Data.size(), 1u);
    EXPECT_EQ(last.IsLastPart, 1u);
    EXPECT_EQ(last.Size, 12033u);
    sink.sent.clear();
    EXPECT_FALSE(sender.SendGrpcMessage(8, 1, 3, 0, 1, "", reinterpret_cast<const uint8_t*>(payload.data()), -1, 10));
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(HttpTransactionSenderTest, EmptyWebSocketFrameAndSseEventAreOneMessage) {
    ASSERT_TRUE(sender.SendWebSocketFrame(9, 1, 2, 9, 1, 0, 0, 1, nullptr, 0, 5, 2));
    ASSERT_EQ(sink.sent.size(), 1u);
    auto frame = std::get<WebSocketFramePartMessage>(sink.Decoded(0));
    EXPECT_EQ(frame.Data.size(), 0u);
    EXPECT_EQ(frame.IsLastPart, 1u);
    EXPECT_EQ(frame.WireSize, 2u);
    EXPECT_FALSE(sender.SendWebSocketFrame(9, 1, 2, 9, 1, 0, 0, 1, nullptr, -5, 5, 2));

    sink.sent.clear();
    SseEventMessage event;
    event.Key.Id = 9;
    event.Number = 1;
    event.EventId = "id";
    ASSERT_TRUE(sender.SendSseEventMessages(event));
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(std::get<SseEventMessage>(sink.Decoded(0)).IsLastPart, 1u);

    sink.sent.clear();
    event.Data.assign(24065, 'e');
    event.SseCapturedBytes = 99;
    ASSERT_TRUE(sender.SendSseEventMessages(event));
    ASSERT_EQ(sink.sent.size(), 2u);
    auto second = std::get<SseEventMessage>(sink.Decoded(1));
    EXPECT_EQ(second.Offset, 24064u);
    EXPECT_EQ(second.Data.size(), 1u);
    EXPECT_EQ(second.EventId, "id");
    EXPECT_EQ(second.SseCapturedBytes, 99);
    EXPECT_EQ(event.Data.size(), 24065u);
}

}  // namespace
}  // namespace corvane
