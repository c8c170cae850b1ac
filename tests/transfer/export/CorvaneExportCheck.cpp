// Test tool: loads a session file into records, builds the outgoing grid's
// rows from them without a window and runs the chosen exports.
//   CorvaneExportCheck SESSION [--xlsx FILE] [--tsv FILE] [--xml FILE] [--json FILE]
//                      [--files DIR] [--tree DIR]
// Exit 0 when every export succeeded, else 1 with the reason on stderr.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ui/grids/TrafficGrid.h"
#include "ui/model/ContentClassification.h"
#include "ui/model/HttpText.h"
#include "ui/model/SessionFile.h"
#include "ui/model/SessionTrafficWindow.h"
#include "ui/model/TransactionRecord.h"
#include "ui/model/UrlParts.h"
#include "ui/transfer/export/SessionExports.h"
#include "ui/transfer/export/WorkbookExport.h"

using namespace corvane;

namespace {

std::unique_ptr<TransactionRecord> ToRecord(HttpTransaction&& transaction) {
    auto record = std::make_unique<TransactionRecord>();
    static_cast<HttpTransaction&>(*record) = std::move(transaction);
    if (auto parts = SplitUrl(record->Url)) {
        record->Scheme = parts->Scheme;
        record->ServerName = parts->Host;
        if (parts->Port != 0 && parts->Port != 80 && parts->Port != 443)
            record->ServerName.append(1, ':').append(std::to_string(parts->Port));
        record->UrlPath = parts->Path;
        record->ExtraInfo = parts->Extra;
    }
    record->Method = GetRequestMethod(record->Request.HeaderText);
    record->ResponseContentType = GetLowerHeaderValue(record->Response.HeaderText, "content-type:");
    record->ProblemKind = kProblemLoaded;
    return record;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: CorvaneExportCheck SESSION [--xlsx FILE] [--tsv FILE] [--xml FILE] [--json FILE] "
                 "[--files DIR] [--tree DIR]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::vector<std::pair<std::string, std::string>> exports;
    for (int i = 2; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc || (option != "--xlsx" && option != "--tsv" && option != "--xml" && option != "--json" &&
                              option != "--files" && option != "--tree"))
            return Usage();
        exports.emplace_back(option, argv[i + 1]);
    }
    TransactionList loaded;
    std::string error;
    if (!LoadSessionFile(loaded, argv[1], &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<std::unique_ptr<TransactionRecord>> records;
    for (auto& transaction : loaded) records.push_back(ToRecord(std::move(*transaction)));

    // The time origin: the first client send start, as the session window has it.
    SessionTrafficWindow window;
    for (const auto& r : records) {
        if (!r->IsClient || r->Timings.sendStart == 0) continue;
        if (window.WindowStart == 0 || r->Timings.sendStart < window.WindowStart) window.WindowStart = r->Timings.sendStart;
    }
    TrafficGrid grid(TrafficGridKind::Outgoing);
    for (auto& r : records) grid.AddTransactionRow(*r, window.WindowStart);
    grid.RefreshRows(true);
    const std::vector<const RowEntry*> entries = grid.GetAllTransactions();
    std::vector<const TransactionRecord*> pointers;
    for (const auto& r : records) pointers.push_back(r.get());

    bool ok = true;
    auto report = [&](const std::string& what, const Status& status) {
        if (status) return;
        ok = false;
        std::fprintf(stderr, "%s: %s\n", what.c_str(), status.error().c_str());
    };
    for (const auto& [option, target] : exports) {
        if (option == "--xlsx") {
            Result<WorkbookSummary> summary = WriteWorkbook(grid, entries, target);
            report(option, summary ? Status() : Status(Fail(summary.error())));
        } else if (option == "--tsv") {
            report(option, ExportGridTsv(grid, entries, target));
        } else if (option == "--xml") {
            report(option, ExportSessionXml(pointers, &window, target));
        } else if (option == "--json") {
            report(option, ExportSessionJson(pointers, &window, target));
        } else {
            std::vector<const TransactionRecord*> list = pointers;
            if (option == "--files") std::sort(list.begin(), list.end(), CompareBySendStart);
            BodyFileExport exporter(target, option == "--files" ? BodyFileExport::Layout::Numbered
                                                                : BodyFileExport::Layout::Tree);
            for (const TransactionRecord* r : list) exporter.Add(*r);
            for (const BodyFileExport::Failure& failure : exporter.Failures()) report(option, Fail(failure.Text()));
        }
    }
    return ok ? 0 : 1;
}
