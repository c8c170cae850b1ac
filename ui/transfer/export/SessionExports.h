#pragma once
// The session exports that need no window: the active grid's rows as
// tab-separated text, the records as an XML document or a JSON array, and
// each record's bodies as files, flat with numbered names or in a folder tree
// that follows host and URL path. The workbook export is in WorkbookExport.h.
//
// Whole-file exports go through the atomic replace: a failure leaves any
// earlier file as it was and comes back with its reason. Each asks `stopped`
// before each row or record; once it answers true the export fails the same
// way, its error saying it was cut short and after how many.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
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
struct HttpTransaction;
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
Status ExportGridTsv(const TrafficGrid& grid, std::span<const RowEntry* const> entries, const std::string& path,
                     const std::function<bool()>& stopped = {});
// Root "HTTPData", one "Http" per record, compact, no declaration.
Status ExportSessionXml(std::span<const TransactionRecord* const> records, const SessionTrafficWindow* window,
                        const std::string& path, const std::function<bool()>& stopped = {});
// An array of one object per record, indented.
Status ExportSessionJson(std::span<const TransactionRecord* const> records, const SessionTrafficWindow* window,
                         const std::string& path, const std::function<bool()>& stopped = {});

// a sorts before b by send start; equal starts keep no fixed order.
bool CompareBySendStart(const TransactionRecord* a, const TransactionRecord* b);

// The last segment of the URL path that is not empty (empty segments are
// passed over); names taken from outside input, cleaned.
std::string ExportNameFromUrlPath(std::string_view urlPath);
// The tree export's file name: that name with the URL's query ("?..." of the
// extra part, the fragment left off), so the answers to one path with
// different queries keep names of their own.
std::string ExportNameWithQuery(std::string_view urlPath, std::string_view extraInfo);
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

// The number a row of the grids shows in its "#" column: the client number of
// an outgoing transaction, the server number of an incoming one. Numbered
// body files carry it, so a file leads to its row.
uint32_t GridNumberOf(const HttpTransaction& transaction);

// One body-file export into a chosen folder, flat with numbered names or in
// a folder tree. Every body of every record added gets a file of its own: in
// the tree the name keeps the URL's query, and a name already written by this
// export gets "~2", "~3"... before its extension, so two answers of one URL
// never share a file. A body that could not be written is named, with its
// reason, in Failures().
//
// Every folder and file is made by name under the chosen folder's
// descriptor, one entry at a time, never through a symbolic link; each file
// is created new (an earlier export's regular file of the same name is
// replaced, never written through; anything else under the name fails that
// body).
class BodyFileExport {
public:
    enum class Layout { Numbered, Tree };
    // Failures kept with their text; past it they are only counted.
    static constexpr size_t kMaxNamedFailures = 1000;

    BodyFileExport(std::string folder, Layout layout);

    // Writes the record's request and response bodies; a side without
    // payload gets no file.
    void Add(const TransactionRecord& record);

    // A body not written: the row's "#", its side, its address and why.
    struct Failure {
        uint32_t number = 0;
        bool request = false;
        std::string url;
        std::string reason;
        // "#12 response body of http://host/a?b: Could not write ...: reason"
        std::string Text() const;
    };

    size_t BodiesWritten() const { return written_; }
    size_t BodiesNotWritten() const { return notWritten_; }
    // The first kMaxNamedFailures of them.
    const std::vector<Failure>& Failures() const { return failures_; }
    // For the user: how many bodies were not written and the first few of
    // them; empty when every body was written.
    std::string FailureText(size_t shown = 10) const;

private:
    void SaveSide(const TransactionRecord& record, bool request, int folder, const std::string& folderPath,
                  const std::string& name);
    void NoteFailure(const TransactionRecord& record, bool request, const std::string& reason);

    std::string folder_;
    Layout layout_;
    // Names this export wrote, as "folder path/name", and per name without
    // a number the next number to try.
    std::set<std::string> taken_;
    std::map<std::string, unsigned> nextClash_;
    size_t written_ = 0;
    size_t notWritten_ = 0;
    std::vector<Failure> failures_;
};

// One record's bodies as an export of their own (see BodyFileExport); the
// first failure is returned, the other side is still written.
Status ExportNumberedTransactionFiles(const TransactionRecord& record, const std::string& folder);
Status ExportTransactionFiles(const TransactionRecord& record, const std::string& folder);

}  // namespace corvane
