// Saves and loads a session of 100,000 small transactions beside a streaming
// parse of the same file by xmllint, in alternating pairs (the load may take
// at most twice that parse, the median of the pairs' ratios; the median save
// no longer than the median load), and measures the heap each
// stored small transaction holds beside its body bytes. Prints one line of
// name=value figures, each beside its limit.

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/Paired.h"
#include "bench/support/Smoke.h"
#include "platform/base/ProcessHeap.h"
#include "ui/model/SessionFile.h"
#include "ui/model/TransactionRecord.h"

namespace {

using namespace corvane;

const int kTransactions = bench::SmokeOr(100000, 1000);
// The load may take at most this many times the peer's streaming parse.
constexpr double kLoadPerParse = 2.0;
constexpr double kOverheadLimitBytes = 4096;
constexpr int kPairs = 3;

size_t HeapInUse() { return mallinfo2().uordblks; }

std::unique_ptr<TransactionRecord> MakeSmall(uint32_t i, const std::string& body) {
    auto r = std::make_unique<TransactionRecord>();
    r->Id = 2 * i + 2;
    r->ClientId = i + 1;
    r->ConnectionId = i / 4 + 1;
    r->ProtocolVersion = 11;
    r->ProcessId = 1234;
    r->User = "alice";
    r->App = "curl";
    r->IpAddr = "93.184.216.34:443";
    r->Url = "https://example.com/api/items/" + std::to_string(i) + "?page=1";
    r->StatusCode = "200";
    r->Timings = {1000 + i, 1001 + i, 1002 + i, 1003 + i, 1004 + i, 1010 + i, 0, 0};
    r->Request.HeaderText = "GET /api/items/" + std::to_string(i) +
                            "?page=1 HTTP/1.1\r\nHost: example.com\r\nAccept: application/json\r\n\r\n";
    r->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    r->Response.ContentSizeRaw = static_cast<int>(body.size());
    r->Response.ContentSizeUnzip = static_cast<int>(body.size());
    r->Response.AddBlockCopy(static_cast<int>(i), body.data(), static_cast<int>(body.size()), 1005 + i);
    r->Scheme = "https";
    r->Version = "HTTP/1.1";
    r->ServerName = "example.com";
    r->UrlPath = "/api/items/" + std::to_string(i);
    r->ExtraInfo = "?page=1";
    r->Method = "GET";
    r->ResponseContentType = "application/json";
    return r;
}

extern "C" char** environ;

// Runs `xmllint --stream --noout path` and gives how long it took; negative
// when it could not run or refused the file.
double TimeXmllintStream(const std::string& path) {
    const char* argv[] = {"xmllint", "--stream", "--noout", path.c_str(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int, char** argv) {
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    const std::string body = "{\"id\":1,\"name\":\"item\",\"tags\":[\"a\",\"b\"],\"price\":12.5,\"stock\":true}";

    const size_t heapBefore = HeapInUse();
    std::vector<std::unique_ptr<TransactionRecord>> store;
    store.reserve(kTransactions);
    for (int i = 0; i < kTransactions; ++i) store.push_back(MakeSmall(static_cast<uint32_t>(i), body));
    const size_t heapAfter = HeapInUse();
    const double perTransaction = static_cast<double>(heapAfter - heapBefore) / kTransactions;
    const double overhead = perTransaction - static_cast<double>(body.size());

    std::vector<const HttpTransaction*> pointers;
    pointers.reserve(store.size());
    for (const auto& r : store) pointers.push_back(r.get());

    const std::string path =
        (std::filesystem::temp_directory_path() / ("model_bench_" + std::to_string(getpid()) + ".xml")).string();
    std::string error;
    // Loads and the peer's parses in alternating pairs (the ratio is the
    // median of the pairs' own), each save beside them, so that other work on
    // the machine slows both sides alike.
    bool saved = true, load = true;
    size_t loadedCount = 0;
    std::vector<double> saveTimes;
    bench::PairedTimes loads;
    const auto saveOnce = [&] {
        const auto start = std::chrono::steady_clock::now();
        saved = saved && SaveSessionFile(pointers, path, &error);
        saveTimes.push_back(MsSince(start));
    };
    const auto loadOnce = [&]() -> double {
        TransactionList loaded;
        const auto start = std::chrono::steady_clock::now();
        load = LoadSessionFile(loaded, path, &error);
        const double ms = MsSince(start);
        loadedCount = loaded.size();
        return load ? ms : -1;
    };
    saveOnce();
    std::error_code ec;
    const auto fileBytes = std::filesystem::file_size(path, ec);
    // The peer reads the same file, from the same warm page cache.
    const bool paired = saved && bench::RunPairs(kPairs, loadOnce, [&] { return TimeXmllintStream(path); }, loads);
    for (int i = 1; i < kPairs && saved; ++i) saveOnce();
    std::filesystem::remove(path, ec);

    const double saveMs = bench::MedianOf(saveTimes), loadMs = loads.SubjectMedian(), parseMs = loads.PeerMedian();
    const double loadPerParse = loads.Ratio();
    const bool done = saved && load && paired && loadedCount == store.size();
    const double saveLimitMs = loadMs;
    const bool ok = done && loadPerParse <= kLoadPerParse && saveMs <= saveLimitMs && overhead < kOverheadLimitBytes;
    std::printf(
        "model_bench transactions=%d pairs=%d save_ms=%.0f save_limit_ms=%.0f load_ms=%.0f xmllint_stream_ms=%.0f "
        "load_per_parse=%.2f load_per_parse_limit=%.1f file_bytes=%llu heap_bytes_per_txn=%.0f body_bytes_per_txn=%zu "
        "overhead_bytes_per_txn=%.0f overhead_limit_bytes=%.0f ok=%d\n",
        kTransactions, kPairs, saveMs, saveLimitMs, loadMs, parseMs, loadPerParse, kLoadPerParse,
        static_cast<unsigned long long>(fileBytes), perTransaction, body.size(), overhead, kOverheadLimitBytes,
        ok ? 1 : 0);
    if (!done) std::fprintf(stderr, "model_bench: %s\n", error.empty() ? "xmllint did not read the file" : error.c_str());
    // A smoke pass's figures are no measurement: its aims do not count.
    return (bench::SmokeRun() ? done : ok) ? 0 : 1;
}
