#pragma once
// The active grid's rows as a spreadsheet workbook. The workbook is written
// to a new file in a private exports folder under the user's temporary
// folder and handed to the desktop's default program for .xlsx files, where
// the user saves it wherever they like.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// GridField before Result: g++ warns when an enumerator named Status comes
// after the Status alias.
#include "rules/GridField.h"
#include "platform/base/Result.h"
#include "ui/grids/GridInterfaces.h"

namespace corvane {

class TrafficGrid;

// The sheet's limits: a cell holds at most this many characters, a sheet
// this many rows (the captions take the first).
inline constexpr size_t kWorkbookMaxCellChars = 32767;
inline constexpr size_t kWorkbookMaxRows = 1048576;
// Column widths follow the longest cell text, up to this many characters.
inline constexpr size_t kWorkbookMaxColumnWidth = 80;

struct WorkbookSummary {
    size_t rowsWritten = 0;
    size_t rowsLeftOut = 0;  // past the sheet's last row
};

// Text as a workbook accepts it: invalid UTF-8 bytes become U+FFFD, and the
// text is cut at kWorkbookMaxCellChars characters.
std::string WorkbookCellText(std::string_view text);
// The same without a copy when the text is fine as it is (nearly always);
// else the cleaned text held in `scratch`.
std::string_view WorkbookCellView(std::string_view text, std::string& scratch);

// Row 1 the captions of the export columns, then one row per entry: the
// grids' number cells as numbers, every other cell as text (never a formula).
// Written in the library's constant-memory mode.
// `stopped` is asked between rows: once it answers true the writing ends
// with an error and the file is left unfinished.
Result<WorkbookSummary> WriteWorkbook(const TrafficGrid& grid, std::span<const RowEntry* const> entries,
                                      const std::string& path, const std::function<bool()>& stopped = {});

// Hands a written workbook to a program; an error names why it could not.
using WorkbookOpener = std::function<Status(const std::string& path)>;
// xdg-open from PATH with the file as its one argument.
Status OpenWithDefaultProgram(const std::string& path);

// The private folder (0700, ours, not a link) under the temporary folder,
// made when missing.
Result<std::string> PrivateExportsFolder();

struct ExcelExportOutcome {
    std::string path;     // the workbook written
    std::string notice;   // for the user when not empty (rows left out)
};

// What the user reads once the desktop had the workbook: where it is and
// whether a program opened it (and why not).
std::string WorkbookOpenedText(const std::string& path);
std::string WorkbookNotOpenedText(const std::string& path, const std::string& reason);

// Writes "httpdata-YYYYMMDD-HHMMSS.xlsx" (a new name, never an existing
// file) in `folder` (empty: the private exports folder) and, with an opener,
// opens it. The error is the message for the user. A workbook whose writing
// `stopped` ended is removed, never opened.
Result<ExcelExportOutcome> ExportToExcel(const TrafficGrid& grid, std::span<const RowEntry* const> entries,
                                         const WorkbookOpener& opener = OpenWithDefaultProgram,
                                         const std::string& folder = {}, const std::function<bool()>& stopped = {});

}  // namespace corvane
