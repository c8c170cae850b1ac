#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "RoadFixture.h"
#include "platform/capturekit/Http1Message.h"
#include "support/Compress.h"
#include "service/transactions/CaptureDecision.h"

namespace corvane::test {
namespace {

constexpr char kGet[] = "GET /index.html HTTP/1.1\r\n";
constexpr char kHost[] = "Host: example.com\r\n\r\n";
constexpr char kOk[] = "HTTP/1.1 200 OK\r\n";

TEST_F(RoadTest, FirstTransactionIsTwoAndTheRoadSendsHeadBodyAndResponse) {
    Open(1);
    EXPECT_EQ(Request(1, kGet, kHost), kit::PartVerdict::FlowAndDeliver);
    clock.Advance(7);
    Response(1, kOk, "Content-Length: 5\r\n\r\n", "hello");

    auto requests = MessagesOf<NewRequestMessage>();
    ASSERT_EQ(requests.size(), 1u);
    const NewRequestMessage& r = requests[0];
    EXPECT_EQ(r.Key.Id, 2u);
    EXPECT_EQ(r.Url, "http://example.com/index.html");
    EXPECT_EQ(r.App, "curl");
    EXPECT_EQ(r.User, "tester");
    EXPECT_EQ(r.IpAddr, "93.184.216.34:80");
    EXPECT_EQ(r.ProtocolVersion, 11u);
    EXPECT_NE(r.ConnectionId, 0u);
    EXPECT_EQ(r.Key.Timings.sendStart, 5000);

    auto responses = MessagesOf<ResponseMessage>();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].Key.Id, 2u);
    EXPECT_EQ(responses[0].StatusCode, "200");
    EXPECT_EQ(responses[0].Key.Timings.recvEnd, 5007);
    auto data = MessagesOf<ResponseDataMessage>();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].Data, "hello");
    EXPECT_EQ(data[0].Key.Id, 2u);
    EXPECT_TRUE(NoticesOf(kNoticeIncomplete).empty());

    // Both objects went on to the kit unchanged.
    ASSERT_EQ(kit.posted.size(), 2u);
    EXPECT_FALSE(kit.posted[0].inPlaceOfDelivered);

    // The next transaction of the connection gets the next number.
    Request(1, kGet, kHost);
    EXPECT_EQ(MessagesOf<NewRequestMessage>().back().Key.Id, 3u);
}

TEST_F(RoadTest, ARedirectedConnectionMarksItsFirstTransactionOnly) {
    RulesProfile profile("profile-1", "Default");
    TcpRedirectorRule rule;
    rule.Id = 3;
    rule.FromAddr = "93.184.216.34:80";
    rule.ToAddr = "10.1.2.3:8080";
    profile.TcpRedirectorRules.push_back(rule);
    Publish(profile, 2);
    Open(1);
    Request(1, kGet, kHost);
    Response(1, kOk, "Content-Length: 0\r\n\r\n");
    Request(1, kGet, kHost);
    auto requests = MessagesOf<NewRequestMessage>();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].IpAddr, "10.1.2.3:8080");
    EXPECT_EQ(requests[0].Key.IsModified, 1u);
    EXPECT_EQ(requests[1].Key.IsModified, 0u);
    EXPECT_EQ(NoticesOf(kNoticeModified).size(), 1u);
}

TEST_F(RoadTest, OwnTrafficLeavesNoTraceAndFilteredRequestsOnlyANotice) {
    RulesProfile profile("profile-1", "Default");
    HttpFilterRule rule;
    rule.Id = 41;
    rule.UrlMatch = 1;
    rule.Url = "ads.example";
    profile.HttpFilterRules.push_back(rule);
    Publish(profile, 2);

    Open(1, kServicePid);
    Request(1, kGet, kHost);
    Response(1, kOk, "Content-Length: 0\r\n\r\n");
    Open(2, kDesktopPid);
    Request(2, "GET /api/CheckUpdate2.ashx?v=1 HTTP/1.1\r\n", kHost);
    Response(2, kOk, "Content-Length: 0\r\n\r\n");
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(ipc.Notifications().empty());

    Open(3);
    Request(3, "GET /banner HTTP/1.1\r\n", "Host: ads.example\r\n\r\n");
    Response(3, kOk, "Content-Length: 3\r\n\r\n", "abc");
    EXPECT_TRUE(Messages().empty());
    auto filtered = NoticesOf(kNoticeFiltered);
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered[0].Value2, 41u);
    EXPECT_EQ(filtered[0].Value, 1u);  // an outgoing connection
    EXPECT_EQ(filtered[0].Text3, "profile-1");
    EXPECT_EQ(filtered[0].Value3, 1002u);
    // The requests went on unchanged; their responses passed whole at their first part.
    ASSERT_EQ(kit.posted.size(), 3u);
    for (const auto& p : kit.posted) EXPECT_FALSE(p.inPlaceOfDelivered);

    // An ordinary request of the desktop program is captured, and takes Id 2:
    // nothing excluded consumed a number.
    Request(2, kGet, kHost);
    ASSERT_EQ(MessagesOf<NewRequestMessage>().size(), 1u);
    EXPECT_EQ(MessagesOf<NewRequestMessage>()[0].Key.Id, 2u);
}

TEST_F(RoadTest, CompletenessByMethodAndStatus) {
    struct Case {
        const char* requestLine;
        const char* statusLine;
        const char* body;
        int notice;  // -1 none, else the value of notice 7
    } cases[] = {
        {"HEAD / HTTP/1.1\r\n", "HTTP/1.1 200 OK\r\n", "", -1},
        {"GET / HTTP/1.1\r\n", "HTTP/1.1 200 OK\r\n", "", 2},
        {"GET / HTTP/1.1\r\n", "HTTP/1.1 200 OK\r\n", "0123456789", 2},
        {"GET / HTTP/1.1\r\n", "HTTP/1.1 204 No Content\r\n", "", -1},
        {"GET / HTTP/1.1\r\n", "HTTP/1.1 304 Not Modified\r\n", "", -1},
        {"GET / HTTP/1.1\r\n", "HTTP/1.1 101 Switching Protocols\r\n", "", -1},
        {"GET / HTTP/1.1\r\n", "HTTP/1.1 200 OK\r\n",
         "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789", -1},
    };
    kit::EndpointId id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.requestLine) + c.statusLine);
        ipc.sent.clear();
        Open(++id);
        Request(id, c.requestLine, kHost);
        Response(id, c.statusLine, "Content-Length: 100\r\n\r\n", c.body);
        auto notices = NoticesOf(kNoticeIncomplete);
        if (c.notice < 0) {
            EXPECT_TRUE(notices.empty());
        } else {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].Value, static_cast<uint32_t>(c.notice));
            EXPECT_EQ(notices[0].Id, MessagesOf<NewRequestMessage>()[0].Key.Id);
        }
    }
}

// A response body whose parts the channel stops taking partway (the
// desktop program stood past the give-up): the parts after the refused one
// are not sent, and the desktop program is told the answer is incomplete,
// at once, or, when the notification channel refuses that too, with the
// next report, once.
TEST_F(RoadTest, AResponseBodyTheChannelStopsTakingPartwayIsNotedIncomplete) {
    const struct {
        const char* name;
        bool noteRefusedAtFirst;
    } cases[] = {{"note taken", false}, {"note taken later", true}};
    constexpr size_t kTaken = 2;
    const std::string body(5 * kHttpBodyPartMax + 100, 'b');
    kit::EndpointId id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ipc.sent.clear();
        size_t parts = 0;
        bool refuseNotes = c.noteRefusedAtFirst;
        ipc.onSend = [&](int slot, const uint8_t* message, size_t size) {
            bool take = true;
            if (slot == kIpcHttpNotificationClient) {
                take = !refuseNotes;
            } else if (slot == kIpcHttpTransactionClient) {
                auto decoded = DecodeHttpTransactionMessage(message, size);
                if (decoded.ok() && std::holds_alternative<ResponseDataMessage>(decoded.value)) take = ++parts <= kTaken;
            }
            ipc.sendResult = take;
            return take;
        };
        Open(++id);
        Request(id, kGet, kHost);
        Response(id, kOk, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n", body);
        const uint32_t cut = MessagesOf<NewRequestMessage>().back().Key.Id;
        EXPECT_EQ(MessagesOf<ResponseDataMessage>().size(), kTaken);
        EXPECT_EQ(parts, kTaken + 1) << "parts were offered after one was refused";
        if (c.noteRefusedAtFirst) {
            EXPECT_TRUE(NoticesOf(kNoticeIncomplete).empty());
            refuseNotes = false;
            Open(++id);
            Request(id, kGet, kHost);
        }
        auto notices = NoticesOf(kNoticeIncomplete);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].Id, cut);
        EXPECT_EQ(notices[0].Value, 2u);
        // Nothing more is owed.
        Open(++id);
        Request(id, kGet, kHost);
        EXPECT_EQ(NoticesOf(kNoticeIncomplete).size(), 1u);
        ipc.onSend = nullptr;
        ipc.sendResult = true;
    }
    EXPECT_NE(Log().find("HTTP response body reached the desktop program cut short"), std::string::npos) << Log();
}

TEST_F(RoadTest, InterimResponseKeepsTheExchangeForTheFinalOne) {
    Open(1);
    Request(1, "POST /upload HTTP/1.1\r\n", "Host: example.com\r\nExpect: 100-continue\r\n\r\n", "data");
    Response(1, "HTTP/1.1 100 Continue\r\n", "\r\n");
    Response(1, "HTTP/1.1 201 Created\r\n", "Content-Length: 2\r\n\r\n", "ok");
    auto responses = MessagesOf<ResponseMessage>();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].StatusCode, "201");
    EXPECT_EQ(responses[0].Key.Id, 2u);
    EXPECT_TRUE(NoticesOf(kNoticeIncomplete).empty());
    EXPECT_EQ(kit.posted.size(), 3u);
}

TEST_F(RoadTest, PipelinedRequestsEachGetTheirOwnResponse) {
    Open(1);
    Request(1, "GET /first HTTP/1.1\r\n", kHost);
    Request(1, "GET /second HTTP/1.1\r\n", kHost);
    Response(1, kOk, "Content-Length: 5\r\n\r\n", "first");
    Response(1, kOk, "Content-Length: 6\r\n\r\n", "second");

    auto requests = MessagesOf<NewRequestMessage>();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Url, "http://example.com/first");
    EXPECT_EQ(requests[1].Url, "http://example.com/second");
    using Parts = std::vector<std::pair<uint32_t, std::string>>;
    EXPECT_EQ(ResponseParts(), (Parts{{requests[0].Key.Id, "first"}, {requests[1].Key.Id, "second"}}));
}

TEST_F(RoadTest, AnExcludedRequestInThePipelineKeepsTheOrder) {
    RulesProfile profile("profile-1", "Default");
    HttpFilterRule rule;
    rule.Id = 5;
    rule.UrlMatch = 1;
    rule.Url = "/skip";
    profile.HttpFilterRules.push_back(rule);
    Publish(profile, 2);
    Open(1);
    Request(1, "GET /skip HTTP/1.1\r\n", kHost);
    Request(1, "GET /keep HTTP/1.1\r\n", kHost);
    // The excluded request's response passes whole at its first part.
    EXPECT_EQ(Response(1, kOk, "Content-Length: 4\r\n\r\n", "skip"), kit::PartVerdict::Pass);
    Response(1, kOk, "Content-Length: 4\r\n\r\n", "keep");
    auto data = MessagesOf<ResponseDataMessage>();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].Data, "keep");
}

TEST_F(RoadTest, ConnectionClosingReportsTheRequestsLeftWithoutAResponse) {
    Open(1);
    Request(1, "GET /a HTTP/1.1\r\n", kHost);
    Request(1, "GET /b HTTP/1.1\r\n", kHost);
    kit.Closed(1, OutgoingTo(kCurlPid));
    auto notices = NoticesOf(kNoticeIncomplete);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].Id, 2u);
    EXPECT_EQ(notices[0].Value, 1u);
    EXPECT_EQ(notices[1].Id, 3u);
}

struct CodingCase {
    const char* coding;
    std::string (*compress)(std::string_view);
};

TEST_F(RoadTest, CompressedBodiesAreSentDecodedWithBothSizes) {
    // Numbers, which compress as ordinary text does: a body that inflates
    // more is kept as received.
    std::string plain;
    for (int i = 0; plain.size() < 5000; ++i) plain += std::to_string(i * 7919 % 100003) + ",";
    plain.resize(5000);
    CodingCase cases[] = {{"gzip", [](std::string_view d) { return Gzip(d); }},
                          {"br", [](std::string_view d) { return Brotli(d); }},
                          {"zstd", [](std::string_view d) { return Zstd(d); }}};
    kit::EndpointId id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coding);
        ipc.sent.clear();
        kit.posted.clear();
        const std::string packed = c.compress(plain);
        Open(++id);
        Request(id, kGet, kHost);
        Response(id, kOk, "Content-Encoding: " + std::string(c.coding) + "\r\nContent-Length: " +
                              std::to_string(packed.size()) + "\r\n\r\n",
                 packed);
        auto responses = MessagesOf<ResponseMessage>();
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0].ContentSizeRaw, packed.size());
        EXPECT_EQ(responses[0].ContentSizeUnzip, plain.size());
        std::string sent;
        for (auto& part : MessagesOf<ResponseDataMessage>()) sent += part.Data;
        EXPECT_EQ(sent, plain);
        EXPECT_TRUE(NoticesOf(kNoticeDecodeFailed).empty());
        // The client still receives the compressed bytes.
        EXPECT_EQ(kit.posted.back().streams[kit::kStreamBody], packed);
    }
}

TEST_F(RoadTest, DecompressionBombStopsAtTheCapAndIsSentRaw) {
    Build(nullptr, 64 * 1024);
    const std::string bomb = Gzip(std::string(4 << 20, '\0'));
    Open(1);
    Request(1, kGet, kHost);
    Response(1, kOk, "Content-Encoding: gzip\r\n\r\n", bomb);
    auto responses = MessagesOf<ResponseMessage>();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].ContentSizeRaw, bomb.size());
    EXPECT_EQ(responses[0].ContentSizeUnzip, bomb.size());
    std::string sent;
    for (auto& part : MessagesOf<ResponseDataMessage>()) sent += part.Data;
    EXPECT_EQ(sent, bomb);
    auto failed = NoticesOf(kNoticeDecodeFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].Value, 1u);
    EXPECT_EQ(failed[0].Id, responses[0].Key.Id);
}

// Peak resident memory of this process since the last reset, and the reset.
int64_t StatusKiB(const char* field) {
    std::string status = ReadFile("/proc/self/status");
    size_t at = status.find(field);
    return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + std::strlen(field));
}
bool ResetPeakResident() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

// A large body goes out part by part from the kit's stream: the service
// never holds a second copy of it (only gRPC calls and the dump read it whole).
TEST_F(RoadTest, LargeBodiesGoOutWithoutAWholeCopy) {
    constexpr size_t kSize = 64u << 20;
    // The sanitizer keeps freed blocks resident until its quarantine is full;
    // a first round, not measured, fills it, so the measured rounds see only
    // what a report holds at once.
    struct Case {
        const char* name;
        bool upload;
        bool measured;
    } cases[] = {{"warm-up", true, false}, {"upload", true, true}, {"download", false, true}};
    kit::EndpointId id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The peak is taken as the last part goes out, while the report still
        // holds whatever it read. The fake kit keeps a copy of what is posted,
        // and an upload is posted before its report: that copy is not the
        // report's.
        uint64_t sent = 0;
        int64_t peakAtLastPart = -1;
        uint64_t keptByKitAtPeak = 0;
        ipc.onSend = [&](int slot, const uint8_t* message, size_t size) {
            auto decoded = DecodeHttpTransactionMessage(message, size);
            if (slot != kIpcHttpTransactionClient || !decoded.ok()) return true;
            if (auto* part = std::get_if<RequestDataMessage>(&decoded.value)) sent += part->Data.size();
            if (auto* part = std::get_if<ResponseDataMessage>(&decoded.value)) sent += part->Data.size();
            if (sent == kSize && peakAtLastPart < 0) {
                peakAtLastPart = StatusKiB("VmHWM:");
                for (const auto& posted : kit.posted)
                    if (posted.id == id) keptByKitAtPeak += posted.streams[kit::kStreamBody].size();
            }
            return !std::holds_alternative<RequestDataMessage>(decoded.value) &&
                   !std::holds_alternative<ResponseDataMessage>(decoded.value);
        };
        Open(++id);
        const std::string length = "Content-Length: " + std::to_string(kSize) + "\r\n\r\n";
        auto head = kit::FakeKit::HttpObject(c.upload ? kit::kObjectHttpRequest : kit::kObjectHttpResponse,
                                             c.upload ? "POST /up HTTP/1.1\r\n" : kOk,
                                             c.upload ? "Host: example.com\r\n" + length : length, {});
        auto whole = kit::FakeKit::HttpObject(head->type(), head->stream(0)->readAll(), head->stream(1)->readAll(),
                                              std::string(kSize, 'u'));
        if (!c.upload) Request(id, kGet, kHost);

        ASSERT_TRUE(ResetPeakResident()) << "cannot reset the peak resident size";
        const int64_t before = StatusKiB("VmRSS:");
        kit.DeliverPart(id, *head);
        kit.DeliverComplete(id, *whole);
        // A large upload is reported beside the connection; its close waits for it.
        kit.Closed(id, OutgoingTo(kCurlPid));
        const int64_t peakGrowthMiB =
            (peakAtLastPart - before) / 1024 - static_cast<int64_t>(keptByKitAtPeak >> 20);
        EXPECT_EQ(sent, kSize);
        if (c.measured) {
            EXPECT_LT(peakGrowthMiB, 16) << "peak growth " << peakGrowthMiB << " MiB";
        }
    }
}

// Compressed bodies that inflate tenfold, many at once, while the reader
// makes every writer wait: the service holds no more decoded bytes than its
// budget; the bodies past it go out as received, each with its notice.
TEST_F(RoadTest, ConcurrentCompressedBodiesStayWithinTheDecodedContentBudget) {
    constexpr size_t kBodies = 16;
    constexpr uint64_t kBudget = 64u << 20;
    constexpr size_t kPlain = 48u << 20;  // one fits the budget, two do not
    Build(nullptr, kMaxDecodedBodyBytes, kBudget);
    // Runs of zeros between a few varying bytes: about tenfold, within what
    // is kept decoded for its wire size, so the budget alone decides.
    std::string plain(kPlain, '\0');
    uint32_t x = 1;
    for (size_t i = 0; i < kPlain; i += 64)
        for (size_t j = 0; j < 4; ++j) plain[i + j] = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const std::string body = Gzip(plain);
    std::string().swap(plain);
    for (kit::EndpointId id = 1; id <= kBodies; ++id) {
        Open(id);
        Request(id, kGet, kHost);
    }

    // Each body's first part waits until every body has come that far (or a
    // while has passed), so all of them are held at the same moment. Body
    // parts are counted, not kept.
    std::mutex mutex;
    std::condition_variable arrived;
    std::map<uint32_t, uint64_t> bytesById;
    size_t waiting = 0;
    ipc.onSend = [&](int slot, const uint8_t* message, size_t size) {
        if (slot != kIpcHttpTransactionClient) return true;
        auto decoded = DecodeHttpTransactionMessage(message, size);
        auto* part = decoded.ok() ? std::get_if<ResponseDataMessage>(&decoded.value) : nullptr;
        if (part == nullptr) return true;
        std::unique_lock lock(mutex);
        if (bytesById[part->Key.Id] == 0) {
            ++waiting;
            arrived.notify_all();
            arrived.wait_for(lock, std::chrono::seconds(5), [&] { return waiting == kBodies; });
        }
        bytesById[part->Key.Id] += part->Data.size();
        return false;
    };

    ASSERT_TRUE(ResetPeakResident()) << "cannot reset the peak resident size";
    const int64_t before = StatusKiB("VmRSS:");
    std::vector<std::thread> threads;
    for (kit::EndpointId id = 1; id <= kBodies; ++id)
        threads.emplace_back([&, id] {
            Response(id, kOk, "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n",
                     body);
        });
    for (auto& t : threads) t.join();
    const int64_t peakGrowthMiB = (StatusKiB("VmHWM:") - before) / 1024;

    size_t decoded = 0, raw = 0;
    for (const auto& [id, bytes] : bytesById) {
        if (bytes == kPlain) ++decoded;
        if (bytes == body.size()) ++raw;
    }
    EXPECT_EQ(bytesById.size(), kBodies);
    EXPECT_EQ(decoded, 1u);
    EXPECT_EQ(raw, kBodies - 1);
    EXPECT_EQ(NoticesOf(kNoticeDecodeFailed).size(), kBodies - 1);
    EXPECT_EQ(assembly->decodedContentBudget().held(), 0u) << "every share was given back";
    EXPECT_NE(Log().find("HTTP content is kept as received"), std::string::npos);
    // The margin is for the kit's spill buffers of sixteen bodies inflating at
    // once and the freed blocks the sanitizer keeps (about 250 MiB together);
    // without the budget the sixteen decoded bodies alone are 768 MiB more.
    EXPECT_LT(peakGrowthMiB, static_cast<int64_t>((kBudget >> 20) + 448)) << "peak growth " << peakGrowthMiB << " MiB";
}

TEST_F(RoadTest, DeclaredLengthOfTheFirstPartIsShownUnlessAnEditChangedTheResponse) {
    Open(1);
    Request(1, kGet, kHost);
    auto part = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, kOk, "Content-Length: 10\r\n\r\n", {});
    kit.DeliverPart(1, *part);
    auto whole = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, kOk, "Content-Length: 4\r\n\r\n", "abcd");
    kit.DeliverComplete(1, *whole);
    auto responses = MessagesOf<ResponseMessage>();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_NE(responses[0].HeaderText.find("Content-Length: 10\r\n"), std::string::npos);
    ASSERT_EQ(NoticesOf(kNoticeIncomplete).size(), 1u);
    EXPECT_EQ(NoticesOf(kNoticeIncomplete)[0].Value, 2u);
}

// A body the kit forwarded whole but kept only in part (its spool budget was
// spent) is reported as not captured whole, with or without a declared length.
TEST_F(RoadTest, BodyCopyCutByTheSpoolBudgetIsNotCapturedWhole) {
    const uint64_t oldLimit = kit::SpoolBudget().limit();
    kit::SpoolBudget().SetLimit(kit::SpoolBudget().held() + 1000);
    struct Case {
        const char* name;
        const char* headers;
    } cases[] = {
        {"chunked", "Transfer-Encoding: chunked\r\n\r\n"},
        {"declared length", "Content-Length: 1600000\r\n\r\n"},
    };
    uint32_t connection = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = NoticesOf(kNoticeIncomplete).size();
        Open(connection);
        Request(connection, kGet, kHost);
        auto whole = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, kOk, c.headers, {});
        kit::KitStream& body = *whole->stream(kit::kStreamBody);
        body.allowCut();
        // Past the memory threshold the copy would need the spool.
        const std::string bytes(1600000, 'b');
        for (size_t at = 0; at < bytes.size(); at += 65536) body.write(std::string_view(bytes).substr(at, 65536));
        ASSERT_TRUE(body.cut());
        body.seek(0);
        kit.DeliverComplete(connection, *whole);
        auto notices = NoticesOf(kNoticeIncomplete);
        ASSERT_EQ(notices.size(), before + 1);
        EXPECT_EQ(notices.back().Value, 2u);
        ++connection;
    }
    kit::SpoolBudget().SetLimit(oldLimit);
}

// The copy that is decoded draws on the spool budget like the body it
// copies: with room for the body alone, the body goes on as received.
TEST_F(RoadTest, CompressedBodyIsNotCopiedPastTheSpoolBudget) {
    std::string noise(1300000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const std::string gz = Gzip(noise);
    const uint64_t oldLimit = kit::SpoolBudget().limit();
    kit::SpoolBudget().SetLimit(kit::SpoolBudget().held() + gz.size() + gz.size() / 2);
    Open(1);
    Request(1, kGet, kHost);
    auto whole = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, kOk, "Content-Encoding: gzip\r\n\r\n", {});
    kit::KitStream& body = *whole->stream(kit::kStreamBody);
    body.allowCut();
    for (size_t at = 0; at < gz.size(); at += 65536) body.write(std::string_view(gz).substr(at, 65536));
    ASSERT_FALSE(body.cut());
    ASSERT_TRUE(body.fileBacked());
    body.seek(0);
    kit::SpoolBudget().ResetPeak();
    kit.DeliverComplete(1, *whole);
    EXPECT_LE(kit::SpoolBudget().peak(), kit::SpoolBudget().limit());
    auto responses = MessagesOf<ResponseMessage>();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].ContentSizeUnzip, gz.size());
    EXPECT_EQ(NoticesOf(kNoticeDecodeFailed).size(), 1u);
    kit::SpoolBudget().SetLimit(oldLimit);
}

TEST_F(RoadTest, WebSocketUpgradeKeepsTheTransactionForItsFrames) {
    Open(1);
    Request(1, kGet, "Host: example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    Response(1, "HTTP/1.1 101 Switching Protocols\r\n", "Upgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    auto responses = MessagesOf<ResponseMessage>();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].IsWebsocket, 1u);
    EXPECT_TRUE(NoticesOf(kNoticeIncomplete).empty());

    auto frame = kit::CreateObject(kit::kObjectWebSocketServer, 2);
    frame->stream(0)->write("hi");
    frame->stream(1)->write("OPCODE: 1\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\nWIRE_SIZE: 4\r\n");
    kit.DeliverComplete(1, *frame);
    auto frames = MessagesOf<WebSocketFramePartMessage>();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Key.Id, 2u);
    EXPECT_EQ(frames[0].Direction, 1u);
    EXPECT_EQ(frames[0].PacketId, 2u);  // the first number of the packet counter
    EXPECT_EQ(frames[0].Data, "hi");
    EXPECT_EQ(frames[0].WireSize, 4u);
    EXPECT_EQ(frames[0].Compress, 0u);

    // Frames of a message the kit could not keep inflated come as received:
    // compressed, but not decoded.
    for (bool decoded : {true, false}) {
        auto compressed = kit::CreateObject(kit::kObjectWebSocketServer, 2);
        compressed->stream(0)->write("zz");
        compressed->stream(1)->write(std::string("OPCODE: 1\r\nMASK: 0\r\nCOMPRESS: 1\r\n") +
                                     (decoded ? "" : "DECODED: 0\r\n") + "FINAL: 1\r\nWIRE_SIZE: 4\r\n");
        kit.DeliverComplete(1, *compressed);
        auto sent = MessagesOf<WebSocketFramePartMessage>();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().Compress, 1u);
        EXPECT_EQ(sent.back().PayloadDecoded, decoded ? 1u : 0u);
    }

    kit.Closed(1, OutgoingTo(kCurlPid));
    auto notices = NoticesOf(kNoticeIncomplete);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Value, 3u);
}

TEST_F(RoadTest, UpgradeValueInAnyCaseIsAWebSocket) {
    Open(1);
    Request(1, kGet, "Host: example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    Response(1, "HTTP/1.1 101 Switching Protocols\r\n", "Upgrade: WebSocket\r\n\r\n");
    EXPECT_EQ(MessagesOf<ResponseMessage>().at(0).IsWebsocket, 1u);
    auto frame = kit::CreateObject(kit::kObjectWebSocketClient, 2);
    frame->stream(1)->write("OPCODE: 9\r\nMASK: 1\r\nCOMPRESS: 0\r\nFINAL: 1\r\nWIRE_SIZE: 6\r\n");
    kit.DeliverComplete(1, *frame);
    ASSERT_EQ(MessagesOf<WebSocketFramePartMessage>().size(), 1u);
    EXPECT_EQ(MessagesOf<WebSocketFramePartMessage>()[0].Direction, 0u);
}

TEST_F(RoadTest, MalformedKitFramesAreDroppedWithALogLine) {
    Open(1);
    Request(1, kGet, "Host: example.com\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    Response(1, "HTTP/1.1 101 Switching Protocols\r\n", "Upgrade: websocket\r\n\r\n");
    struct Case {
        const char* lines;
        bool sent;
        const char* log;
    } cases[] = {
        {"OPCODE: 3\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\nWIRE_SIZE: 2\r\n", false,
         "Invalid WebSocket SDK opcode. sessionId=2, opcode=3"},
        {"OPCODE: x\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\n", false, "Invalid WebSocket SDK header. sessionId=2"},
        {"OPCODE: 2\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\n", true, "Missing WebSocket SDK wire size."},
        {"OPCODE: 2\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\nWIRE_SIZE: -1\r\n", true,
         "Invalid WebSocket SDK wire size. sessionId=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        size_t before = MessagesOf<WebSocketFramePartMessage>().size();
        auto frame = kit::CreateObject(kit::kObjectWebSocketServer, 2);
        frame->stream(0)->write("xy");
        frame->stream(1)->write(c.lines);
        kit.DeliverComplete(1, *frame);
        EXPECT_EQ(MessagesOf<WebSocketFramePartMessage>().size(), before + (c.sent ? 1 : 0));
        EXPECT_NE(Log().find(c.log), std::string::npos);
        if (c.sent) {
            EXPECT_EQ(MessagesOf<WebSocketFramePartMessage>().back().WireSize, 0u);
        }
    }
    // The missing size is told once per run, however many frames lack it.
    auto frame = kit::CreateObject(kit::kObjectWebSocketServer, 2);
    frame->stream(1)->write("OPCODE: 2\r\nMASK: 0\r\nCOMPRESS: 0\r\nFINAL: 1\r\n");
    kit.DeliverComplete(1, *frame);
    std::string log = Log();
    size_t count = 0;
    for (size_t at = log.find("Missing WebSocket SDK wire size."); at != std::string::npos;
         at = log.find("Missing WebSocket SDK wire size.", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
}

RulesProfile ModifierProfile() {
    RulesProfile profile("profile-1", "Default");
    HttpModifierRule rule;
    rule.Id = 77;
    rule.UrlMatch = 1;
    rule.Url = "example.com";
    rule.RequestHeaders.push_back({"X-Debug", "1", "APPEND"});
    rule.ResponseHeaders.push_back({"Server", "", "REMOVE"});
    profile.HttpModifierRules.push_back(rule);
    return profile;
}

TEST_F(RoadTest, HeaderEditsChangeRequestAndResponseAndAreReported) {
    Publish(ModifierProfile(), 2);
    Open(1);
    EXPECT_EQ(Request(1, kGet, kHost), kit::PartVerdict::Hold);
    EXPECT_EQ(Response(1, kOk, "Server: nginx\r\nContent-Length: 0\r\n\r\n"), kit::PartVerdict::Hold);

    auto request = MessagesOf<NewRequestMessage>().at(0);
    EXPECT_EQ(request.Key.IsModified, 1u);
    EXPECT_NE(request.HeaderText.find("X-Debug: 1\r\n"), std::string::npos);
    auto response = MessagesOf<ResponseMessage>().at(0);
    EXPECT_EQ(response.Key.IsModified, 1u);
    EXPECT_EQ(response.HeaderText.find("Server:"), std::string::npos);
    // The kit forwards the edited objects.
    EXPECT_NE((kit.posted[0].streams[0] + kit.posted[0].streams[1]).find("X-Debug: 1\r\n"), std::string::npos);
    EXPECT_EQ(kit.posted[1].streams[1].find("Server:"), std::string::npos);
    EXPECT_EQ(NoticesOf(kNoticeHeaderEditHit).size(), 2u);
    EXPECT_EQ(NoticesOf(kNoticeModified).size(), 2u);
}

TEST_F(RoadTest, WebSocketUpgradesAreNeverEditedNorAnswered) {
    RulesProfile profile = ModifierProfile();
    AutoResponderRule answer;
    answer.Id = 9;
    answer.UrlMatch = 1;
    answer.Url = "example.com";
    answer.ResponseHeader = "HTTP/1.1 200 OK\r\n";
    profile.AutoResponderRules.push_back(answer);
    Publish(profile, 2);
    Open(1);
    EXPECT_EQ(Request(1, kGet, "Host: example.com\r\nUpgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n\r\n"),
              kit::PartVerdict::FlowAndDeliver);
    EXPECT_EQ(MessagesOf<NewRequestMessage>().at(0).Key.IsModified, 0u);
    EXPECT_TRUE(NoticesOf(kNoticeAutoResponderHit).empty());
    EXPECT_FALSE(kit.posted.back().inPlaceOfDelivered);
}

RulesProfile AnswerProfile(const char* header, const char* content, const char* file = "") {
    RulesProfile profile("profile-1", "Default");
    AutoResponderRule rule;
    rule.Id = 31;
    rule.UrlMatch = 1;
    rule.Url = "example.com";
    rule.ResponseHeader = header;
    rule.ResponseContent = content;
    rule.ResponseFile = file;
    profile.AutoResponderRules.push_back(rule);
    AutoResponderRule second = rule;
    second.Id = 32;
    second.ResponseContent = "second";
    profile.AutoResponderRules.push_back(second);
    return profile;
}

TEST_F(RoadTest, AutoResponderAnswersInPlaceOfTheRequest) {
    Publish(AnswerProfile("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n",
                          "canned answer"),
            2);
    Open(1);
    EXPECT_EQ(Request(1, kGet, kHost), kit::PartVerdict::Hold);

    auto kinds = Messages();
    ASSERT_EQ(kinds.size(), 3u);
    EXPECT_EQ(KindOf(kinds[0]), HttpTransactionMessageKind::NewRequest);
    EXPECT_EQ(KindOf(kinds[1]), HttpTransactionMessageKind::Response);
    EXPECT_EQ(KindOf(kinds[2]), HttpTransactionMessageKind::ResponseData);
    auto response = std::get<ResponseMessage>(kinds[1]);
    EXPECT_EQ(response.Key.Id, 2u);
    EXPECT_EQ(response.Key.IsModified, 1u);
    EXPECT_EQ(response.StatusCode, "200");
    EXPECT_EQ(std::get<ResponseDataMessage>(kinds[2]).Data, "canned answer");

    auto hits = NoticesOf(kNoticeAutoResponderHit);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Value2, 31u);  // the first matching rule only
    EXPECT_EQ(NoticesOf(kNoticeModified).size(), 1u);

    // The answer went to the client in place of the request, which never
    // reaches the server; on the wire its length is the body's.
    ASSERT_EQ(kit.posted.size(), 1u);
    EXPECT_TRUE(kit.posted[0].inPlaceOfDelivered);
    EXPECT_EQ(kit.posted[0].type, kit::kObjectHttpResponse);
    EXPECT_EQ(kit.posted[0].streams[kit::kStreamBody], "canned answer");

    // The connection is free for its next transaction.
    Publish(RulesProfile("profile-1", "Default"), 3);
    Request(1, kGet, kHost);
    Response(1, kOk, "Content-Length: 2\r\n\r\n", "ok");
    EXPECT_EQ(MessagesOf<ResponseDataMessage>().back().Data, "ok");
    EXPECT_EQ(MessagesOf<ResponseDataMessage>().back().Key.Id, 3u);
}

TEST_F(RoadTest, UnreadableResponseFileLetsTheRequestGoToTheServer) {
    Publish(AnswerProfile("HTTP/1.1 200 OK\r\n", "", "/no/such/file"), 2);
    Open(1);
    Request(1, kGet, kHost);
    EXPECT_TRUE(NoticesOf(kNoticeAutoResponderHit).empty());
    ASSERT_EQ(kit.posted.size(), 1u);
    EXPECT_FALSE(kit.posted[0].inPlaceOfDelivered);
    EXPECT_EQ(kit.posted[0].type, kit::kObjectHttpRequest);

    files["/srv/answer.json"] = "{\"a\":1}";
    Publish(AnswerProfile("HTTP/1.1 200 OK\r\n", "", "/srv/answer.json"), 3);
    Response(1, kOk, "Content-Length: 0\r\n\r\n");
    Request(1, kGet, kHost);
    EXPECT_TRUE(kit.posted.back().inPlaceOfDelivered);
    EXPECT_EQ(kit.posted.back().streams[kit::kStreamBody], "{\"a\":1}");
}

TEST_F(RoadTest, KitStatusTextIsForwardedWithTheConnectionsApp) {
    Open(1);
    auto status = kit::CreateObject(kit::kObjectStatusText, 1);
    status->stream(0)->write("pinned.example.com");
    EXPECT_EQ(kit.DeliverPart(1, *status), kit::PartVerdict::Pass);
    auto notices = NoticesOf(kNoticeStatusText);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Text1, "pinned.example.com");
    EXPECT_EQ(notices[0].Text2, "curl");
}

// Why the host went undecrypted reaches the desktop program: the server's
// fault with its reason, or the client's refusal with how long its kind now
// passes through; anything malformed leaves the cause unknown.
TEST_F(RoadTest, KitStatusTextCarriesWhyTheHostWentUndecrypted) {
    struct Case {
        const char* name;
        std::string cause, detail;
        uint32_t value, port;
        std::string reason;
        uint64_t passMs;
    };
    const std::string longReason(2000, 'r');
    const Case cases[] = {
        {"server fault", "server 38883", "certificate verify failed: self-signed certificate", kUndecryptedServerFault,
         38883, "certificate verify failed: self-signed certificate", 0},
        {"client refused, passed through", "client 443", "600000", kUndecryptedClientRefused, 443, "", 600000},
        {"client refused, not passed through", "client 443", "0", kUndecryptedClientRefused, 443, "", 0},
        {"the kit's own fault", "kit 8443", "no certificate for the host", kUndecryptedCaptureFault, 8443,
         "no certificate for the host", 0},
        {"a reason past the bound is cut", "server 1", longReason, kUndecryptedServerFault, 1, longReason.substr(0, 512),
         0},
        {"no cause at all", "", "", kUndecryptedCauseUnknown, 0, "", 0},
        {"port out of range", "server 65536", "x", kUndecryptedCauseUnknown, 0, "", 0},
        {"port not a number", "client 44x", "600000", kUndecryptedCauseUnknown, 0, "", 0},
        {"time not a number", "client 443", "-1", kUndecryptedCauseUnknown, 0, "", 0},
        {"time too long", "client 443", "99999999999", kUndecryptedCauseUnknown, 0, "", 0},
        {"unknown cause", "elsewhere 443", "x", kUndecryptedCauseUnknown, 0, "", 0},
    };
    Open(1);
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto status = kit::CreateObject(kit::kObjectStatusText, kit::kStatusStreamCount);
        status->stream(kit::kStatusStreamHost)->write("localhost");
        status->stream(kit::kStatusStreamCause)->write(c.cause);
        status->stream(kit::kStatusStreamDetail)->write(c.detail);
        EXPECT_EQ(kit.DeliverPart(1, *status), kit::PartVerdict::Pass);
        auto notices = NoticesOf(kNoticeStatusText);
        ASSERT_EQ(notices.size(), ++seen);
        const CaptureNotification& n = notices.back();
        EXPECT_EQ(n.Text1, "localhost");
        EXPECT_EQ(n.Text2, "curl");
        EXPECT_EQ(n.Value, c.value);
        EXPECT_EQ(n.Value2, c.port);
        EXPECT_EQ(n.Text3, c.reason);
        EXPECT_EQ(n.Value3, c.passMs);
    }
}

TEST_F(RoadTest, ClosedGateOnTheResponsePassesItAndReportsNothing) {
    Open(1);
    Request(1, kGet, kHost);
    ipc.gate = false;
    auto response = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, kOk, "Content-Length: 2\r\n\r\n", "ok");
    kit.DeliverComplete(1, *response);
    EXPECT_TRUE(MessagesOf<ResponseMessage>().empty());
    EXPECT_EQ(kit.posted.size(), 2u);
}

// The gate closes while a large upload's report waits for the reader, and
// the connection ends: the engine's other work does not wait for that report,
// and the report still goes out whole.
TEST_F(RoadTest, AConnectionEndingBehindAPendingReportHoldsUpNoOtherWork) {
    constexpr size_t kSize = 2u << 20;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
    ipc.onSend = [&](int slot, const uint8_t* message, size_t size) {
        auto decoded = DecodeHttpTransactionMessage(message, size);
        if (slot == kIpcHttpTransactionClient && decoded.ok() &&
            std::holds_alternative<RequestDataMessage>(decoded.value)) {
            std::unique_lock lock(mutex);
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        return true;
    };
    auto release = [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    };
    Open(1);
    Request(1, "POST /up HTTP/1.1\r\n", "Host: example.com\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n",
            std::string(kSize, 'u'));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; })) << "no body part went out";
    }
    ipc.gate = false;
    auto closing = std::async(std::launch::async, [&] { kit.Closed(1, OutgoingTo(kCurlPid)); });
    // The close reaches the report and waits for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (assembly->AsideReportsAwaited() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(assembly->AsideReportsAwaited(), 1u) << "the close never waited for the pending report";
    auto other = std::async(std::launch::async, [&] { return engine->SessionCount(); });
    const bool otherWentOn = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    release();
    closing.get();
    other.get();
    EXPECT_TRUE(otherWentOn) << "the engine waited for another connection's report";
    std::string body;
    for (const auto& part : MessagesOf<RequestDataMessage>()) body += part.Data;
    EXPECT_EQ(body, std::string(kSize, 'u'));
}

// The desktop program goes away while a response is on its way and comes
// back: the keep-alive connection's later exchanges are each their own.
TEST_F(RoadTest, GateClosedAtAResponseLeavesTheConnectionsLaterExchangesTheirOwn) {
    struct Case {
        const char* name;
        bool partWhileOpen;  // the response's head came before the gate closed
    } cases[] = {{"closed before the head", false}, {"closed after the head", true}};
    kit::EndpointId id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ipc.sent.clear();
        Open(++id);
        Request(id, "GET /a HTTP/1.1\r\n", kHost);
        auto head = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, kOk, "Content-Length: 1\r\n\r\n", {});
        if (c.partWhileOpen) {
            EXPECT_EQ(kit.DeliverPart(id, *head), kit::PartVerdict::FlowAndDeliver);
        }
        ipc.gate = false;
        if (c.partWhileOpen) {
            auto whole = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, kOk, "Content-Length: 1\r\n\r\n", "a");
            kit.DeliverComplete(id, *whole);
        } else {
            EXPECT_EQ(kit.DeliverPart(id, *head), kit::PartVerdict::Pass);
        }
        ipc.gate = true;
        Request(id, "GET /b HTTP/1.1\r\n", kHost);
        Response(id, kOk, "Content-Length: 1\r\n\r\n", "b");
        Request(id, "GET /c HTTP/1.1\r\n", kHost);
        Response(id, kOk, "Content-Length: 1\r\n\r\n", "c");

        auto requests = MessagesOf<NewRequestMessage>();
        ASSERT_EQ(requests.size(), 3u);
        auto responses = MessagesOf<ResponseMessage>();
        ASSERT_EQ(responses.size(), 2u);
        EXPECT_EQ(responses[0].Key.Id, requests[1].Key.Id);
        EXPECT_EQ(responses[1].Key.Id, requests[2].Key.Id);
        using Parts = std::vector<std::pair<uint32_t, std::string>>;
        EXPECT_EQ(ResponseParts(), (Parts{{requests[1].Key.Id, "b"}, {requests[2].Key.Id, "c"}}));
    }
}

TEST_F(RoadTest, DumpGetsBothHalvesWithTheReportedBodies) {
    TempDir dumpDir;
    struct Call {
        uint32_t id;
        bool requestHalf;
        std::string body;
        std::string status;
    };
    std::vector<Call> calls;
    Build([&](const DumpSettings& dump, uint32_t id, bool requestHalf, const HttpRequestState&,
              const HttpResponseState& response, std::string_view body, const TransactionTimings&) {
        EXPECT_EQ(dump.folder, dumpDir.path());
        calls.push_back({id, requestHalf, std::string(body), response.StatusCode});
    });
    Open(1);
    Request(1, kGet, kHost);
    Response(1, kOk, "Content-Length: 0\r\n\r\n");
    EXPECT_TRUE(calls.empty());  // the dump is off

    engine->RunEngineCommand(EngineCommand{1, 1, 0, dumpDir.path(), ""});
    Request(1, "POST /form HTTP/1.1\r\n", "Host: example.com\r\nContent-Length: 3\r\n\r\n", "a=1");
    Response(1, kOk, "Content-Length: 2\r\n\r\n", "ok");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].requestHalf);
    EXPECT_EQ(calls[0].body, "a=1");
    EXPECT_FALSE(calls[1].requestHalf);
    EXPECT_EQ(calls[1].body, "ok");
    EXPECT_EQ(calls[1].status, "200");
    EXPECT_EQ(calls[1].id, calls[0].id);
}

}  // namespace
}  // namespace corvane::test

namespace corvane::test {
namespace {

class SseRoadTest : public RoadTest {
public:
    std::unique_ptr<kit::KitObject> events;
    kit::PartVerdict Part(kit::EndpointId id, std::string_view headers, std::string_view body) {
        events = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, "HTTP/1.1 200 OK\r\n", headers, body);
        return kit.DeliverPart(id, *events);
    }
};

constexpr char kEventStream[] = "Content-Type: text/event-stream; charset=utf-8\r\n\r\n";

TEST_F(SseRoadTest, EventsGoOutAsTheyArriveAndTheStreamEndsWithTheResponse) {
    Open(1);
    Request(1, "GET /events HTTP/1.1\r\n", "Host: example.com\r\n\r\n");
    EXPECT_EQ(Part(1, kEventStream, "data: one\n\n"), kit::PartVerdict::ForwardAndReportNext);
    auto head = MessagesOf<ResponseMessage>();
    ASSERT_EQ(head.size(), 1u);
    EXPECT_EQ(head[0].IsSse, 1u);
    EXPECT_EQ(head[0].StatusCode, "200");
    ASSERT_EQ(MessagesOf<SseEventMessage>().size(), 1u);
    EXPECT_EQ(MessagesOf<SseEventMessage>()[0].Data, "one");

    EXPECT_EQ(Part(1, kEventStream, "data: one\n\nid: 7\nevent: tick\ndata: two\n\n"),
              kit::PartVerdict::ForwardAndReportNext);
    auto complete = kit::FakeKit::HttpObject(kit::kObjectHttpResponse, "HTTP/1.1 200 OK\r\n", kEventStream,
                                             "data: one\n\nid: 7\nevent: tick\ndata: two\n\ndata: three\n\n");
    kit.DeliverComplete(1, *complete);

    auto sse = MessagesOf<SseEventMessage>();
    ASSERT_EQ(sse.size(), 3u);
    EXPECT_EQ(sse[1].EventId, "7");
    EXPECT_EQ(sse[1].EventType, "tick");
    EXPECT_EQ(sse[2].Number, 3u);
    EXPECT_EQ(sse[2].Key.Id, 2u);
    auto final = MessagesOf<SseFinalStateMessage>();
    ASSERT_EQ(final.size(), 1u);
    EXPECT_EQ(final[0].ContentSizeRaw, complete->stream(2)->size());
    auto summary = MessagesOf<SseSummaryMessage>();
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].SseTotalEvents, 3u);
    EXPECT_EQ(summary[0].SseCompletionReason, 1u);
    EXPECT_EQ(summary[0].SseEndedCleanly, 1u);
    EXPECT_TRUE(MessagesOf<ResponseDataMessage>().empty());
    EXPECT_TRUE(NoticesOf(kNoticeIncomplete).empty());

    // The connection goes on with an ordinary exchange.
    Request(1, "GET /plain HTTP/1.1\r\n", "Host: example.com\r\n\r\n");
    Response(1, "HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n\r\n", "ok");
    EXPECT_EQ(MessagesOf<ResponseDataMessage>().at(0).Key.Id, 3u);
    EXPECT_EQ(MessagesOf<ResponseMessage>().back().IsSse, 0u);
}

TEST_F(SseRoadTest, AClosedConnectionEndsTheStream) {
    Open(1);
    Request(1, "GET /events HTTP/1.1\r\n", "Host: example.com\r\n\r\n");
    Part(1, kEventStream, "data: one\n\ndata: cut");
    kit.Closed(1, OutgoingTo(kCurlPid));
    auto summary = MessagesOf<SseSummaryMessage>();
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].SseCompletionReason, 2u);
    EXPECT_EQ(summary[0].SseTotalEvents, 1u);
    EXPECT_EQ(MessagesOf<SseFinalStateMessage>().size(), 1u);
}

TEST_F(SseRoadTest, LayeredCodingIsAnOrdinaryResponse) {
    Open(1);
    Request(1, "GET /events HTTP/1.1\r\n", "Host: example.com\r\n\r\n");
    EXPECT_EQ(Part(1, "Content-Type: text/event-stream\r\nContent-Encoding: br\r\n\r\n", ""),
              kit::PartVerdict::FlowAndDeliver);
    EXPECT_TRUE(Messages().size() == 1u);  // only the request head so far
}

}  // namespace
}  // namespace corvane::test
