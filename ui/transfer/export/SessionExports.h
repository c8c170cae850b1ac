#pragma once
// The session exports that need no window: the active grid's rows as
// tab-separated text, the records as an XML document or a JSON array, and
// each record's bodies as files, flat with numbered names or in a folder tree
// that follows host and URL path. The workbook export is in WorkbookExport.h.
//
// Whole-file exports go through the atomic replace: a failure leaves any
// earlier file as it was and comes back with its reason.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// GridField before Result: g++ warns when an enumerator named Status comes
// after the Status alias.
#include "rules/GridField.h"
#include "platform/base/Result.h"
#include "ui/grids/GridInterfaces.h"
#include "ui/grids/ReportModel.h"

namespace corvane {

class TrafficGrid;
struct SessionTrafficWindow;
struct TransactionRecord;

// A column is exported when its caption, leading white space skipped, is not
// empty and holds no "(Internal)" marker (in any ASCII case: the grids write
// it "(internal)").
bool IsExportColumn(const ReportColumn& column);
// The grid's columns in display order, internal and caption-less ones left out.
std::vector<const ReportColumn*> GetExportColumns(const TrafficGrid& grid);
// The cell's value text (a text cell's own text, a number cell's formatted
// value); empty without a row.
std::string GetExportCellText(const ReportRecord* row, const ReportColumn& column);
// The same text, viewed where the row keeps it, else held in `scratch`; valid
// until `scratch` or the row changes. Exports of many rows use it to spare a
// copy of every cell.
std::string_view GetExportCellView(const ReportRecord* row, const ReportColumn& column, std::string& scratch);

// One TSV cell: CR LF, lone CR, LF and tab each become one space. A text
// cell starting with "=", "+", "-" or "@" gets a leading apostrophe, so a
// spreadsheet opening the file shows a captured text instead of running it
// as a formula; the grids' number cells are left as they are.
std::string SanitizeTsvCell(std::string_view text, bool numberCell = false);

// Header line of captions, then one line per entry, tabs between cells,
// CR LF line ends, no quoting and no byte-order mark.
Status ExportGridTsv(const TrafficGrid& grid, std::span<const RowEntry* const> entries, const std::string& path);
// Root "HTTPData", one "Http" per record, compact, no declaration.
Status ExportSessionXml(std::span<const TransactionRecord* const> records, const SessionTrafficWindow* window,
                        const std::string& path);
// An array of one object per record, indented.
Status ExportSessionJson(std::span<const TransactionRecord* const> records, const SessionTrafficWindow* window,
                         const std::string& path);

// a sorts before b by send start; equal starts keep no fixed order.
bool CompareBySendStart(const TransactionRecord* a, const TransactionRecord* b);

// The last segment of the URL path, or the first empty one met (see the
// walk in the .cpp); names taken from outside input, cleaned.
std::string ExportNameFromUrlPath(std::string_view urlPath);
// One file or folder name taken from traffic (host, path segment, query):
// cut to 255 bytes, every byte outside ASCII letters, digits and "-_.~+=,@%:"
// becomes "_", a leading "-" too, and empty, "." and ".." become "_".
std::string CleanExportNameComponent(std::string_view name);
// The extension word taken from a content type: the same alphabet, cut to 32
// bytes; "log" when nothing is left.
std::string CleanExportExtension(std::string_view extension);

// folder/[id_part]name.ext and folder/[part]name.ext; the extension comes
// from the header's content type ("log" without one) and is left off when
// the file name already holds it.
std::string BuildNumberedExportFileName(const std::string& folder, std::string_view headerText,
                                        std::string_view partName, std::string_view name, uint32_t id);
std::string BuildExportFileName(const std::string& folder, std::string_view headerText, std::string_view partName,
                                std::string_view name);

// One record's request and response bodies as files under `folder`; a side
// without payload gets no file. Every folder and file is made by name under
// the chosen folder's descriptor, one entry at a time, never through a
// symbolic link; each file is created new (an earlier export's regular file
// of the same name is replaced, never written through). The first
// failure is returned; the other side is still written.
Status ExportNumberedTransactionFiles(const TransactionRecord& record, const std::string& folder);
Status ExportTransactionFiles(const TransactionRecord& record, const std::string& folder);

}  // namespace corvane
