#include "ui/transfer/export/WorkbookExport.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/base/Folders.h"
#include "platform/base/UniqueFd.h"
#include "platform/process/RunProgram.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/model/JsonCodec.h"
#include "ui/transfer/export/SessionExports.h"
#include "ui/transfer/export/WorkbookLibrary.h"

namespace corvane {
namespace {

struct WorkbookCloser {
    const WorkbookLibraryApi* library;
    void operator()(lxw_workbook* workbook) const { library->Close(workbook); }
};

size_t Utf8CharCount(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string_view rest(path);
    while (true) {
        const size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (!dir.empty()) {
            std::string candidate = dir + "/" + program;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

// A name in the folder nobody else holds: the file is made empty here, with
// O_EXCL, and the library then writes over it.
Result<std::string> ClaimWorkbookName(const std::string& folder) {
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        std::string name = std::string("httpdata-") + stamp;
        if (attempt > 1) name.append(1, '-').append(std::to_string(attempt));
        const std::string path = folder + "/" + name + ".xlsx";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return Fail("Cannot create \"" + path + "\": " + std::strerror(errno));
    }
    return Fail("No free workbook name in \"" + folder + "\".");
}

}  // namespace

std::string WorkbookCellText(std::string_view text) {
    std::string cleaned;
    return std::string(WorkbookCellView(text, cleaned));
}

std::string_view WorkbookCellView(std::string_view text, std::string& scratch) {
    // Nearly every cell is short valid UTF-8 already.
    if (text.size() <= kWorkbookMaxCellChars && JsonCodec::IsValidUtf8(text)) return text;
    scratch = JsonCodec::ToValidUtf8(text);
    size_t chars = 0;
    for (size_t i = 0; i < scratch.size(); ++i) {
        if ((static_cast<unsigned char>(scratch[i]) & 0xC0) == 0x80) continue;
        if (chars == kWorkbookMaxCellChars) {
            scratch.resize(i);
            break;
        }
        ++chars;
    }
    return scratch;
}

Result<WorkbookSummary> WriteWorkbook(const TrafficGrid& grid, std::span<const RowEntry* const> entries,
                                      const std::string& path, const std::function<bool()>& stopped) {
    const std::vector<const ReportColumn*> columns = GetExportColumns(grid);
    if (columns.size() > LXW_COL_MAX) return Fail(std::string("Too many columns for a worksheet."));
    std::string unavailable;
    const WorkbookLibraryApi* library = LoadWorkbookLibrary(&unavailable);
    if (!library) return Fail("The workbook library is not available: " + unavailable);
    auto libraryError = [library](lxw_error error) { return std::string(library->ErrorText(error)); };
    // The library's temporary row files go beside the workbook, in the same
    // private folder, not in a shared one.
    const size_t slash = path.rfind('/');
    std::string tmpdir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (tmpdir.empty()) tmpdir.assign(1, '/');
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(library->NewWorkbook(path.c_str(), &options),
                                                            WorkbookCloser{library});
    if (!workbook) return Fail("Cannot create the workbook \"" + path + "\".");
    lxw_worksheet* sheet = library->AddWorksheet(workbook.get(), nullptr);
    if (!sheet) return Fail(std::string("Cannot add a worksheet."));

    std::vector<size_t> widths(columns.size(), 0);
    // Buffers reused by every cell: the grid's text, its cleaned form, and a
    // terminated copy for the library.
    std::string scratch, cleaned, terminated;
    auto writeText = [&](lxw_row_t row, lxw_col_t col, std::string_view raw) -> lxw_error {
        const std::string_view text = WorkbookCellView(raw, cleaned);
        // A text has no more characters than bytes.
        if (text.size() > widths[col]) widths[col] = std::max(widths[col], Utf8CharCount(text));
        terminated.assign(text.data(), text.size());
        return library->WriteString(sheet, row, col, terminated.c_str(), nullptr);
    };
    for (size_t c = 0; c < columns.size(); ++c) {
        if (lxw_error e = writeText(0, static_cast<lxw_col_t>(c), columns[c]->Caption); e != LXW_NO_ERROR)
            return Fail(libraryError(e));
    }
    WorkbookSummary summary;
    const size_t room = kWorkbookMaxRows - 1;
    summary.rowsWritten = std::min(entries.size(), room);
    summary.rowsLeftOut = entries.size() - summary.rowsWritten;
    for (size_t r = 0; r < summary.rowsWritten; ++r) {
        if (stopped && stopped()) return Fail(std::string("The program is ending."));
        const ReportRecord* row = entries[r] ? entries[r]->row : nullptr;
        const auto sheetRow = static_cast<lxw_row_t>(r + 1);
        for (size_t c = 0; c < columns.size(); ++c) {
            const auto col = static_cast<lxw_col_t>(c);
            const int item = columns[c]->ItemIndex;
            lxw_error e;
            const std::string_view caption = GetExportCellView(row, *columns[c], scratch);
            // A number the grid shows as a floor ("326.172+": a transfer
            // quicker than one tick of the clock) was never measured: it goes
            // as the text shown, not as the 0 behind it.
            const bool floor = !caption.empty() && caption.back() == '+';
            const double number =
                row && !floor && row->CellKindAt(item) == CellKind::Number ? row->Number(item) : NAN;
            if (std::isfinite(number)) {
                widths[c] = std::max(widths[c], caption.size());
                e = library->WriteNumber(sheet, sheetRow, col, number, nullptr);
            } else {
                e = writeText(sheetRow, col, caption);
            }
            if (e != LXW_NO_ERROR) return Fail(libraryError(e));
        }
    }
    for (size_t c = 0; c < columns.size(); ++c) {
        const double width = static_cast<double>(std::clamp<size_t>(widths[c] + 2, 4, kWorkbookMaxColumnWidth));
        const auto col = static_cast<lxw_col_t>(c);
        if (lxw_error e = library->SetColumn(sheet, col, col, width, nullptr); e != LXW_NO_ERROR)
            return Fail(libraryError(e));
    }
    lxw_error closed = library->Close(workbook.release());
    if (closed != LXW_NO_ERROR) return Fail(libraryError(closed));
    return summary;
}

Status OpenWithDefaultProgram(const std::string& path) {
    const std::string opener = FindOnPath("xdg-open");
    if (opener.empty()) return Fail(std::string("xdg-open was not found"));
    // Some openers wait for the program they start: one still running after
    // a moment is showing the file and is left to run. A quick end with a
    // status other than 0 means nothing opened it.
    Result<std::optional<int>> run = StartProgram({opener, path}, 2000);
    if (!run) return Fail(run.error());
    if (!run.value() || *run.value() == 0) return {};
    if (*run.value() == 3) return Fail(std::string("the desktop has no program for it"));
    return Fail("xdg-open ended with status " + std::to_string(*run.value()));
}

Result<std::string> PrivateExportsFolder() {
    const std::string folder = JoinPath(TempFolder(), "corvane-exports-" + std::to_string(::getuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail("Cannot create \"" + folder + "\": " + std::strerror(errno));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail("Cannot open \"" + folder + "\": " + std::strerror(errno));
    UniqueFd handle(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Fail("Cannot check \"" + folder + "\": " + std::strerror(errno));
    if (st.st_uid != ::getuid()) return Fail("\"" + folder + "\" belongs to another user.");
    if ((st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0)
        return Fail("Cannot make \"" + folder + "\" private: " + std::strerror(errno));
    return folder;
}

Result<ExcelExportOutcome> ExportToExcel(const TrafficGrid& grid, std::span<const RowEntry* const> entries,
                                         const WorkbookOpener& opener, const std::string& folder,
                                         const std::function<bool()>& stopped) {
    std::string target = folder;
    if (target.empty()) {
        Result<std::string> made = PrivateExportsFolder();
        if (!made) return Fail("Failed to write the workbook: " + made.error());
        target = made.value();
    }
    Result<std::string> path = ClaimWorkbookName(target);
    if (!path) return Fail("Failed to write the workbook: " + path.error());
    Result<WorkbookSummary> summary = WriteWorkbook(grid, entries, path.value(), stopped);
    if (!summary) {
        ::unlink(path.value().c_str());
        return Fail("Failed to write the workbook \"" + path.value() + "\": " + summary.error());
    }
    ExcelExportOutcome outcome;
    outcome.path = path.value();
    if (summary.value().rowsLeftOut > 0)
        outcome.notice = std::to_string(summary.value().rowsLeftOut) +
                         " rows did not fit on the worksheet and were left out.";
    if (opener) {
        if (Status opened = opener(outcome.path); !opened) return Fail(WorkbookNotOpenedText(outcome.path, opened.error()));
    }
    return outcome;
}

std::string WorkbookOpenedText(const std::string& path) {
    return "The workbook was written to \"" + path +
           "\" and opened with the desktop's program for .xlsx files. Save it from there to keep it elsewhere.";
}

std::string WorkbookNotOpenedText(const std::string& path, const std::string& reason) {
    return "No program opens .xlsx files on this computer (" + reason + "). The workbook was written to \"" + path +
           "\".";
}

}  // namespace corvane
