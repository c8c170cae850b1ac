// Imports 50,000 transactions from HAR files and, separately, from SAZ
// archives, as five imports of 10,000 (the per-import session limit), through
// the plan and the session step, beside the session-file loader reading the
// same 50,000 transactions in the same run. Each import runs in pairs with
// its peer, one right after the other: the HAR import on the threads it
// chooses with the HAR import on one thread, and each format with the
// session load; the ratios are the medians of the pairs'. Prints one line of
// name=value figures, each beside its limit: 50,000 in under 10 s per format,
// at most 3 times the session-file load, and the chosen threads no slower
// than one; with the machine's load over the run beside the verdicts.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/Smoke.h"
#include "platform/base/ProcessHeap.h"
#include "bench/support/Paired.h"
#include "ui/model/SessionFile.h"
#include "ui/transfer/ImportApply.h"
#include "ui/transfer/ImportPlan.h"
#include "ui/transfer/ImportWorkers.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

const int kImports = bench::SmokeOr(5, 2);
const int kPerImport = bench::SmokeOr(10000, 100);
constexpr double kLimitSeconds = 10.0;
constexpr double kLimitPerLoad = 3.0;
// Two runs of the same work differ by a few percent on a quiet machine; the
// chosen threads are "no slower" within that.
constexpr double kLimitChosenPerOne = 1.05;
// Even, so that each side runs first in as many pairs as the other.
const int kPairs = bench::SmokeOr(6, 2);

long PeakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::string HarDocument(int count) {
    std::string doc = "{\"log\":{\"version\":\"1.2\",\"creator\":{\"name\":\"bench\",\"version\":\"1\"},\"entries\":[";
    for (int i = 1; i <= count; ++i) {
        if (i > 1) doc += ',';
        const std::string n = std::to_string(i);
        doc += "{\"startedDateTime\":\"2026-12-14T10:00:00.000Z\",\"time\":3,\"request\":{\"method\":\"GET\","
               "\"url\":\"https://bench.test/api/items/" + n + "\",\"httpVersion\":\"h2\",\"headers\":["
               "{\"name\":\":authority\",\"value\":\"bench.test\"},{\"name\":\"accept\",\"value\":\"application/json\"}],"
               "\"queryString\":[],\"cookies\":[],\"headersSize\":-1,\"bodySize\":0},\"response\":{\"status\":200,"
               "\"statusText\":\"\",\"httpVersion\":\"h2\",\"headers\":[{\"name\":\"content-type\",\"value\":"
               "\"application/json\"}],\"content\":{\"size\":40,\"mimeType\":\"application/json\",\"text\":"
               "\"{\\\"id\\\":" + n + ",\\\"items\\\":[1,2,3],\\\"name\\\":\\\"item " + n + "\\\"}\"},"
               "\"redirectURL\":\"\"},\"timings\":{\"blocked\":-1,\"dns\":-1,\"connect\":-1,\"ssl\":-1,\"send\":1,"
               "\"wait\":1,\"receive\":1}}";
    }
    return doc + "]}}";
}

// Five imports of one file each, the readers on `workers` threads (0: their
// own choice); the seconds they took, or -1 when one failed. The
// transactions are freed before it returns, outside the time.
double ImportAll(const std::vector<std::string>& files, ImportSourceKind kind, uint32_t workers,
                 TransactionList* keep = nullptr) {
    TransactionList all;
    const auto start = Clock::now();
    for (size_t i = 0; i < files.size(); ++i) {
        ImportRequest request;
        request.RequestSerial = i + 1;
        request.Sources.push_back({1, static_cast<uint32_t>(kind), 1, files[i]});
        DefaultFiddlerImportSourceParser parser(workers);
        ImportPlanner planner{DefaultImportLimits(), &parser};
        ImportBudget budget;
        ImportDiagnosticList diagnostics(planner.Limits);
        ImportPlan plan;
        if (PlanImport(planner, request, budget, diagnostics, plan) != PlanStatus::Planned) return -1;
        ImportedSessionBatch batch;
        if (BuildImportedSessionBatch(plan, budget, batch) != BatchStatus::Built) return -1;
        std::vector<std::unique_ptr<HttpTransaction>> taken;
        if (!batch.TakeTransactions(taken) || taken.size() != static_cast<size_t>(kPerImport)) return -1;
        for (auto& t : taken) all.push_back(std::move(t));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (keep) *keep = std::move(all);
    return seconds;
}

double LoadSeconds(const std::string& session) {
    TransactionList loaded;
    std::string error;
    const auto start = Clock::now();
    const bool ok = LoadSessionFile(loaded, session, &error);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok || loaded.size() != static_cast<size_t>(kImports * kPerImport)) {
        std::fprintf(stderr, "transfer_bench: session load failed: %s\n", error.c_str());
        return -1;
    }
    return seconds;
}

}  // namespace

int main(int, char** argv) {
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    const auto folder = std::filesystem::temp_directory_path() / ("corvane-transfer-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::string> hars, sazs;
    for (int i = 0; i < kImports; ++i) {
        const std::string har = (folder / ("b" + std::to_string(i) + ".har")).string();
        std::ofstream(har) << HarDocument(kPerImport);
        hars.push_back(har);
        const std::string saz = (folder / ("b" + std::to_string(i) + ".saz")).string();
        const std::string command = std::string("python3 '") + CORVANE_TRANSFER_FIXTURE_SCRIPT + "' '" + saz +
                                    "' sessions:" + std::to_string(kPerImport);
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "transfer_bench: could not build %s\n", saz.c_str());
            return 1;
        }
        sazs.push_back(saz);
    }
    // The session file holds what the SAZ imports yield.
    const std::string session = (folder / "all.session").string();
    {
        TransactionList fromSaz;
        std::string error;
        if (ImportAll(sazs, ImportSourceKind::Saz, 0, &fromSaz) < 0 || !SaveSessionFile(fromSaz, session, &error)) {
            std::fprintf(stderr, "transfer_bench: the session file could not be made %s\n", error.c_str());
            std::filesystem::remove_all(folder);
            return 1;
        }
    }
    bench::LoadMeter meter;
    bench::PairedTimes harThreads, harLoad, sazLoad;
    const auto har = [&] { return ImportAll(hars, ImportSourceKind::Har, 0); };
    const auto harOnOne = [&] { return ImportAll(hars, ImportSourceKind::Har, 1); };
    const bool ok = bench::RunPairs(kPairs, har, harOnOne, harThreads) &&
                    bench::RunPairs(kPairs, har, [&] { return LoadSeconds(session); }, harLoad) &&
                    bench::RunPairs(kPairs, [&] { return ImportAll(sazs, ImportSourceKind::Saz, 0); },
                                    [&] { return LoadSeconds(session); }, sazLoad);
    const bench::MachineLoad load = meter.Stop();
    const long peakRss = PeakRssKb();
    std::error_code sizeError;
    const uint64_t harBytes = std::filesystem::file_size(hars[0], sizeError);
    std::filesystem::remove_all(folder);
    if (!ok) {
        std::fprintf(stderr, "transfer_bench: an import failed\n");
        return 1;
    }
    const double total = kImports * kPerImport;
    const double harSeconds = harThreads.SubjectMedian(), oneSeconds = harThreads.PeerMedian();
    const double sazSeconds = sazLoad.SubjectMedian();
    const double chosenPerOne = harThreads.Ratio(), harPerLoad = harLoad.Ratio(), sazPerLoad = sazLoad.Ratio();
    const bool withinLimits = harSeconds < kLimitSeconds && sazSeconds < kLimitSeconds && harPerLoad <= kLimitPerLoad &&
                              sazPerLoad <= kLimitPerLoad;
    // The threads the HAR reader chose for these files, and at most on this
    // machine; run under taskset to see a machine with fewer processors.
    const ImporterContext chosen{DefaultImportLimits()};
    const uint32_t harWorkers = HarEntryWorkerCount(chosen, kPerImport, harBytes);
    std::printf("transactions=%d pairs=%d har_s=%.2f har_one_worker_s=%.2f har_workers=%u har_chosen_per_one=%.3f "
                "limit_chosen_per_one=%.2f har_tps=%.0f saz_s=%.2f saz_tps=%.0f limit_s=%.1f "
                "session_load_s=%.2f har_per_load=%.2f saz_per_load=%.2f limit_per_load=%.1f "
                "peak_rss_kb=%ld import_workers=%u%s har_workers_aim=%s limits=%s\n",
                kImports * kPerImport, kPairs, harSeconds, oneSeconds, harWorkers, chosenPerOne, kLimitChosenPerOne,
                total / harSeconds, sazSeconds, total / sazSeconds, kLimitSeconds, sazLoad.PeerMedian(), harPerLoad,
                sazPerLoad, kLimitPerLoad, peakRss, ImportWorkerCount(chosen), bench::LoadFigures(load).c_str(),
                bench::Verdict(chosenPerOne <= kLimitChosenPerOne, load), bench::Verdict(withinLimits, load));
    return 0;
}
