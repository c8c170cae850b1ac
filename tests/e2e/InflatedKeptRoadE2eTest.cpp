// Inflated bytes handed to the desktop side, on real traffic: the real
// service, the desktop side's intake and store in the test process, and
// Python peers. Ordinary compressed bodies and messages (JSON that inflates
// about sixfold) stay decoded however many come over one connection, over
// new connections or over one WebSocket, while a body or message that
// inflates a thousandfold is kept as received and marked not decoded.

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DesktopSideRoad.h"
#include "support/MessageBody.h"
#include "ui/model/HttpText.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr uint64_t kMiB = uint64_t{1} << 20;

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool StartsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

class InflatedKeptRoad : public DesktopSideRoad {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(StartService());
        ASSERT_TRUE(StartDesktopSide());
    }

    // The records whose URL ends with `tail`, once `ready` holds for them.
    std::vector<const TransactionRecord*> Captured(const std::string& tail, size_t count,
                                                   const std::function<bool(const TransactionRecord&)>& ready) {
        std::vector<const TransactionRecord*> found;
        Pump(
            [&] {
                found.clear();
                for (const auto& r : harness_->store().Records())
                    if (EndsWith(r->Url, tail) && ready(*r)) found.push_back(r.get());
                return found.size() >= count;
            },
            60s);
        return found;
    }

    // Runs argv to its end with the desktop side's loop going meanwhile, as
    // the desktop program's runs: a side that stopped reading would make the
    // service give up its notices.
    ProgramResult RunPumping(const std::vector<std::string>& argv) {
        return RunProgramWaiting(argv, [this](pid_t pid) {
            int status = 0;
            if (Pump([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 120s))
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return WaitChild(pid, 0ms);
        });
    }
    // The first line of a child that holds its connection, with the loop going.
    std::string ReadLinePumping(const Child& c) {
        std::string line;
        Pump(
            [&] {
                pollfd p{c.out, POLLIN, 0};
                char ch;
                while (::poll(&p, 1, 0) == 1 && ::read(c.out, &ch, 1) == 1) {
                    if (ch == '\n') return true;
                    line += ch;
                }
                return false;
            },
            120s);
        return line;
    }

    // What the store holds for `tail`, for a failure's message.
    std::string Seen(const std::string& tail) {
        std::string out;
        for (const auto& r : harness_->store().Records())
            if (EndsWith(r->Url, tail))
                out += r->Url + " raw " + std::to_string(r->Response.ContentSizeRaw) + " unzip " +
                       std::to_string(r->Response.ContentSizeUnzip) + " body " +
                       std::to_string(test::HttpBody(r->Response).size()) + " not decoded " +
                       std::to_string(r->ResponseDecodingFailed) + "\n";
        return out;
    }
};

// A hot-reload channel: thousands of ordinary JSON messages each way, far
// past what any bound over a connection's life would let through, are all
// decoded; a message that inflates a thousandfold among them is kept as
// received, and the one after it is decoded again.
TEST_F(InflatedKeptRoad, AHotReloadWebSocketStaysDecodedWhileABombMessageIsKeptAsReceived) {
    if (RunProgram({kPython, "-c", "import websockets"}).code != 0)
        GTEST_SKIP() << "python3-websockets is not installed (scripts/setup installs it)";
    Peer server = StartPeer({kPython, CORVANE_STREAMING_PEERS, "ws-serve", "deflate"});
    ASSERT_NE(server.port, 0) << "the WebSocket server never listened";
    constexpr int kOrdinary = 3000;
    constexpr size_t kSize = 30000;
    // Then the bomb and one more ordinary message; each comes back.
    constexpr int kMessages = kOrdinary + 2;
    ProgramResult day = RunPumping({kPython, CORVANE_STREAMING_PEERS, "ws-day", std::to_string(proxyPort),
                                    std::to_string(server.port), std::to_string(kOrdinary), std::to_string(kSize)});
    ASSERT_EQ(day.code, 0) << day.out;
    EXPECT_EQ(day.out, "[" + std::to_string(kMessages) + "]\n");

    auto dataFrames = [](const TransactionRecord& r) {
        std::vector<const ContentBlock*> blocks;
        for (const TransactionMessage* side : {&r.Request, &r.Response})
            for (const ContentBlock& b : side->Blocks)
                if (b.IsWebSocket && (b.OpCode == 1 || b.OpCode == 2)) blocks.push_back(&b);
        return blocks;
    };
    auto found = Captured("/day", 1, [&](const TransactionRecord& r) { return dataFrames(r).size() == 2 * kMessages; });
    ASSERT_EQ(found.size(), 1u) << "the connection captured with every message";
    int decoded = 0, bombs = 0;
    for (const ContentBlock* b : dataFrames(*found[0])) {
        const std::string_view payload = b->View();
        if (b->PayloadDecoded) {
            // Ordinary messages, whole: the JSON the peer sent, at its size.
            ++decoded;
            EXPECT_EQ(payload.size(), kSize);
            EXPECT_TRUE(StartsWith(payload, "{\"seq\":")) << payload.substr(0, 40);
        } else {
            // The bomb, as it came: compressed, a thousandth of its megabyte.
            ++bombs;
            EXPECT_TRUE(b->Compress);
            EXPECT_GT(payload.size(), 0u);
            EXPECT_LT(payload.size(), kMiB / 100);
        }
    }
    EXPECT_EQ(decoded, 2 * (kOrdinary + 1)) << "every ordinary message each way decoded";
    EXPECT_EQ(bombs, 2) << "the bomb each way kept as received";
    // The last message, after the bomb, is decoded again.
    const auto frames = dataFrames(*found[0]);
    EXPECT_TRUE(frames.back()->PayloadDecoded);
}

// A bundle reloaded all day: two hundred reloads of an ordinary gzip body,
// over one kept-alive connection and over a new connection each, are all
// decoded, the store cleared between batches as a user clears; bodies that
// inflate a thousandfold are kept as received, still gzip, with their mark.
TEST_F(InflatedKeptRoad, OrdinaryBodiesStayDecodedOnEveryReloadWhileBombsAreKeptAsReceived) {
    Peer server = StartPeer({kPython, CORVANE_STREAMING_PEERS, "gzip-serve"});
    ASSERT_NE(server.port, 0) << "the gzip server never listened";
    struct Road {
        const char* name;
        std::string path;
        size_t size;
        int reloads, batch;  // a batch is one run of the client, the store cleared after it
        bool fresh;          // each reload on a connection of its own
        bool decoded;
    } roads[] = {
        {"new connections", "/text/" + std::to_string(3 * kMiB / 2), 3 * kMiB / 2, 200, 50, true, true},
        {"one kept-alive connection", "/text/" + std::to_string(kMiB / 2), kMiB / 2, 200, 200, false, true},
        {"bombs", "/gzip/" + std::to_string(2 * kMiB), 2 * kMiB, 4, 4, false, false},
    };
    // The whole body is in, and one kept as received has its mark: the
    // service sends the mark after the body, and none for a decoded one.
    auto answered = [](const TransactionRecord& r) {
        const TransactionMessage& m = r.Response;
        return !m.HeaderText.empty() && m.ContentSizeUnzip > 0 &&
               test::HttpBody(m).size() == static_cast<size_t>(m.ContentSizeUnzip) &&
               (m.ContentSizeUnzip > m.ContentSizeRaw || r.ResponseDecodingFailed != 0);
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        std::string first;  // the first decoded body: every reload is the same
        for (int done = 0; done < road.reloads; done += road.batch) {
            std::vector<std::string> argv = {kPython, CORVANE_STREAMING_PEERS, "get-many", std::to_string(proxyPort),
                                             std::to_string(server.port)};
            const std::string tag = "?" + std::to_string(road.size) + "-" + std::to_string(done) + "-";
            for (int i = 0; i < road.batch; ++i) argv.push_back(road.path + tag + std::to_string(i));
            if (road.fresh) argv.push_back("fresh");
            ProgramResult run = RunPumping(argv);
            ASSERT_EQ(run.code, 0) << run.out;
            const auto found = Captured(road.path + tag + std::to_string(road.batch - 1), 1, answered);
            ASSERT_EQ(found.size(), 1u) << "not captured whole, or kept as received with no mark: "
                                        << Seen(road.path + tag + std::to_string(road.batch - 1));
            int batchDecoded = 0, batchKept = 0;
            for (int i = 0; i < road.batch; ++i) {
                const std::string tail = road.path + tag + std::to_string(i);
                auto one = Captured(tail, 1, answered);
                ASSERT_EQ(one.size(), 1u) << "reload " << done + i << ": " << Seen(tail);
                const TransactionRecord& r = *one[0];
                const std::string body = test::HttpBody(r.Response);
                if (r.ResponseDecodingFailed == 0) {
                    ++batchDecoded;
                    EXPECT_EQ(body.size(), road.size) << "reload " << done + i;
                    if (first.empty()) first = body;
                    EXPECT_TRUE(body == first) << "reload " << done + i << " decoded otherwise";
                } else {
                    ++batchKept;
                    EXPECT_EQ(body.substr(0, 2), "\x1f\x8b") << "kept as received: still gzip";
                    EXPECT_LT(body.size(), road.size / 4) << "kept as received: still compressed";
                    EXPECT_NE(GetBodyCaptureNote(r, true).find("not decoded"), std::string::npos);
                }
            }
            EXPECT_EQ(batchDecoded, road.decoded ? road.batch : 0) << "reloads from " << done;
            EXPECT_EQ(batchKept, road.decoded ? 0 : road.batch) << "reloads from " << done;
            harness_->mutableStore().Clear();
        }
    }
}

}  // namespace
}  // namespace corvane::e2e
