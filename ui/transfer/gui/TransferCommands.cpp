#include "ui/transfer/gui/TransferCommands.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/DiagnosticSink.h"
#include "rules/RulesCatalog.h"
#include "ui/model/TransactionRecord.h"
#include "ui/transfer/ApiLogImport.h"
#include "ui/transfer/ImportPipeline.h"
#include "ui/transfer/export/SessionExports.h"
#include "ui/transfer/export/WorkbookExport.h"

namespace corvane {
namespace {

bool ConfirmReplace(TransferCommandHost& host, gui::Prompts& prompts) {
    return !host.StoreHasRecords() || prompts.AskOkCancel(kReplaceSessionQuestion);
}

// The host's long work for as long as the scope lasts.
class LongWorkScope {
public:
    LongWorkScope(TransferCommandHost& host, const std::string& verb, const std::string& unit, uint64_t total)
        : host_(host) {
        host_.BeginLongWork(verb, unit, total);
    }
    ~LongWorkScope() { host_.EndLongWork(); }
    LongWorkScope(const LongWorkScope&) = delete;
    LongWorkScope& operator=(const LongWorkScope&) = delete;

private:
    TransferCommandHost& host_;
};

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// How often the window's thread looks whether work beside it has ended.
constexpr std::chrono::milliseconds kBesideWorkLookMs{10};

// Runs `work` on a thread of its own while the window's thread takes the
// host's steps, so the window answers even where the work has no step of
// its own (the parse of a whole document). `work` reads nothing the window
// changes; it sees a close through the host's stop, asked from its thread.
void RunBesideTheWindow(TransferCommandHost& host, const std::function<void()>& work) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread worker([&] {
        work();
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ended.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
        lock.unlock();
        (void)host.WorkStep(0);
        lock.lock();
        ended.wait_for(lock, kBesideWorkLookMs, [&done] { return done; });
    }
    lock.unlock();
    worker.join();
}

}  // namespace

void ImportSessionFilesCommand(int commandId, TransferCommandHost& host, gui::Prompts& prompts) {
    const bool har = commandId == kCmdImportHar;
    const std::vector<gui::FileType> types = {
        har ? gui::FileType{"HTTP Archive files (*.har)", "*.har"} : gui::FileType{"Session archives (*.saz)", "*.saz"}};
    std::optional<std::vector<std::string>> paths =
        prompts.PickOpenFiles(har ? "Import from HAR" : "Import from SAZ", types, true);
    if (!paths || paths->empty()) return;
    std::vector<SessionFileChoice> files;
    for (const std::string& path : *paths) files.push_back({har ? ImportSourceKind::Har : ImportSourceKind::Saz, path});
    ImportSessionFiles(files, host, prompts);
}

void ImportSessionFiles(const std::vector<SessionFileChoice>& files, TransferCommandHost& host,
                        gui::Prompts& prompts) {
    if (files.empty()) return;
    if (host.ImportBusy()) {
        prompts.ShowError(kImportBusyText);
        return;
    }
    if (!ConfirmReplace(host, prompts)) return;

    ImportRequest request;
    request.RequestSerial = host.NextImportSerial();
    for (const SessionFileChoice& file : files)
        request.Sources.push_back(
            {static_cast<uint32_t>(request.Sources.size() + 1), static_cast<uint32_t>(file.kind), 1, file.path});
    ImportDestinationSnapshot::Capture(host.Catalog()).MoveInto(request);
    ImportBudget budget;
    budget.StopWhen([&host] { return host.WorkStep(); });
    const std::string named =
        files.front().path + (files.size() > 1 ? " and " + std::to_string(files.size() - 1) + " more files" : "");
    LogDiagnostic("Importing %s.", named.c_str());
    LongWorkScope work(host, "Importing " + FileNameOf(files.front().path), "", 0);
    ImportResult result;
    // The reading runs beside the window: a copy of the catalog, which the
    // window may take another of meanwhile.
    const RulesCatalog destination = host.Catalog();
    RunBesideTheWindow(host, [&] { RunImportPipeline(result, request, destination, budget); });
    // Ended by a stop: what was read replaces nothing, and no box is raised
    // while the program ends.
    if (host.StopRequested()) {
        LogDiagnostic("The stop cut the import of %s short; the session was left as it was.", named.c_str());
        return;
    }
    std::vector<std::unique_ptr<HttpTransaction>> transactions;
    if (result.Status == ImportStatus::Ok && result.Sessions && result.Sessions->TakeTransactions(transactions)) {
        const size_t imported = transactions.size();
        host.ReplaceSession(std::move(transactions));
        if (host.StopRequested()) return;
        LogDiagnostic("The import of %s ended: %zu transactions replaced the session.", named.c_str(), imported);
        // What the files held and the session does not is said, not dropped:
        // entries left out, and a file a limit left out whole.
        std::string leftOut = result.Plan ? DescribeImportLeftOut(*result.Plan) : std::string();
        if (!result.FailureDetail.empty()) leftOut += (leftOut.empty() ? "" : "\n") + result.FailureDetail;
        if (!leftOut.empty()) prompts.ShowInfo(leftOut);
        return;
    }
    // A file refused for a limit names the limit and its figure: choosing
    // another file would not help where a smaller one would.
    std::string text =
        "The selected sessions could not be imported. Choose valid session archives (*.saz) or HAR files (*.har).";
    if (!result.FailureDetail.empty()) text += "\n\n" + result.FailureDetail;
    prompts.ShowError(text);
}

void ImportLogsCommand(TransferCommandHost& host, gui::Prompts& prompts) {
    if (!ConfirmReplace(host, prompts)) return;
    std::optional<std::string> folder = prompts.PickFolder({});
    if (!folder || folder->empty()) return;
    LogDiagnostic("Importing the logs in %s.", folder->c_str());
    ApiLogImportResult result;
    {
        // First the folders are looked through, then the sets found imported.
        LongWorkScope looking(host, "Looking for logs in " + *folder, "entries", 0);
        std::optional<LongWorkScope> importing;
        host.BeginLogImport();
        ApiLogImporter importer(host.CaptureEvents());
        result = importer.ImportApiLogs(*folder, [&host](uint64_t steps) { return host.WorkStep(steps); },
                                        [&](size_t found) { importing.emplace(host, "Importing logs", "file sets", found); });
        host.EndLogImport();
    }
    if (result.outcome == ApiLogImportOutcome::Stopped) {
        LogDiagnostic("The stop cut the log import from %s short: %zu of %zu file sets were read.", folder->c_str(),
                      result.delivered, result.found);
        return;
    }
    LogDiagnostic("The log import from %s ended: %zu of %zu file sets were imported, %zu could not be read whole.",
                  folder->c_str(), result.delivered, result.found, result.failed);
    if (result.outcome != ApiLogImportOutcome::Imported)
        prompts.ShowMessage(ApiLogImportMessage(result.outcome), gui::BoxIcon::Information, gui::BoxButtons::Ok);
}

void ExportWorkbookCommand(TransferCommandHost& host, gui::Prompts& prompts) {
    const TrafficGrid* grid = host.ActiveGrid();
    if (!grid) return;
    const std::vector<const RowEntry*> rows = host.ChosenRows();
    Result<ExcelExportOutcome> outcome = [&] {
        LongWorkScope work(host, "Exporting", "rows", rows.size());
        return ExportToExcel(*grid, rows, nullptr, {}, [&host] { return host.WorkStep(); });
    }();
    // Ended by a stop: an unfinished workbook is gone already, and none is
    // opened while the program ends.
    if (host.StopRequested()) {
        if (outcome)
            LogDiagnostic("A stop came as the workbook %s was written; it is left unopened.",
                          outcome.value().path.c_str());
        else
            LogDiagnostic("The stop cut the workbook export short; the unfinished workbook was removed.");
        return;
    }
    if (!outcome) {
        prompts.ShowError(outcome.error());
        return;
    }
    // An opener that finds no program can take seconds to say so: the
    // window goes on meanwhile, and the user reads where the workbook is and
    // what came of it once that is known.
    const std::string path = outcome.value().path;
    const std::string notice = outcome.value().notice;
    gui::Prompts* shown = &prompts;
    prompts.OpenWithDesktopThen(path, [shown, path, notice](const std::string& failure) {
        const std::string more = notice.empty() ? std::string() : "\n\n" + notice;
        if (failure.empty()) shown->ShowInfo(WorkbookOpenedText(path) + more);
        else shown->ShowError(WorkbookNotOpenedText(path, failure) + more);
    });
}

void ExportDocumentCommand(int commandId, TransferCommandHost& host, gui::Prompts& prompts) {
    struct Format {
        const char* extension;
        const char* label;
    };
    const Format format = commandId == kCmdExportXml    ? Format{"xml", "XML files (*.xml)"}
                          : commandId == kCmdExportJson ? Format{"json", "JSON files (*.json)"}
                                                        : Format{"tsv", "Tab-separated text (*.tsv)"};
    const std::string extension = format.extension;
    std::optional<std::string> path =
        prompts.PickSaveFile("Export", "httpdata." + extension,
                             {{format.label, "*." + extension}, {"All files (*.*)", "*"}});
    if (!path || path->empty()) return;
    const auto stopped = [&host] { return host.WorkStep(); };
    LogDiagnostic("Exporting the session as %s to %s.", format.extension, path->c_str());
    Status written;
    if (commandId == kCmdExportTsv) {
        const TrafficGrid* grid = host.ActiveGrid();
        if (!grid) return;
        const std::vector<const RowEntry*> rows = host.ChosenRows();
        LongWorkScope work(host, "Exporting", "rows", rows.size());
        written = ExportGridTsv(*grid, rows, *path, stopped);
    } else {
        const std::vector<const TransactionRecord*> records = host.ChosenRecords();
        LongWorkScope work(host, "Exporting", "transactions", records.size());
        written = commandId == kCmdExportXml ? ExportSessionXml(records, host.TimeOrigin(), *path, stopped)
                                             : ExportSessionJson(records, host.TimeOrigin(), *path, stopped);
    }
    // Ended by a stop: the unfinished file is gone and an earlier one is as
    // it was; no box is raised while the program ends.
    if (!written && host.StopRequested()) {
        LogDiagnostic("The stop cut the export to %s short (%s); the unfinished file was removed.", path->c_str(),
                      written.error().c_str());
        return;
    }
    if (!written) prompts.ShowError(written.error());
}

void ExportBodyFilesCommand(int commandId, TransferCommandHost& host, gui::Prompts& prompts) {
    std::optional<std::string> folder = prompts.PickFolder({});
    if (!folder || folder->empty()) return;
    std::vector<const TransactionRecord*> records = host.ChosenRecords();
    const bool numbered = commandId == kCmdExportNumberedFiles;
    if (numbered) std::stable_sort(records.begin(), records.end(), CompareBySendStart);
    BodyFileExport exporter(*folder, numbered ? BodyFileExport::Layout::Numbered : BodyFileExport::Layout::Tree);
    LogDiagnostic("Writing the bodies of %zu transactions to %s.", records.size(), folder->c_str());
    LongWorkScope work(host, "Writing the bodies of", "transactions", records.size());
    for (const TransactionRecord* record : records) {
        // Between two files, so every file written holds its whole body.
        if (host.WorkStep()) {
            LogDiagnostic("The stop cut the body files export to %s short: %zu bodies were written.",
                          folder->c_str(), exporter.BodiesWritten());
            return;
        }
        if (!record || (record->Request.ContentSizeRaw == 0 && record->Response.ContentSizeRaw == 0)) continue;
        exporter.Add(*record);
    }
    // The bodies that could be written stay; the user learns which were not.
    if (const std::string failed = exporter.FailureText(); !failed.empty()) prompts.ShowError(failed);
}

bool HandleTransferCommand(int commandId, TransferCommandHost& host, gui::Prompts& prompts) {
    switch (commandId) {
        case kCmdImportHar:
        case kCmdImportSaz: ImportSessionFilesCommand(commandId, host, prompts); return true;
        case kCmdImportLogs: ImportLogsCommand(host, prompts); return true;
        case kCmdExportExcel: ExportWorkbookCommand(host, prompts); return true;
        case kCmdExportXml:
        case kCmdExportJson:
        case kCmdExportTsv: ExportDocumentCommand(commandId, host, prompts); return true;
        case kCmdExportNumberedFiles:
        case kCmdExportFileTree: ExportBodyFilesCommand(commandId, host, prompts); return true;
        default: return false;
    }
}

}  // namespace corvane
