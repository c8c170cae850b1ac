// A dev server's hot-reload socket, read as a user and an assistant read it.
// The socket (permessage-deflate, context taken over) sends its 30 KB JSON
// module graph 9,000 times, three modules changed and one new word each time;
// from the second message on capture keeps each compressed as received (it
// inflates some 68 times its size on the wire). Then:
// - pane: every message chosen in the messages pane's model in a random
//   order; its raw text must be the message sent. The pane's decoded-payload
//   cache holds about 2,200 of them, so most are decoded again when chosen.
// - get_transaction: every message read through the MCP tool at its offset
//   in the side's body; the slice must be the message sent.
// - search: every message's own word through MCP search_traffic; the match
//   must fall inside that message, and get_transaction at it shows the word.
//   The searches are shared among threads (HOT_RELOAD_BENCH_THREADS, 4),
//   each on a record of its own.
// Printed: how many of each were readable or found (all must be), the time
// of each pass, the decoder's most held bytes (the pane's memory, bounded by
// its 64 MiB cache, 32 MiB of row texts and its window copies) and the
// program's peak resident memory before the search threads' records are
// made (the desktop side's, which holds the record and does the reading),
// and after. HOT_RELOAD_BENCH_MESSAGES sets the count.
//
// HOT_RELOAD_BENCH_LOADS=tofile reads such a socket of 47,000 messages
// (1.41 GB decoded) as an assistant asks for it whole: MCP get_transaction
// with "toFile", through the desktop program's MCP service and its body
// folder, the write on a thread of its own as a client's socket thread runs
// it. Printed: the program's resident memory before, its peak during the
// write and where it is after, and whether the file holds every message in
// turn; the aim is a peak under 128 MiB above the start. Then a 64 MiB
// JSON bundle sent gzip-coded and kept compressed as received, written the
// same way: the time the window's thread spends and what it holds for the
// write (the compressed bytes), and the peak over the write (the body is
// decoded as it is written, up to the bound a kept body is decoded to).
//
// HOT_RELOAD_BENCH_LOADS=list lists the session holding such a socket of
// 47,000 messages through MCP list_transactions, as a client's socket
// thread runs it: the time on the window's thread (window_s), the time of
// the work left to the socket thread (offthread_s: the side's messages
// inflated for its size, the reply), then the same listing again once the
// size learnt is back in the record (second_*), and whether the size listed
// is the side's decoded size. Then search_transactions for the word only the
// last message holds, the same two times, and whether it is found there.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/Smoke.h"
#include "platform/base/ProcessHeap.h"
#include "platform/registry/Registry.h"
#include "support/Compress.h"
#include "support/TestSupport.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpTools.h"
#include "ui/mcp/McpUiService.h"
#include "ui/model/HttpText.h"
#include "ui/model/capture/QueueUiDispatcher.h"
#include "ui/views/streams/MessagesPanePresenter.h"
#include "ui/views/streams/WebSocketDecoding.h"
#include "views/streams/WebSocketFixtures.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// VmHWM of this process, in MiB.
double PeakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// VmRSS of this process, in MiB.
double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// The peak resident memory starts again from what is resident now.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The session the MCP service reads: the one socket.
class OneRecordSession final : public McpSession {
public:
    explicit OneRecordSession(std::vector<std::unique_ptr<TransactionRecord>>& records) : records_(records) {}
    bool CapturePaused() const override { return false; }
    const std::vector<std::unique_ptr<TransactionRecord>>& ArrivalOrder() const override { return records_; }
    TransactionRecord* FindTransactionById(uint32_t id) const override {
        return !records_.empty() && records_[0]->Id == id ? records_[0].get() : nullptr;
    }
    void GetCaptureDiagnostics(McpCaptureDiagnostics&) const override {}

private:
    std::vector<std::unique_ptr<TransactionRecord>>& records_;
};

// A bundle of JSON (64 MiB) sent gzip-coded, which capture kept as
// received (it inflates past what it decodes as it goes), written to a file
// through MCP: the window's thread takes the compressed bytes only, the
// write decodes them, up to the bound a kept body is decoded to. Printed:
// the time on the window's thread, what it holds for the write and the
// memory's peak over the write.
// One get_transaction with toFile as a client's socket thread runs it: the
// call on the window's thread, then the write off it; where memory stood
// before, after the call and at its peak.
struct ToFileRun {
    McpToolResult result;
    double startMiB = 0;
    double takenSeconds = 0;
    double takenMiB = 0;
    double writeSeconds = 0;
    double peakMiB = 0;
};

ToFileRun MeasureToFile(CMcpUiService& service) {
    ToFileRun run;
    GiveFreedHeapBack();
    run.startMiB = ResidentMiB();
    ResetPeakResident();
    const Clock::time_point start = Clock::now();
    McpToolResult taken = service.CallTool("get_transaction", ParseMcpJson(R"({"id":1,"toFile":true})").value());
    run.takenSeconds = SecondsSince(start);
    run.takenMiB = ResidentMiB() - run.startMiB;
    std::thread([&] { run.result = taken.offThread ? taken.offThread([] { return false; }) : std::move(taken); }).join();
    taken = McpToolResult();
    run.writeSeconds = SecondsSince(start);
    run.peakMiB = PeakResidentMiB();
    return run;
}

bool ToFileKeptGzipBody(CMcpUiService& service, std::vector<std::unique_ptr<TransactionRecord>>& records) {
    const size_t plainBytes = bench::SmokeOr<size_t>(size_t{64} << 20, size_t{2} << 20);
    std::string expected;
    uint64_t wire = 0;
    size_t decoded = 0;
    {
        std::string plain = "[";
        while (plain.size() < plainBytes)
            plain += "{\"module\":\"/src/components/Widget" + std::to_string(plain.size() % 977) +
                     ".tsx\",\"offset\":" + std::to_string(plain.size()) + "},\n";
        plain += "0]";
        decoded = plain.size();
        const std::string gzip = test::Gzip(plain);
        wire = gzip.size();
        auto r = std::make_unique<TransactionRecord>();
        r->Id = 1;
        r->Url = "http://localhost:5173/bundle.json";
        r->Method = "GET";
        r->StatusCode = "200";
        r->Request.HeaderText = "GET /bundle.json HTTP/1.1\r\nHost: localhost:5173\r\n\r\n";
        r->Response.HeaderText =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n\r\n";
        for (size_t at = 0; at < gzip.size(); at += 16384)
            r->Response.AddBlockCopy(2, gzip.data() + at, static_cast<int>(std::min<size_t>(16384, gzip.size() - at)),
                                     0);
        r->ResponseDecodingFailed = 1;
        records.push_back(std::move(r));
        expected = plain.substr(0, std::min(plain.size(), kMaxKeptBodyDecodedBytes));
    }
    const ToFileRun run = MeasureToFile(service);
    const McpToolResult& result = run.result;
    const double startMiB = run.startMiB, takenSeconds = run.takenSeconds, takenMiB = run.takenMiB;
    const double writeSeconds = run.writeSeconds, peakMiB = run.peakMiB;

    std::ifstream file(result.structuredContent["body"]["path"].asString(), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const bool right = !result.failed && written == expected;
    std::printf(
        "hot_reload_bench tofile_gzip_body wire_bytes=%llu decoded_bytes=%zu file_bytes=%zu window_s=%.3f "
        "window_held_mib=%.1f write_s=%.2f peak_above_start_mib=%.1f file_right=%s results=%s\n",
        static_cast<unsigned long long>(wire), decoded, written.size(), takenSeconds, takenMiB, writeSeconds,
        peakMiB - startMiB, right ? "yes" : "no", right ? "ok" : "missed");
    return right;
}

// The socket's messages: 47,000 (a few in a smoke run) unless
// HOT_RELOAD_BENCH_MESSAGES says otherwise.
size_t SocketMessages() {
    size_t count = bench::SmokeOr<size_t>(47000, 120);
    if (const char* n = std::getenv("HOT_RELOAD_BENCH_MESSAGES"); n && std::atoi(n) > 0) count = std::atoi(n);
    return count;
}

// One captured hot-reload socket of `count` messages; `kept` says how many
// capture kept compressed.
std::vector<std::unique_ptr<TransactionRecord>> HotReloadSession(size_t count, size_t& kept) {
    std::vector<std::unique_ptr<TransactionRecord>> records;
    records.push_back(test::MakeWebSocketRecord("permessage-deflate"));
    records[0]->Id = 1;
    records[0]->Url = "ws://localhost:5173/__hmr";
    test::HotReloadSocket socket;
    kept = socket.AddMessages(*records[0], count);
    return records;
}

int RunToFile() {
    const size_t count = SocketMessages();
    size_t kept = 0;
    std::vector<std::unique_ptr<TransactionRecord>> records = HotReloadSession(count, kept);
    uint64_t wire = 0;
    for (const ContentBlock& b : records[0]->Response.Blocks) wire += static_cast<uint64_t>(b.Length);

    test::TempDir dir;
    Registry settings(dir.path() + "/registry");
    QueueUiDispatcher ui(SystemClock::Instance());
    OneRecordSession session(records);
    CMcpUiService service(session, ui, settings, dir.path() + "/mcp/mcp.sock");
    // From where the program stands with the socket captured and nothing read.
    const ToFileRun run = MeasureToFile(service);
    const McpToolResult& result = run.result;
    const double startMiB = run.startMiB, takenSeconds = run.takenSeconds;
    const double writeSeconds = run.writeSeconds, peakMiB = run.peakMiB;
    const double afterMiB = ResidentMiB();

    // The file holds every message in turn.
    const std::string path = result.structuredContent["body"]["path"].asString();
    std::ifstream file(path, std::ios::binary);
    test::HotReloadSocket again;
    uint64_t decoded = 0;
    size_t right = 0;
    std::string piece;
    for (size_t n = 0; n < count && file; ++n) {
        const std::string message = again.Message(n);
        piece.resize(message.size());
        if (!file.read(piece.data(), static_cast<std::streamsize>(piece.size()))) break;
        right += piece == message ? 1 : 0;
        decoded += message.size();
    }
    const bool whole = !result.failed && right == count && file.peek() == std::char_traits<char>::eof() &&
                       result.structuredContent["body"]["total"].asUInt64() == decoded;
    const bool aim = peakMiB - startMiB < 128;
    std::printf(
        "hot_reload_bench tofile messages=%zu kept_compressed=%zu wire_bytes=%llu decoded_bytes=%llu "
        "start_mib=%.1f peak_mib=%.1f peak_above_start_mib=%.1f after_mib=%.1f window_s=%.3f write_s=%.1f "
        "file_messages_right=%zu results=%s aim_peak_under_128_mib_above_start=%s\n",
        count, kept, static_cast<unsigned long long>(wire), static_cast<unsigned long long>(decoded), startMiB,
        peakMiB, peakMiB - startMiB, afterMiB, takenSeconds, writeSeconds, right, whole ? "ok" : "missed",
        aim ? "met" : "missed");
    records.clear();
    const bool body = ToFileKeptGzipBody(service, records);
    return whole && body ? 0 : 1;
}

int RunList() {
    const size_t count = SocketMessages();
    size_t kept = 0;
    std::vector<std::unique_ptr<TransactionRecord>> records = HotReloadSession(count, kept);
    uint64_t decoded = 0;
    {
        test::HotReloadSocket again;
        for (size_t n = 0; n < count; ++n) decoded += again.Message(n).size();
    }
    test::TempDir dir;
    Registry settings(dir.path() + "/registry");
    QueueUiDispatcher ui(SystemClock::Instance());
    OneRecordSession session(records);
    CMcpUiService service(session, ui, settings, dir.path() + "/mcp/mcp.sock");
    // One listing as a client's socket thread has it served: the call on the
    // window's thread, then what it left, on the socket thread.
    struct Listing {
        double windowSeconds = 0, offThreadSeconds = 0;
        bool offThread = false;
        int64_t size = -1;
    };
    auto list = [&] {
        Listing l;
        Clock::time_point start = Clock::now();
        McpToolResult result = service.CallTool("list_transactions", Json::Value(Json::objectValue));
        l.windowSeconds = SecondsSince(start);
        l.offThread = static_cast<bool>(result.offThread);
        start = Clock::now();
        if (result.offThread) std::thread([&] { result = result.offThread([] { return false; }); }).join();
        l.offThreadSeconds = l.offThread ? SecondsSince(start) : 0;
        if (!result.failed && result.structuredContent["transactions"].size() == 1)
            l.size = result.structuredContent["transactions"][0]["responseBodySize"].asInt64();
        // What was learnt off the window's thread is put back on it.
        ui.RunPending();
        return l;
    };
    const Listing first = list();
    const Listing second = list();
    const int64_t expected = static_cast<int64_t>(std::min<uint64_t>(decoded, INT32_MAX));
    const bool right = first.size == expected && second.size == expected;
    std::printf(
        "hot_reload_bench list messages=%zu decoded_bytes=%llu window_s=%.3f offthread=%s offthread_s=%.3f "
        "second_window_s=%.3f second_offthread=%s second_offthread_s=%.3f listed_size=%lld size_right=%s "
        "results=%s\n",
        count, static_cast<unsigned long long>(decoded), first.windowSeconds, first.offThread ? "yes" : "no",
        first.offThreadSeconds, second.windowSeconds, second.offThread ? "yes" : "no", second.offThreadSeconds,
        static_cast<long long>(first.size), right ? "yes" : "no", right ? "ok" : "missed");
    std::fflush(stdout);

    // The last message's own word: the search reads the whole side for it.
    const std::string word = test::HotReloadSocket::Word(count - 1);
    const uint64_t lastStart = decoded - test::HotReloadSocket().Message(count - 1).size();
    auto search = [&] {
        Listing l;
        Clock::time_point start = Clock::now();
        McpToolResult result = service.CallTool(
            "search_transactions", ParseMcpJson(R"({"query":")" + word + R"(","caseSensitive":true})").value());
        l.windowSeconds = SecondsSince(start);
        l.offThread = static_cast<bool>(result.offThread);
        start = Clock::now();
        if (result.offThread) std::thread([&] { result = result.offThread([] { return false; }); }).join();
        l.offThreadSeconds = l.offThread ? SecondsSince(start) : 0;
        const Json::Value& matches = result.structuredContent["matches"];
        if (!result.failed && matches.size() == 1) l.size = matches[0]["offset"].asInt64();
        ui.RunPending();
        return l;
    };
    const Listing found = search();
    const Listing foundAgain = search();
    auto there = [&](const Listing& l) { return l.size >= 0 && static_cast<uint64_t>(l.size) >= lastStart; };
    const bool searchRight = there(found) && there(foundAgain);
    std::printf(
        "hot_reload_bench search messages=%zu window_s=%.3f offthread=%s offthread_s=%.3f second_window_s=%.3f "
        "second_offthread=%s second_offthread_s=%.3f found_in_last_message=%s\n",
        count, found.windowSeconds, found.offThread ? "yes" : "no", found.offThreadSeconds, foundAgain.windowSeconds,
        foundAgain.offThread ? "yes" : "no", foundAgain.offThreadSeconds, searchRight ? "yes" : "no");
    return right && searchRight ? 0 : 1;
}

int Run() {
    if (const char* loads = std::getenv("HOT_RELOAD_BENCH_LOADS"); loads && std::string(loads) == "tofile")
        return RunToFile();
    if (const char* loads = std::getenv("HOT_RELOAD_BENCH_LOADS"); loads && std::string(loads) == "list")
        return RunList();
    size_t count = bench::SmokeOr<size_t>(9000, 120);
    if (const char* n = std::getenv("HOT_RELOAD_BENCH_MESSAGES"); n && std::atoi(n) > 0) count = std::atoi(n);
    std::vector<std::unique_ptr<TransactionRecord>> records;
    records.push_back(test::MakeWebSocketRecord("permessage-deflate"));
    TransactionRecord* r = records[0].get();
    r->Id = 1;
    r->Url = "ws://localhost:5173/__hmr";
    test::HotReloadSocket socket;
    const Clock::time_point built = Clock::now();
    const size_t kept = socket.AddMessages(*r, count);
    uint64_t wire = 0;
    for (const ContentBlock& b : r->Response.Blocks) wire += static_cast<uint64_t>(b.Length);
    std::vector<uint64_t> starts;
    uint64_t decoded = 0;
    for (size_t n = 0; n < count; ++n) {
        starts.push_back(decoded);
        decoded += socket.Message(n).size();
    }
    std::printf("hot_reload_bench socket messages=%zu kept_compressed=%zu wire_bytes=%llu decoded_bytes=%llu built_s=%.1f\n",
                count, kept, static_cast<unsigned long long>(wire), static_cast<unsigned long long>(decoded),
                SecondsSince(built));
    std::fflush(stdout);

    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(20261217));

    // The pane: each message chosen, its raw text read.
    MessagesPanePresenter pane;
    pane.ShowStream(r);
    pane.ChooseTab(kTabRawText);
    WebSocketPayloadDecoder& state = EnsureWebSocketDecodeState(*r);
    uint64_t paneMostHeld = 0;
    size_t paneReadable = 0;
    Clock::time_point start = Clock::now();
    for (size_t n : order) {
        pane.SelectRow(static_cast<int>(n) + 1);
        if (pane.SelectedNumber() == static_cast<int>(n) + 1 && pane.Text().Text == socket.Message(n)) ++paneReadable;
        paneMostHeld = std::max(paneMostHeld, state.HeldBytes());
    }
    const double paneSeconds = SecondsSince(start);
    const double peakAfterPane = PeakResidentMiB();

    // get_transaction at each message's offset.
    size_t mcpReadable = 0;
    start = Clock::now();
    for (size_t n : order) {
        const std::string message = socket.Message(n);
        McpToolResult result = GetTransactionTool(
            r,
            ParseMcpJson(R"({"id":1,"byteOffset":)" + std::to_string(starts[n]) + R"(,"maxBytes":)" +
                         std::to_string(message.size()) + "}")
                .value(),
            {});
        if (!result.failed && result.structuredContent["body"]["content"].asString() == message) ++mcpReadable;
        paneMostHeld = std::max(paneMostHeld, state.HeldBytes());
    }
    const double mcpSeconds = SecondsSince(start);
    std::printf("hot_reload_bench read pane_s=%.1f pane_peak_mib=%.1f mcp_s=%.1f mcp_peak_mib=%.1f\n", paneSeconds,
                peakAfterPane, mcpSeconds, PeakResidentMiB());
    std::fflush(stdout);

    const double peakBeforeSearch = PeakResidentMiB();

    // search_traffic for each message's own word. One search walks the side
    // up to its match, so 9,000 of them walk it 4,500 times over: they are
    // shared among threads, each on a record of its own made from the same
    // bytes (the first thread on the one read above).
    const size_t threads = std::max<size_t>(1, std::min<size_t>(count, [] {
        const char* t = std::getenv("HOT_RELOAD_BENCH_THREADS");
        return t && std::atoi(t) > 0 ? static_cast<size_t>(std::atoi(t)) : bench::SmokeOr<size_t>(4, 1);
    }()));
    std::atomic<size_t> found{0};
    start = Clock::now();
    auto searchShare = [&](size_t t) {
        std::vector<std::unique_ptr<TransactionRecord>> own;
        test::HotReloadSocket mine;
        std::vector<std::unique_ptr<TransactionRecord>>* list = &records;
        if (t > 0) {
            own.push_back(test::MakeWebSocketRecord("permessage-deflate"));
            own[0]->Id = 1;
            own[0]->Url = r->Url;
            mine.AddMessages(*own[0], count);
            list = &own;
        }
        TransactionRecord* record = (*list)[0].get();
        test::HotReloadSocket& messages = t > 0 ? mine : socket;
        for (size_t k = t; k < order.size(); k += threads) {
            const size_t n = order[k];
            const std::string word = test::HotReloadSocket::Word(n);
            Json::Value page = SearchTransactions(
                *list, ParseMcpJson(R"({"query":")" + word + R"(","caseSensitive":true})").value());
            if (page["returned"].asInt() != 1) continue;
            const uint64_t at = page["matches"][0]["offset"].asUInt64();
            if (at < starts[n] || at >= starts[n] + messages.Message(n).size()) continue;
            McpToolResult shown = GetTransactionTool(
                record,
                ParseMcpJson(R"({"id":1,"byteOffset":)" + std::to_string(at) + R"(,"maxBytes":)" +
                             std::to_string(word.size()) + "}")
                    .value(),
                {});
            if (!shown.failed && shown.structuredContent["body"]["content"].asString() == word) ++found;
        }
    };
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(searchShare, t);
    searchShare(0);
    for (std::thread& w : workers) w.join();
    paneMostHeld = std::max(paneMostHeld, state.HeldBytes());
    const double searchSeconds = SecondsSince(start);

    const bool ok = paneReadable == count && mcpReadable == count && found == count;
    std::printf(
        "hot_reload_bench messages=%zu pane_readable=%zu mcp_readable=%zu search_found=%zu pane_s=%.1f "
        "mcp_s=%.1f search_s=%.1f search_threads=%zu pane_held_mib=%.1f decoded_again=%llu desktop_peak_mib=%.1f "
        "peak_with_search_threads_mib=%.1f results=%s\n",
        count, paneReadable, mcpReadable, found.load(), paneSeconds, mcpSeconds, searchSeconds, threads,
        static_cast<double>(paneMostHeld) / (1 << 20), static_cast<unsigned long long>(state.Redecodes()),
        peakBeforeSearch, PeakResidentMiB(), ok ? "ok" : "missed");
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace corvane

int main(int, char** argv) {
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    return corvane::Run();
}
