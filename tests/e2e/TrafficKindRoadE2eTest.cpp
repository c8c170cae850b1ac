// What kind of traffic a row is, on real traffic: the real service, the
// desktop side's intake and store in this process, curl through the explicit
// proxy to a loopback origin and a gRPC server. REST requests whose paths look
// like /service/method stay JSON, HTML or text; gRPC (over h2 and gRPC-Web over
// HTTP/1.1) is gRPC.

#include "DesktopSideRoad.h"
#include "ui/model/ContentClassification.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

std::string GrpcFrame(const std::string& payload) {
    std::string f(5, '\0');
    for (int i = 0; i < 4; ++i) f[1 + i] = static_cast<char>(payload.size() >> (8 * (3 - i)));
    return f + payload;
}

class TrafficKindRoad : public DesktopSideRoad {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!ProgramExists("curl")) GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
        if (RunProgram({kPython, "-c", "import grpc"}).code != 0)
            GTEST_SKIP() << "python3-grpcio is not installed (scripts/setup installs it)";
        ASSERT_TRUE(StartService());
        ASSERT_TRUE(StartDesktopSide());
    }

    // The complete record of the first URL ending in `tail`, once the store has it.
    const TransactionRecord* Captured(const std::string& tail) {
        const TransactionRecord* found = nullptr;
        Pump(
            [&] {
                for (const auto& r : harness_->store().Records())
                    if (r->Url.size() >= tail.size() && r->Url.compare(r->Url.size() - tail.size(), tail.size(), tail) == 0 &&
                        !r->Response.HeaderText.empty())
                        found = r.get();
                return found != nullptr;
            },
            20s);
        return found;
    }
};

TEST_F(TrafficKindRoad, RestPathsShapedLikeServiceAndMethodAreNotGrpc) {
    Child origin = Keep(Spawn({kPython, CORVANE_ORIGIN_SERVER}));
    unsigned httpPort = 0;
    ASSERT_EQ(std::sscanf(ReadLine(origin.out, 30s).c_str(), "ports %u", &httpPort), 1);
    Peer grpc = StartPeer({kPython, CORVANE_STREAMING_PEERS, "grpc-serve", "h2c"});
    ASSERT_NE(grpc.port, 0) << "the gRPC server never listened";
    const std::string http = "http://127.0.0.1:" + std::to_string(httpPort);
    const std::string grpcUrl = "http://127.0.0.1:" + std::to_string(grpc.port) + "/corvane.test.Echo/Chat";
    auto curl = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = {"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl(), "--max-time", "60"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv).code;
    };
    EXPECT_EQ(curl({"--http1.1", http + "/api/users"}), 0);
    EXPECT_EQ(curl({"--http1.1", http + "/api/items?page=2&sort=name"}), 0);
    EXPECT_EQ(curl({"--http1.1", http + "/api/missing"}), 0);
    EXPECT_EQ(curl({"--http1.1", http + "/api/fail"}), 0);
    test::WriteFile(dir / "grpc.bin", GrpcFrame("one") + GrpcFrame("two"));
    EXPECT_EQ(curl({"--http2-prior-knowledge", "--proxytunnel", "-H", "content-type: application/grpc", "-H",
                    "te: trailers", "--data-binary", "@" + (dir / "grpc.bin"), grpcUrl}),
              0);
    EXPECT_EQ(curl({"--http1.1", "-H", "content-type: application/grpc-web+proto", "--data-binary",
                    "@" + (dir / "grpc.bin"), http + "/corvane.test.Web/Call"}),
              0);

    struct Case {
        const char* tail;
        const char* status;
        BodyKind kind;
        const char* rpc;
    } cases[] = {
        {"/api/users", "200", BodyKind::Json, ""},
        {"/api/items?page=2&sort=name", "200", BodyKind::Json, ""},
        {"/api/missing", "404", BodyKind::Html, ""},
        {"/api/fail", "500", BodyKind::Text, ""},
        {"/corvane.test.Echo/Chat", "200", BodyKind::Grpc, "corvane.test.Echo/Chat"},
        {"/corvane.test.Web/Call", "200", BodyKind::Grpc, "corvane.test.Web/Call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const TransactionRecord* r = Captured(c.tail);
        ASSERT_NE(r, nullptr) << "not captured";
        EXPECT_EQ(r->StatusCode, c.status);
        EXPECT_EQ(ClassifyBodyKind(r), c.kind) << BodyKindKey(ClassifyBodyKind(r));
        EXPECT_EQ(IsGrpcTransaction(r), c.kind == BodyKind::Grpc);
        EXPECT_EQ(GetGrpcRpcName(r), c.rpc);
    }
}

}  // namespace
}  // namespace corvane::e2e
