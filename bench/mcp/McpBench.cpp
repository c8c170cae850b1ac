// mcp_bench: a session of 100,000 small transactions served by the headless
// host (the capture harness with --load and --mcp, its queue loop woken by
// each post as the desktop program's is) and every tool called through the
// real CorvaneMcp bridge and socket from one client. Prints p50 and p99 per
// tool beside the ping round trip of the same run (each call of a record
// tool paired with a ping sent right before or after it, so that a busy
// machine slows both), and the host's resident memory before and after 1,000
// list_endpoints calls, as one line with the machine's load over the run.

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "bench/support/Paired.h"
#include "bench/support/Percentile.h"
#include "bench/support/Smoke.h"
#include "platform/registry/Registry.h"
#include "support/ServiceRunFolders.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpTools.h"
#include "ui/mcp/McpUiService.h"
#include "ui/model/SessionFile.h"

namespace corvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

const int kTransactions = SmokeOr(100000, 1000);
constexpr int kHosts = 50;
constexpr double kPingAimMs = 0.5;
constexpr double kRecordAimMs = 5;
constexpr double kSessionAimMs = 1000;
constexpr double kRssAimPercent = 5;

std::unique_ptr<HttpTransaction> MakeSmall(uint32_t i) {
    auto t = std::make_unique<HttpTransaction>();
    const std::string n = std::to_string(i);
    const std::string host = "api" + std::to_string(i % kHosts) + ".example.test";
    const bool post = i % 10 == 0;
    const bool missing = i % 20 == 7;
    const std::string body = R"({"id":)" + n + R"(,"name":"item )" + n +
                             R"(","tags":["alpha","beta","gamma"],"price":12.5,"stock":true,"note":"small body"})";
    t->Id = 2 * i + 2;
    t->ClientId = i + 1;
    t->ConnectionId = i / 4 + 1;
    t->ProtocolVersion = 11;
    t->ProcessId = 1234;
    t->User = "alice";
    t->App = "curl";
    t->IpAddr = "127.0.0.1:8080";
    t->Url = "https://" + host + "/api/items/" + n + "?page=1";
    t->StatusCode = missing ? "404" : "200";
    t->Timings = {1000 + i, 1001 + i, 1002 + i, 1003 + i, 1004 + i, 1010 + i, 0, 0};
    const std::string method = post ? "POST" : "GET";
    t->Request.HeaderText = method + " /api/items/" + n + "?page=1 HTTP/1.1\r\nHost: " + host +
                            "\r\nAccept: application/json\r\nUser-Agent: bench/1\r\n";
    if (post) {
        const std::string sent = R"({"order":)" + n + "}";
        t->Request.HeaderText += "Content-Type: application/json\r\nContent-Length: " + std::to_string(sent.size()) + "\r\n";
        t->Request.ContentSizeRaw = t->Request.ContentSizeUnzip = static_cast<int>(sent.size());
        t->Request.AddBlockCopy(0, sent.data(), static_cast<int>(sent.size()), 1002 + i);
    }
    t->Request.HeaderText += "\r\n";
    t->Response.HeaderText = std::string("HTTP/1.1 ") + (missing ? "404 Not Found" : "200 OK") +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n";
    t->Response.ContentSizeRaw = t->Response.ContentSizeUnzip = static_cast<int>(body.size());
    t->Response.AddBlockCopy(0, body.data(), static_cast<int>(body.size()), 1005 + i);
    return t;
}

// One JSON-RPC line at a time over the bridge's standard input and output.
class LineClient {
public:
    explicit LineClient(Child bridge) : bridge_(bridge) {}
    // Sends `line`, returns the reply line (empty when the bridge ended).
    std::string Exchange(const std::string& line) {
        std::string out = line + "\n";
        for (size_t done = 0; done < out.size();) {
            ssize_t n = ::write(bridge_.stdinFd, out.data() + done, out.size() - done);
            if (n <= 0) return {};
            done += static_cast<size_t>(n);
        }
        for (;;) {
            size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string reply = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return reply;
            }
            char chunk[65536];
            ssize_t n = ::read(bridge_.stdoutFd, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    void Notify(const std::string& line) { (void)!::write(bridge_.stdinFd, (line + "\n").data(), line.size() + 1); }

private:
    Child bridge_;
    std::string buffer_;
};

long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

struct ToolRun {
    const char* name;
    std::string arguments;
    int calls;
    double aimMs;
    std::vector<double> ms;
    std::vector<double> pingMs;  // the ping paired with each call, for the record tools
    bool ok = true;
};

int Main() {
    test::TempDir dir;
    test::ServiceRunFolders folders(dir, false);
    if (!Registry::ForHive(Hive::CurrentUser).Set(kMcpSettingsKey, kMcpEnabledValue, RegistryValue::Dword(1)).ok()) {
        std::fprintf(stderr, "mcp_bench: the MCP setting could not be stored\n");
        return 1;
    }
    const std::string session = dir / "session.xml";
    {
        TransactionList list;
        for (uint32_t i = 0; i < static_cast<uint32_t>(kTransactions); ++i) list.push_back(MakeSmall(i));
        std::string error;
        if (!SaveSessionFile(list, session, &error)) {
            std::fprintf(stderr, "mcp_bench: session file: %s\n", error.c_str());
            return 1;
        }
    }
    const auto loadStart = Clock::now();
    Child host = Spawn({CORVANE_CAPTURE_HARNESS, "--no-session", "--load", session, "--mcp"}, {}, false);
    std::string ready;
    char ch;
    while (::read(host.stdoutFd, &ch, 1) == 1 && ch != '\n') ready += ch;
    const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - loadStart).count();
    if (ready != "ready") {
        std::fprintf(stderr, "mcp_bench: the host did not start\n");
        return 1;
    }
    Child bridge = Spawn({CORVANE_MCP_BRIDGE}, {}, false);
    LineClient client(bridge);
    auto call = [](int id, const std::string& tool, const std::string& arguments) {
        return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
               R"(,"method":"tools/call","params":{"name":")" + tool + R"(","arguments":)" + arguments + "}}";
    };
    bool ok = client.Exchange(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})")
                  .find("\"result\"") != std::string::npos;
    client.Notify(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

    const uint32_t someId = 2 * (kTransactions / 2) + 2;
    std::vector<ToolRun> runs = {
        {"ping", "", SmokeOr(2000, 20), kPingAimMs, {}, {}},
        {"get_capture_status", "{}", SmokeOr(500, 10), kRecordAimMs, {}, {}},
        {"get_transaction", R"({"id":)" + std::to_string(someId) + "}", SmokeOr(500, 10), kRecordAimMs, {}, {}},
        {"export_as_curl", R"({"id":)" + std::to_string(someId) + "}", SmokeOr(500, 10), kRecordAimMs, {}, {}},
        {"diagnose_capture", "{}", SmokeOr(500, 10), kRecordAimMs, {}, {}},
        {"list_transactions", R"({"host":"api7.example.test"})", SmokeOr(30, 3), kSessionAimMs, {}, {}},
        {"list_endpoints", "{}", SmokeOr(30, 3), kSessionAimMs, {}, {}},
        {"get_session_stats", "{}", SmokeOr(30, 3), kSessionAimMs, {}, {}},
        {"search_transactions", R"({"query":"absent-from-every-body"})", SmokeOr(30, 3), kSessionAimMs, {}, {}},
    };
    int id = 2;
    long long searchScanned = 0;
    LoadMeter meter;
    // One timed exchange; -1 when the reply is not a result.
    const auto timed = [&](const char* name, const std::string& line, std::string& reply) {
        const auto start = Clock::now();
        reply = client.Exchange(line);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (reply.find("\"result\"") == std::string::npos || reply.find("\"isError\":true") != std::string::npos) {
            std::fprintf(stderr, "mcp_bench: %s: %s\n", name, reply.substr(0, 300).c_str());
            return -1.0;
        }
        return ms;
    };
    const auto ping = [&] { return R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) + R"(,"method":"ping"})"; };
    for (ToolRun& run : runs) {
        const bool paired = run.aimMs == kRecordAimMs;
        for (int i = 0; i < run.calls && ok; ++i) {
            const std::string line = run.arguments.empty() ? ping() : call(id++, run.name, run.arguments);
            std::string reply, pingReply;
            double ms = 0, pingMs = 0;
            if (!paired) {
                ms = timed(run.name, line, reply);
            } else if (i % 2 == 0) {
                ms = timed(run.name, line, reply);
                pingMs = timed("ping", ping(), pingReply);
            } else {
                pingMs = timed("ping", ping(), pingReply);
                ms = timed(run.name, line, reply);
            }
            run.ms.push_back(ms);
            if (paired) run.pingMs.push_back(pingMs);
            if (ms < 0 || pingMs < 0) run.ok = ok = false;
            if (run.name == std::string("search_transactions")) {
                auto parsed = ParseMcpJson(reply);
                if (parsed) searchScanned = parsed.value()["result"]["structuredContent"]["scannedBytes"].asInt64();
            }
        }
    }
    // What a long session of endpoint lists leaves behind in the host.
    // A query found nowhere scans up to the search's budget each call (a
    // smoke pass's session holds less than that: it scans it all).
    ok = ok && searchScanned >= (SmokeRun() ? 1 : static_cast<long long>(kMcpSearchBudgetBytes));
    const long rssBefore = RssKb(host.pid);
    for (int i = 0; i < SmokeOr(1000, 10) && ok; ++i)
        ok = client.Exchange(call(id++, "list_endpoints", "{}")).find("\"endpoints\"") != std::string::npos;
    const long rssAfter = RssKb(host.pid);
    const double rssGrowth = rssBefore > 0 ? 100.0 * static_cast<double>(rssAfter - rssBefore) / rssBefore : 0;

    ::close(bridge.stdinFd);
    ::waitpid(bridge.pid, nullptr, 0);
    ::kill(host.pid, SIGTERM);
    ::waitpid(host.pid, nullptr, 0);
    const MachineLoad load = meter.Stop();

    bool aimsMet = rssGrowth <= kRssAimPercent;
    std::string figures;
    char part[256];
    for (const ToolRun& run : runs) {
        const double p50 = Percentile(run.ms, 0.5), p99 = Percentile(run.ms, 0.99);
        const bool met = run.name == std::string("ping") ? p50 < run.aimMs : p99 < run.aimMs;
        aimsMet = aimsMet && met;
        std::snprintf(part, sizeof part, " %s_p50_ms=%.3f %s_p99_ms=%.3f %s_aim=%s", run.name, p50, run.name, p99,
                      run.name, Verdict(met, load));
        figures += part;
        if (!run.pingMs.empty()) {
            std::snprintf(part, sizeof part, " %s_per_ping=%.2f %s_ping_p99_ms=%.3f", run.name,
                          PairedRatio(run.ms, run.pingMs), run.name, Percentile(run.pingMs, 0.99));
            figures += part;
        }
    }
    std::printf("transactions=%d load_ms=%.0f search_scanned_bytes=%lld%s rss_before_kb=%ld rss_after_kb=%ld rss_growth_pct=%.2f "
                "rss_aim=%s ping_aim_p50_ms=%.1f record_aim_p99_ms=%.0f session_aim_p99_ms=%.0f results=%s%s aims=%s\n",
                kTransactions, loadMs, searchScanned, figures.c_str(), rssBefore, rssAfter, rssGrowth,
                rssGrowth <= kRssAimPercent ? "met" : "missed", kPingAimMs, kRecordAimMs, kSessionAimMs,
                ok ? "ok" : "WRONG", LoadFigures(load).c_str(), Verdict(aimsMet, load));
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace corvane::bench

int main() { return corvane::bench::Main(); }
