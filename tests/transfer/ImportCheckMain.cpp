// CorvaneImportCheck FILE... [--session OUT]: test code, not a product
// feature. Runs the import pipeline with the files as sources the user chose,
// prints the status, one line per source and every diagnostic of the plan,
// and writes the transactions as a session file with --session. Exit status:
// 0 imported, 1 cancelled, 2 failed.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/SessionFile.h"
#include "platform/base/DiagnosticSink.h"
#include "ui/transfer/ImportPipeline.h"

namespace {

using namespace corvane;

// The import's report lines ("Import N: stage|category|kind|source|ordinal"),
// printed instead of going to a log file.
class RecordingSink : public DiagnosticSink {
public:
    bool IsEnabled() override { return true; }
    void Append(std::string_view text) override { Lines.emplace_back(text); }
    std::vector<std::string> Lines;
};

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

ImportSourceKind KindOf(std::string_view path) {
    if (EndsWithNoCase(path, ".saz")) return ImportSourceKind::Saz;
    if (EndsWithNoCase(path, ".har")) return ImportSourceKind::Har;
    if (EndsWithNoCase(path, ".xml")) return ImportSourceKind::AutoResponderXml;
    if (EndsWithNoCase(path, ".farx")) return ImportSourceKind::AutoResponderFarx;
    if (EndsWithNoCase(path, ".ffx")) return ImportSourceKind::FilterFfx;
    if (EndsWithNoCase(path, ".raz")) return ImportSourceKind::ComposerHistoryArchive;
    if (EndsWithNoCase(path, ".txt")) return ImportSourceKind::ComposerScratch;
    return ImportSourceKind::Unsupported;
}

}  // namespace

int main(int argc, char** argv) {
    ImportRequest request;
    request.RequestSerial = 1;
    std::string sessionPath;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--session") {
            if (++i == argc) {
                std::fprintf(stderr, "usage: CorvaneImportCheck FILE... [--session OUT]\n");
                return 2;
            }
            sessionPath = argv[i];
            continue;
        }
        const uint32_t ordinal = static_cast<uint32_t>(request.Sources.size() + 1);
        request.Sources.push_back({ordinal, static_cast<uint32_t>(KindOf(arg)), 1, std::string(arg)});
    }
    if (request.Sources.empty()) {
        std::fprintf(stderr, "usage: CorvaneImportCheck FILE... [--session OUT]\n");
        return 2;
    }
    // The destination is a fresh catalog: the check reads, it commits nothing.
    RulesCatalog catalog;
    catalog.ResetToSingleProfile("Default");
    ImportDestinationSnapshot::Capture(catalog).MoveInto(request);
    ImportBudget budget;
    ImportResult result;
    RecordingSink sink;
    InstallDiagnosticSink(&sink);
    RunImportPipeline(result, request, catalog, budget);
    InstallDiagnosticSink(nullptr);
    const int status = static_cast<int>(result.Status);
    const size_t sessions = result.Sessions ? result.Sessions->Transactions.size() : 0;
    std::printf("status=%d sessions=%zu fingerprint=%s\n", status, sessions,
                result.Plan ? result.Plan->Fingerprint.c_str() : "");
    if (result.Plan) {
        for (const auto& s : result.Plan->Sources) {
            std::printf("source ordinal=%u kind=%u name=%s", s.Ordinal, s.Kind, s.Name.c_str());
            for (uint32_t c : s.Counters) std::printf(" %u", c);
            std::printf("\n");
        }
    }
    for (const auto& line : sink.Lines) std::printf("%s\n", line.c_str());
    if (status == 0 && !sessionPath.empty()) {
        std::vector<const HttpTransaction*> list;
        if (result.Sessions)
            for (const auto& t : result.Sessions->Transactions) list.push_back(t.get());
        std::string error;
        if (!SaveSessionFile(list, sessionPath, &error)) {
            std::fprintf(stderr, "session file not written: %s\n", error.c_str());
            return 2;
        }
    }
    return status;
}
