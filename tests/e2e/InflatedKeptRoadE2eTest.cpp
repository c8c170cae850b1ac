// Inflated bytes handed to the desktop side, on real traffic: the real
// service with its bounds lowered to a few megabytes, the desktop side's
// intake and store in the test process, and Python peers sending compressed
// WebSocket messages and gzip bodies that each inflate a thousandfold. Past a
// connection's (or a server's) bound what comes is kept as received and
// marked not decoded, while another connection is decoded as ever.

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
// The service's bounds in these tests.
constexpr uint64_t kPerConnection = 4 * kMiB;
constexpr uint64_t kPerServer = 9 * kMiB;

// The peers' messages and bodies: letters with a period of 26.
std::string PatternText(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + 3) % 26);
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What one WebSocket connection's data frames came as.
struct FrameTally {
    int decoded = 0, asReceived = 0;
    uint64_t decodedBytes = 0;
    bool decodedWhole = true;        // every decoded frame holds the message
    bool receivedCompressed = true;  // every frame kept as received is still compressed and small
};

FrameTally TallyFrames(const TransactionRecord& r, const std::string& message) {
    FrameTally t;
    for (const TransactionMessage* side : {&r.Request, &r.Response}) {
        for (const ContentBlock& b : side->Blocks) {
            if (!b.IsWebSocket || (b.OpCode != 1 && b.OpCode != 2)) continue;
            if (b.PayloadDecoded) {
                ++t.decoded;
                t.decodedBytes += static_cast<uint64_t>(b.Length);
                t.decodedWhole = t.decodedWhole && b.View() == message;
            } else {
                ++t.asReceived;
                t.receivedCompressed =
                    t.receivedCompressed && b.Compress && b.Length > 0 && static_cast<size_t>(b.Length) < message.size() / 100;
            }
        }
    }
    return t;
}

class InflatedKeptRoad : public DesktopSideRoad {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        bounds_.push_back(std::make_unique<test::ScopedEnv>("CORVANE_INFLATED_KEPT_PER_CONNECTION",
                                                            std::to_string(kPerConnection)));
        bounds_.push_back(
            std::make_unique<test::ScopedEnv>("CORVANE_INFLATED_KEPT_PER_SERVER", std::to_string(kPerServer)));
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

    std::vector<std::unique_ptr<test::ScopedEnv>> bounds_;
};

TEST_F(InflatedKeptRoad, WebSocketMessagesPastTheConnectionsBoundAreKeptAsReceived) {
    if (RunProgram({kPython, "-c", "import websockets"}).code != 0)
        GTEST_SKIP() << "python3-websockets is not installed (scripts/setup installs it)";
    Peer server = StartPeer({kPython, CORVANE_STREAMING_PEERS, "ws-serve", "deflate"});
    ASSERT_NE(server.port, 0) << "the WebSocket server never listened";
    // Six messages of 1 MiB each way: four fit the connection's bound.
    constexpr int kHeavyCount = 6, kLightCount = 2;
    const size_t size = kMiB;
    Child heavy = Keep(Spawn({kPython, CORVANE_STREAMING_PEERS, "ws-repeat", std::to_string(proxyPort),
                              std::to_string(server.port), std::to_string(kHeavyCount), std::to_string(size), "hold"}));
    ASSERT_EQ(ReadLinePumping(heavy), "[" + std::to_string(kHeavyCount) + "]") << "every message came back";
    // While the first is open, spent: a second connection of its own.
    ProgramResult light = RunPumping({kPython, CORVANE_STREAMING_PEERS, "ws-repeat", std::to_string(proxyPort),
                                      std::to_string(server.port), std::to_string(kLightCount), std::to_string(size)});
    EXPECT_EQ(light.code, 0);
    EXPECT_EQ(light.out, "[" + std::to_string(kLightCount) + "]\n");
    ::close(heavy.in);
    EXPECT_EQ(WaitChild(heavy.pid, 60s), 0);

    const std::string message = PatternText(size);
    auto frames = [](const TransactionRecord& r) {
        int n = 0;
        for (const TransactionMessage* side : {&r.Request, &r.Response})
            for (const ContentBlock& b : side->Blocks) n += b.IsWebSocket && (b.OpCode == 1 || b.OpCode == 2);
        return n;
    };
    auto all = Captured("/repeat", 2, [&](const TransactionRecord& r) {
        return frames(r) == 2 * kHeavyCount || frames(r) == 2 * kLightCount;
    });
    ASSERT_EQ(all.size(), 2u) << "both connections captured with every message";
    std::sort(all.begin(), all.end(), [&](auto* a, auto* b) { return frames(*a) > frames(*b); });

    const FrameTally heavyFrames = TallyFrames(*all[0], message);
    EXPECT_LE(heavyFrames.decodedBytes, kPerConnection);
    EXPECT_EQ(heavyFrames.decoded, static_cast<int>(kPerConnection / size));
    EXPECT_EQ(heavyFrames.asReceived, 2 * kHeavyCount - heavyFrames.decoded);
    EXPECT_TRUE(heavyFrames.decodedWhole);
    EXPECT_TRUE(heavyFrames.receivedCompressed);

    const FrameTally lightFrames = TallyFrames(*all[1], message);
    EXPECT_EQ(lightFrames.decoded, 2 * kLightCount) << "the other connection is decoded as ever";
    EXPECT_EQ(lightFrames.asReceived, 0);
    EXPECT_TRUE(lightFrames.decodedWhole);
}

// Gzip bodies: the first two of one connection fit its bound, the rest are
// kept as received and marked not decoded; a connection open beside it is
// decoded. Then connections one after another to the server stop being
// decoded at the server's bound, though each is under its own, and another
// server is decoded.
TEST_F(InflatedKeptRoad, GzipBodiesPastTheConnectionsAndTheServersBoundAreKeptAsReceived) {
    Peer server = StartPeer({kPython, CORVANE_STREAMING_PEERS, "gzip-serve"});
    ASSERT_NE(server.port, 0) << "the gzip server never listened";
    Peer other = StartPeer({kPython, CORVANE_STREAMING_PEERS, "gzip-serve"});
    ASSERT_NE(other.port, 0) << "the second gzip server never listened";
    const size_t size = 2 * kMiB;
    const std::string path = "/gzip/" + std::to_string(size);
    auto getMany = [&](uint16_t port, const std::string& tag, int count, bool hold) {
        std::vector<std::string> argv = {kPython, CORVANE_STREAMING_PEERS, "get-many", std::to_string(proxyPort),
                                         std::to_string(port)};
        for (int i = 0; i < count; ++i) argv.push_back(path + "?" + tag + std::to_string(i));
        if (hold) argv.push_back("hold");
        return argv;
    };
    // What the server has handed over: heavy's first two (4 MiB), beside's
    // one (6 MiB), then one connection at a time: one more fits its 9 MiB.
    Child heavy = Keep(Spawn(getMany(server.port, "heavy", 4, true)));
    const std::string heavySizes = ReadLinePumping(heavy);
    ASSERT_EQ(std::count(heavySizes.begin(), heavySizes.end(), ','), 3) << heavySizes;
    ProgramResult beside = RunPumping(getMany(server.port, "beside", 1, false));
    EXPECT_EQ(beside.code, 0);
    ::close(heavy.in);
    EXPECT_EQ(WaitChild(heavy.pid, 60s), 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(RunPumping(getMany(server.port, "after" + std::to_string(i), 1, false)).code, 0);
    EXPECT_EQ(RunPumping(getMany(other.port, "other", 1, false)).code, 0);

    const std::string text = PatternText(size);
    // The whole body is in, and one kept as received has its mark: the
    // service sends the mark after the body, and none for a decoded one.
    auto answered = [](const TransactionRecord& r) {
        const TransactionMessage& m = r.Response;
        return !m.HeaderText.empty() && m.ContentSizeUnzip > 0 && test::HttpBody(m).size() == static_cast<size_t>(m.ContentSizeUnzip) &&
               (m.ContentSizeUnzip > m.ContentSizeRaw || r.ResponseDecodingFailed != 0);
    };
    struct Case {
        std::string tail;
        bool decoded;
    } cases[] = {
        {"?heavy0", true}, {"?heavy1", true}, {"?heavy2", false}, {"?heavy3", false},
        {"?beside0", true}, {"?after00", true}, {"?after10", false}, {"?other0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        auto found = Captured(c.tail, 1, answered);
        ASSERT_EQ(found.size(), 1u) << "not captured whole, or kept as received with no mark: " << Seen(c.tail);
        const TransactionRecord& r = *found[0];
        EXPECT_EQ(r.ResponseDecodingFailed != 0, !c.decoded);
        const std::string body = test::HttpBody(r.Response);
        if (c.decoded) {
            EXPECT_TRUE(body == text) << "decoded: " << body.size() << " bytes";
        } else {
            EXPECT_EQ(body.substr(0, 2), "\x1f\x8b") << "kept as received: still gzip";
            EXPECT_LT(body.size(), size / 100);
            EXPECT_NE(GetBodyCaptureNote(r, true).find("not decoded"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace corvane::e2e
