// Imports 50,000 transactions from HAR files and, separately, from SAZ
// archives, as five imports of 10,000 (the per-import session limit), through
// the plan and the session step, beside the session-file loader reading the
// same 50,000 transactions in the same run. Prints one line of name=value
// figures, each beside its limit: 50,000 in under 10 s per format, and at most
// 3 times the session-file load.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/model/SessionFile.h"
#include "ui/transfer/ImportApply.h"
#include "ui/transfer/ImportPlan.h"
#include "ui/transfer/ImportWorkers.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr int kImports = 5;
constexpr int kPerImport = 10000;
constexpr double kLimitSeconds = 10.0;
constexpr double kLimitPerLoad = 3.0;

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

// Five imports of one file each; the transactions of all five are kept.
bool ImportAll(const std::vector<std::string>& files, ImportSourceKind kind, TransactionList& all, double& seconds) {
    const auto start = Clock::now();
    for (size_t i = 0; i < files.size(); ++i) {
        ImportRequest request;
        request.RequestSerial = i + 1;
        request.Sources.push_back({1, static_cast<uint32_t>(kind), 1, files[i]});
        ImportPlanner planner{DefaultImportLimits(), nullptr};
        ImportBudget budget;
        ImportDiagnosticList diagnostics(planner.Limits);
        ImportPlan plan;
        if (PlanImport(planner, request, budget, diagnostics, plan) != PlanStatus::Planned) return false;
        ImportedSessionBatch batch;
        if (BuildImportedSessionBatch(plan, budget, batch) != BatchStatus::Built) return false;
        std::vector<std::unique_ptr<HttpTransaction>> taken;
        if (!batch.TakeTransactions(taken) || taken.size() != static_cast<size_t>(kPerImport)) return false;
        for (auto& t : taken) all.push_back(std::move(t));
    }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

}  // namespace

int main() {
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
    TransactionList fromHar, fromSaz;
    double harSeconds = 0, sazSeconds = 0;
    const bool harOk = ImportAll(hars, ImportSourceKind::Har, fromHar, harSeconds);
    const long harRss = PeakRssKb();
    const bool sazOk = ImportAll(sazs, ImportSourceKind::Saz, fromSaz, sazSeconds);
    const long sazRss = PeakRssKb();
    if (!harOk || !sazOk) {
        std::fprintf(stderr, "transfer_bench: an import failed\n");
        return 1;
    }
    const std::string session = (folder / "all.session").string();
    std::string error;
    if (!SaveSessionFile(fromSaz, session, &error)) {
        std::fprintf(stderr, "transfer_bench: %s\n", error.c_str());
        return 1;
    }
    fromHar.clear();
    fromSaz.clear();
    TransactionList loaded;
    const auto loadStart = Clock::now();
    const bool loadOk = LoadSessionFile(loaded, session, &error);
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
    std::filesystem::remove_all(folder);
    if (!loadOk || loaded.size() != static_cast<size_t>(kImports * kPerImport)) {
        std::fprintf(stderr, "transfer_bench: session load failed: %s\n", error.c_str());
        return 1;
    }
    const double total = kImports * kPerImport;
    // Archives are read on this many threads; run under taskset to see the
    // figures of a machine with fewer processors.
    const uint32_t workers = ImportWorkerCount(ImporterContext{DefaultImportLimits()});
    std::printf("transactions=%d har_s=%.2f har_tps=%.0f saz_s=%.2f saz_tps=%.0f limit_s=%.1f "
                "session_load_s=%.2f har_per_load=%.2f saz_per_load=%.2f limit_per_load=%.1f "
                "peak_rss_after_har_kb=%ld peak_rss_after_saz_kb=%ld import_workers=%u %s\n",
                kImports * kPerImport, harSeconds, total / harSeconds, sazSeconds, total / sazSeconds, kLimitSeconds,
                loadSeconds, harSeconds / loadSeconds, sazSeconds / loadSeconds, kLimitPerLoad, harRss, sazRss, workers,
                harSeconds < kLimitSeconds && sazSeconds < kLimitSeconds && harSeconds <= kLimitPerLoad * loadSeconds &&
                        sazSeconds <= kLimitPerLoad * loadSeconds
                    ? "within_limits=1"
                    : "within_limits=0");
    return 0;
}
