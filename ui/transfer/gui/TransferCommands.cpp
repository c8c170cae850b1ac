#include "ui/transfer/gui/TransferCommands.h"

#include <algorithm>
#include <string>

#include "platform/base/DiagnosticSink.h"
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
    budget.StopWhen([&host] { return host.StopRequested(); });
    const std::string named =
        files.front().path + (files.size() > 1 ? " and " + std::to_string(files.size() - 1) + " more files" : "");
    LogDiagnostic("Importing %s.", named.c_str());
    ImportResult result;
    RunImportPipeline(result, request, host.Catalog(), budget);
    // Ended by a stop: what was read replaces nothing, and no box is raised
    // while the program ends.
    if (host.StopRequested()) {
        LogDiagnostic("The stop cut the import of %s short; the session was left as it was.", named.c_str());
        return;
    }
    std::vector<std::unique_ptr<HttpTransaction>> transactions;
    if (result.Status == ImportStatus::Ok && result.Sessions && result.Sessions->TakeTransactions(transactions)) {
        host.ReplaceSession(std::move(transactions));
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
    host.BeginLogImport();
    ApiLogImporter importer(host.CaptureEvents());
    const ApiLogImportResult result = importer.ImportApiLogs(*folder, [&host] { return host.StopRequested(); });
    host.EndLogImport();
    if (result.outcome == ApiLogImportOutcome::Stopped) {
        LogDiagnostic("The stop cut the log import from %s short: %zu of %zu file sets were read.", folder->c_str(),
                      result.delivered, result.found);
        return;
    }
    if (result.outcome != ApiLogImportOutcome::Imported)
        prompts.ShowMessage(ApiLogImportMessage(result.outcome), gui::BoxIcon::Information, gui::BoxButtons::Ok);
}

void ExportWorkbookCommand(TransferCommandHost& host, gui::Prompts& prompts) {
    const TrafficGrid* grid = host.ActiveGrid();
    if (!grid) return;
    const std::vector<const RowEntry*> rows = host.ChosenRows();
    Result<ExcelExportOutcome> outcome =
        ExportToExcel(*grid, rows, nullptr, {}, [&host] { return host.StopRequested(); });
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
    const auto stopped = [&host] { return host.StopRequested(); };
    LogDiagnostic("Exporting the session as %s to %s.", format.extension, path->c_str());
    Status written;
    if (commandId == kCmdExportTsv) {
        const TrafficGrid* grid = host.ActiveGrid();
        if (!grid) return;
        written = ExportGridTsv(*grid, host.ChosenRows(), *path, stopped);
    } else {
        const std::vector<const TransactionRecord*> records = host.ChosenRecords();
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
    for (const TransactionRecord* record : records) {
        // Between two files, so every file written holds its whole body.
        if (host.StopRequested()) {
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
