#pragma once
// The main frame's import and export commands: SAZ and HAR import, the log
// import, and the workbook, XML, JSON, TSV and body-file exports. Every box
// and picker goes through gui::Prompts; what the frame owns (the store, the
// grids, the catalog, the capture state) is reached through
// TransferCommandHost, so the commands run the same in the program and in
// tests. The frame routes a command id with HandleTransferCommand.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// GridField before Result: g++ warns when an enumerator named Status comes
// after the Status alias.
#include "rules/GridField.h"
#include "platform/gui/Prompts.h"
#include "ui/grids/GridInterfaces.h"
#include "ui/transfer/ImportPlan.h"

namespace corvane {

class HttpReaderEvents;
class RulesCatalog;
class TrafficGrid;
struct HttpTransaction;
struct SessionTrafficWindow;
struct TransactionRecord;

inline constexpr int kCmdExportExcel = 32784;
inline constexpr int kCmdExportXml = 32785;
inline constexpr int kCmdExportJson = 32786;
inline constexpr int kCmdExportTsv = 32787;
inline constexpr int kCmdExportNumberedFiles = 32790;
inline constexpr int kCmdExportFileTree = 32791;
inline constexpr int kCmdImportHar = 33613;
inline constexpr int kCmdImportSaz = 33614;
inline constexpr int kCmdImportLogs = 32869;

class TransferCommandHost {
public:
    virtual ~TransferCommandHost() = default;

    // Import side.
    virtual bool ImportBusy() const = 0;
    virtual bool StoreHasRecords() const = 0;
    virtual const RulesCatalog& Catalog() const = 0;
    virtual uint64_t NextImportSerial() = 0;
    // Replaces the session with imported transactions; capture ends paused.
    virtual void ReplaceSession(std::vector<std::unique_ptr<HttpTransaction>> transactions) = 0;
    // The log import: the session is cleared, the events are delivered while
    // the store imports, and the frame refreshes and pauses capture after.
    virtual void BeginLogImport() = 0;
    virtual HttpReaderEvents& CaptureEvents() = 0;
    virtual void EndLogImport() = 0;

    // Export side.
    virtual const TrafficGrid* ActiveGrid() const = 0;
    // The active grid's selected rows when two or more are selected, else all.
    virtual std::vector<const RowEntry*> ChosenRows() const = 0;
    // The selected records when two or more are selected, else the whole
    // store in arrival order.
    virtual std::vector<const TransactionRecord*> ChosenRecords() const = 0;
    virtual const SessionTrafficWindow* TimeOrigin() const = 0;
    // The program is ending (a stop signal, the window's close): long work
    // returns early.
    virtual bool StopRequested() const { return false; }
    // Long work (an import, an export) runs in steps on the window's thread:
    // between its Begin and End the host shows its progress ("Exporting 12
    // of 40 transactions...", `total` 0 when unknown) and may keep the window
    // answering at each step. A step is asked before each record, row or file
    // set, from whichever thread does the work; true: stop. `steps` is how
    // many it stands for: several entries a thread beside the window looked
    // at meanwhile, or 0 for a wait on such a thread.
    virtual void BeginLongWork(const std::string& /*verb*/, const std::string& /*unit*/, uint64_t /*total*/) {}
    virtual void EndLongWork() {}
    virtual bool WorkStep(uint64_t /*steps*/ = 1) { return StopRequested(); }
};

// Every import route while another import is pending.
inline constexpr char kImportBusyText[] = "Another import is in progress. Try again when it has completed.";
// The confirmation before an import replaces a non-empty session.
inline constexpr char kReplaceSessionQuestion[] =
    "The data captured so far will be replaced by the imported data. Continue?";

// One chosen session file: an archive (Saz) or an HTTP archive (Har).
struct SessionFileChoice {
    ImportSourceKind kind = ImportSourceKind::Saz;
    std::string path;
};

void ImportSessionFilesCommand(int commandId, TransferCommandHost& host, gui::Prompts& prompts);
// What the SAZ and HAR commands and the session load do with the chosen
// files: refused while an import runs, the replace confirmation, then the
// pipeline; the session is replaced only when every step succeeded.
void ImportSessionFiles(const std::vector<SessionFileChoice>& files, TransferCommandHost& host,
                        gui::Prompts& prompts);
void ImportLogsCommand(TransferCommandHost& host, gui::Prompts& prompts);
void ExportWorkbookCommand(TransferCommandHost& host, gui::Prompts& prompts);
void ExportDocumentCommand(int commandId, TransferCommandHost& host, gui::Prompts& prompts);
void ExportBodyFilesCommand(int commandId, TransferCommandHost& host, gui::Prompts& prompts);

// Runs the command when it is one of these; false for any other id.
bool HandleTransferCommand(int commandId, TransferCommandHost& host, gui::Prompts& prompts);

}  // namespace corvane
