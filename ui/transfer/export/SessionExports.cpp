#include "ui/transfer/export/SessionExports.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/base/AtomicFile.h"
#include "platform/base/UniqueFd.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/model/ContentClassification.h"
#include "ui/model/HttpText.h"
#include "ui/model/TransactionRecord.h"
#include "ui/model/TransactionSerializers.h"
#include "ui/toolkit/Tokenizer.h"

namespace corvane {
namespace {

constexpr size_t kMaxNameBytes = 255;
// A content type's word, cut: the name keeps the room.
constexpr size_t kMaxExtensionBytes = 32;
// Whole-file exports hold every header and body of the session, cookies and
// tokens among them: the owner's alone, as the session file and the workbook.
constexpr mode_t kExportFileMode = 0600;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ContainsIgnoringAsciiCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < needle.size() && AsciiLower(text[i + j]) == AsciiLower(needle[j])) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

std::string ErrnoText(int error) { return std::strerror(error); }

Status WriteFailure(const std::string& path, const std::string& reason) {
    return Fail("Could not write \"" + path + "\": " + reason);
}

std::string LeftTrimmed(std::string text) {
    size_t start = text.find_first_not_of(" \t\r\n\f\v");
    return start == std::string::npos ? std::string() : text.substr(start);
}

// Opens (making it first when missing) the child folder, never through a link.
int OpenChildFolder(int parent, const std::string& name, UniqueFd& out) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    out = UniqueFd(fd);
    return 0;
}

// A name that opens nothing but an entry of the folder itself.
bool IsSingleEntryName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxNameBytes && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Makes the file anew, so whatever held the name before is never written
// through: a link is not followed, and a hard link to a file elsewhere is
// dropped from the folder instead of being emptied. An earlier export's
// regular file is replaced; anything else under the name is left alone.
int CreateFreshFile(int folder, const std::string& name, UniqueFd& out) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder, name.c_str(), kFlags, 0666);
    if (fd < 0 && errno == EEXIST) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        if (!S_ISREG(st.st_mode)) return EEXIST;
        if (::unlinkat(folder, name.c_str(), 0) != 0) return errno;
        fd = ::openat(folder, name.c_str(), kFlags, 0666);
    }
    if (fd < 0) return errno;
    out = UniqueFd(fd);
    return 0;
}

// SaveMessageBody's bytes into a new file of that name in the folder; a
// partial file is removed.
Status SaveBodyAt(int folder, const std::string& folderPath, const std::string& name,
                  const TransactionMessage& message) {
    if (message.PayloadBytes == 0) return {};
    const std::string shown = folderPath + "/" + name;
    if (!IsSingleEntryName(name)) return WriteFailure(shown, "not a file name");
    UniqueFd file;
    if (int error = CreateFreshFile(folder, name, file))
        return WriteFailure(shown, error == EEXIST ? "not a regular file" : ErrnoText(error));
    for (const ContentBlock& block : message.Blocks) {
        const std::string_view bytes = block.View();
        if (!WriteAll(file.get(), bytes.data(), bytes.size())) {
            const int error = errno;
            ::unlinkat(folder, name.c_str(), 0);
            return WriteFailure(shown, ErrnoText(error));
        }
    }
    return {};
}

// "[part]" or "[id_part]". (Built by appending: g++ 12 gives a false
// -Wrestrict warning on "literal" + std::string in optimised builds.)
std::string PartPrefix(std::string_view part, const uint32_t* id) {
    std::string prefix(1, '[');
    if (id) prefix.append(std::to_string(*id)).push_back('_');
    prefix.append(part).push_back(']');
    return prefix;
}

// The file name part of an export path: "[part]name" (or "[id_part]name")
// with the extension, both pieces from traffic cleaned, and within the length
// limit with the extension kept whole. A clash number n > 1 goes before the
// extension as "~n".
std::string ExportFileComponent(std::string_view headerText, const std::string& prefix, std::string_view name,
                                unsigned clash = 1) {
    std::string ext(1, '.');
    ext += CleanExportExtension(ClassifyHeaderContentType(headerText, "log"));
    std::string stem = prefix;
    if (!name.empty()) stem += CleanExportNameComponent(name);
    // The extension ends the name once: a name that already ends with it
    // ("report.json") does not get it twice, and one that holds it only
    // before a query ("data.json?x=1" cleaned to "data.json_x=1") still gets it.
    if (stem.size() >= ext.size() && stem.compare(stem.size() - ext.size(), ext.size(), ext) == 0)
        stem.resize(stem.size() - ext.size());
    // The stem gives way to the number and the extension.
    const std::string number = clash > 1 ? "~" + std::to_string(clash) : std::string();
    const size_t room = kMaxNameBytes - ext.size() - number.size();
    if (stem.size() > room) stem.resize(room);
    return stem + number + ext;
}

int OpenChosenFolder(const std::string& folder, UniqueFd& out) {
    // The folder the user chose may itself be reached through a link; only
    // what is made below it is held to its descriptor.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    out = UniqueFd(fd);
    return 0;
}

// The error of a whole-file export that `stopped` ended: the atomic replace
// removes what was written, so an earlier file stays as it was.
Status CutShort(size_t done, size_t total, const char* what) {
    return Fail("cut short after " + std::to_string(done) + " of " + std::to_string(total) + " " + what);
}

}  // namespace

bool IsExportColumn(const ReportColumn& column) {
    const std::string caption = LeftTrimmed(column.Caption);
    return !caption.empty() && !ContainsIgnoringAsciiCase(caption, "(Internal)");
}

std::vector<const ReportColumn*> GetExportColumns(const TrafficGrid& grid) {
    std::vector<const ReportColumn*> columns;
    for (const ReportColumn& column : grid.Grid().Model().Columns())
        if (IsExportColumn(column)) columns.push_back(&column);
    return columns;
}

std::string GetExportCellText(const ReportRecord* row, const ReportColumn& column) {
    std::string scratch;
    return std::string(GetExportCellView(row, column, scratch));
}

std::string_view GetExportCellView(const ReportRecord* row, const ReportColumn& column, std::string& scratch) {
    if (!row) return {};
    if (const auto* transactionRow = dynamic_cast<const TransactionRow*>(row))
        return transactionRow->ValueTextView(column.ItemIndex, scratch);
    return row->CaptionView(column.ItemIndex, scratch);
}

std::string SanitizeTsvCell(std::string_view text, bool numberCell) {
    std::string out;
    out.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.push_back(' ');
            ++i;
        } else if (c == '\r' || c == '\n' || c == '\t') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    if (!numberCell && !out.empty() && (out[0] == '=' || out[0] == '+' || out[0] == '-' || out[0] == '@'))
        out.insert(out.begin(), '\'');
    return out;
}

Status ExportGridTsv(const TrafficGrid& grid, std::span<const RowEntry* const> entries, const std::string& path,
                     const std::function<bool()>& stopped) {
    const std::vector<const ReportColumn*> columns = GetExportColumns(grid);
    AtomicWriteOptions options;
    options.mode = kExportFileMode;
    Status written = ReplaceFileAtomicallyWith(
        path,
        [&](int fd) -> Status {
            std::string line, scratch;
            auto flush = [&]() -> Status {
                line += "\r\n";
                if (!WriteAll(fd, line.data(), line.size())) return Fail(ErrnoText(errno));
                line.clear();
                return {};
            };
            for (size_t c = 0; c < columns.size(); ++c) {
                if (c > 0) line.push_back('\t');
                line += SanitizeTsvCell(columns[c]->Caption);
            }
            if (Status s = flush(); !s) return s;
            for (size_t r = 0; r < entries.size(); ++r) {
                // Between two rows, checked once each: the stop's check stays cheap.
                if (stopped && stopped()) return CutShort(r, entries.size(), "rows");
                const ReportRecord* row = entries[r] ? entries[r]->row : nullptr;
                for (size_t c = 0; c < columns.size(); ++c) {
                    if (c > 0) line.push_back('\t');
                    const bool number = row && row->CellKindAt(columns[c]->ItemIndex) == CellKind::Number;
                    line += SanitizeTsvCell(GetExportCellView(row, *columns[c], scratch), number);
                }
                if (Status s = flush(); !s) return s;
            }
            return {};
        },
        options);
    return written ? written : WriteFailure(path, written.error());
}

// XML and JSON are streamed one record at a time, written straight from
// the record without a tree, so memory stays that of one record whatever the
// session's size; a record the serializer refuses ends the export inside the
// atomic replace, leaving any earlier file. `element` appends one record's
// text, separator included; `open` and `close` frame the records, `empty`
// stands for a list without any.
using RecordText = std::function<bool(const TransactionRecord& record, bool first, std::string& text)>;

Status StreamRecords(const std::string& path, std::span<const TransactionRecord* const> records,
                     std::string_view open, std::string_view close, std::string_view empty, std::string_view format,
                     const RecordText& element, const std::function<bool()>& stopped) {
    AtomicWriteOptions options;
    options.mode = kExportFileMode;
    Status written = ReplaceFileAtomicallyWith(
        path,
        [&](int fd) -> Status {
            // Records are small: they go out in large writes, not one each.
            constexpr size_t kWriteChunk = 1 << 20;
            std::string pending;
            pending.reserve(kWriteChunk * 2);
            auto flush = [&]() -> Status {
                if (!WriteAll(fd, pending.data(), pending.size())) return Fail(ErrnoText(errno));
                pending.clear();
                return {};
            };
            bool any = false;
            for (size_t i = 0; i < records.size(); ++i) {
                if (stopped && stopped()) return CutShort(i, records.size(), "transactions");
                const TransactionRecord* record = records[i];
                if (!record) continue;
                if (!any) pending += open;
                if (!element(*record, !any, pending))
                    return Fail("transaction " + std::to_string(record->Id) + " could not be written as " +
                                std::string(format));
                any = true;
                if (pending.size() >= kWriteChunk) {
                    if (Status s = flush(); !s) return s;
                }
            }
            pending += any ? close : empty;
            return flush();
        },
        options);
    return written ? written : WriteFailure(path, written.error());
}

Status ExportSessionXml(std::span<const TransactionRecord* const> records, const SessionTrafficWindow* window,
                        const std::string& path, const std::function<bool()>& stopped) {
    return StreamRecords(
        path, records, "<HTTPData>", "</HTTPData>", "<HTTPData/>", "XML",
        [&](const TransactionRecord& record, bool, std::string& text) {
            return AppendTransactionXml(record, window, text);
        },
        stopped);
}

Status ExportSessionJson(std::span<const TransactionRecord* const> records, const SessionTrafficWindow* window,
                         const std::string& path, const std::function<bool()>& stopped) {
    // The array's styled layout: each element on lines of its own, indented
    // one level.
    return StreamRecords(
        path, records, "[\n   ", "\n]", "[]", "JSON",
        [&](const TransactionRecord& record, bool first, std::string& text) {
            if (!first) text += ",\n   ";
            return AppendTransactionJson(record, window, "   ", text);
        },
        stopped);
}

bool CompareBySendStart(const TransactionRecord* a, const TransactionRecord* b) {
    return a->Timings.sendStart < b->Timings.sendStart;
}

namespace {

// The URL path's segments that name something, each with its leading white
// space removed: an empty one ("//") names nothing, so what follows it is
// still read (two paths that differ after it get names of their own).
std::vector<std::string> NamedPathSegments(std::string_view urlPath) {
    std::vector<std::string> segments;
    if (!urlPath.empty() && urlPath.front() == '/') urlPath.remove_prefix(1);
    if (urlPath.empty()) return segments;
    CTokenizer tokenizer(std::string(urlPath), "/");
    while (tokenizer.HasMoreTokens()) {
        std::string segment = LeftTrimmed(tokenizer.NextTokenRaw());
        if (!segment.empty()) segments.push_back(std::move(segment));
    }
    return segments;
}

}  // namespace

std::string ExportNameFromUrlPath(std::string_view urlPath) {
    std::vector<std::string> segments = NamedPathSegments(urlPath);
    return segments.empty() ? std::string() : std::move(segments.back());
}

namespace {

// Letters, digits and the punctuation that means nothing to a shell's word
// splitting, a path or a terminal; everything else (separators, control
// bytes, blanks, quotes, every byte of a non-ASCII character, which could
// reverse or hide the visible text) becomes "_".
bool IsSafeNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.~+=,@%:").find(c) != std::string_view::npos;
}

std::string ReducedToSafeBytes(std::string_view text, size_t limit) {
    std::string out(text.substr(0, limit));
    for (char& c : out)
        if (!IsSafeNameByte(c)) c = '_';
    return out;
}

}  // namespace

std::string CleanExportNameComponent(std::string_view name) {
    std::string out = ReducedToSafeBytes(name, kMaxNameBytes);
    if (out.empty() || out == "." || out == "..") return "_";
    // Read as an option by the tools the user may run over the folder.
    if (out.front() == '-') out.front() = '_';
    return out;
}

std::string CleanExportExtension(std::string_view extension) {
    std::string out = ReducedToSafeBytes(extension, kMaxExtensionBytes);
    return out.empty() ? "log" : out;
}

std::string BuildNumberedExportFileName(const std::string& folder, std::string_view headerText,
                                        std::string_view partName, std::string_view name, uint32_t id) {
    return folder + "/" +
           ExportFileComponent(headerText, PartPrefix(partName, &id), name);
}

std::string BuildExportFileName(const std::string& folder, std::string_view headerText, std::string_view partName,
                                std::string_view name) {
    return folder + "/" + ExportFileComponent(headerText, PartPrefix(partName, nullptr), name);
}

uint32_t GridNumberOf(const HttpTransaction& transaction) {
    return transaction.IsClient != 0 ? transaction.ClientId : transaction.ServerId;
}

namespace {

// "?..." of the URL's extra part, the fragment left off; empty without one.
std::string_view QueryPart(std::string_view extraInfo) {
    const std::string_view query = extraInfo.substr(0, extraInfo.find('#'));
    return !query.empty() && query.front() == '?' ? query : std::string_view();
}

}  // namespace

std::string ExportNameWithQuery(std::string_view urlPath, std::string_view extraInfo) {
    return ExportNameFromUrlPath(urlPath) + std::string(QueryPart(extraInfo));
}

std::string BodyFileExport::Failure::Text() const {
    // The address on one line: control bytes would break the list the user
    // reads.
    std::string shownUrl = url.substr(0, 200);
    for (char& c : shownUrl)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return "#" + std::to_string(number) + (request ? " request" : " response") + " body of " + shownUrl + ": " +
           reason;
}

BodyFileExport::BodyFileExport(std::string folder, Layout layout) : folder_(std::move(folder)), layout_(layout) {}

void BodyFileExport::NoteFailure(const TransactionRecord& record, bool request, const std::string& reason) {
    ++notWritten_;
    if (failures_.size() < kMaxNamedFailures) failures_.push_back({GridNumberOf(record), request, record.Url, reason});
}

void BodyFileExport::SaveSide(const TransactionRecord& record, bool request, int folder,
                              const std::string& folderPath, const std::string& name) {
    if ((request ? record.Request : record.Response).PayloadBytes == 0) return;
    // A body kept as received is written decoded, as one decoded at capture is.
    const ReadableBody body(record, !request);
    const TransactionMessage& message = body.Message();
    const uint32_t number = GridNumberOf(record);
    const std::string prefix =
        PartPrefix(request ? "request" : "response", layout_ == Layout::Numbered ? &number : nullptr);
    // A name this export already wrote takes the next free number; the
    // search starts past the numbers that name gave out before, so a URL
    // polled thousands of times costs no more than one asked once.
    const std::string base = folderPath + "/" + ExportFileComponent(message.HeaderText, prefix, name);
    unsigned& next = nextClash_[base];
    std::string component;
    for (unsigned clash = std::max(next, 1u);; ++clash) {
        component = ExportFileComponent(message.HeaderText, prefix, name, clash);
        if (!taken_.count(folderPath + "/" + component)) {
            next = clash + 1;
            break;
        }
    }
    if (Status saved = SaveBodyAt(folder, folderPath, component, message); !saved) {
        NoteFailure(record, request, saved.error());
        return;
    }
    taken_.insert(folderPath + "/" + component);
    ++written_;
}

void BodyFileExport::Add(const TransactionRecord& record) {
    if (record.Request.PayloadBytes == 0 && record.Response.PayloadBytes == 0) return;
    auto failBoth = [&](const Status& why) {
        for (bool request : {true, false})
            if ((request ? record.Request : record.Response).PayloadBytes != 0) NoteFailure(record, request, why.error());
    };
    UniqueFd current;
    if (int error = OpenChosenFolder(folder_, current)) return failBoth(WriteFailure(folder_, ErrnoText(error)));
    std::string currentPath = folder_;
    std::string name;
    if (layout_ == Layout::Numbered) {
        name = ExportNameFromUrlPath(record.UrlPath);
    } else {
        auto descend = [&](std::string_view rawName) -> Status {
            const std::string component = CleanExportNameComponent(rawName);
            UniqueFd child;
            currentPath += "/" + component;
            if (int error = OpenChildFolder(current.get(), component, child))
                return WriteFailure(currentPath, ErrnoText(error));
            current = std::move(child);
            return {};
        };
        if (Status s = descend(record.ServerName); !s) return failBoth(s);
        // Every segment but the last is a folder; the last is the name.
        std::vector<std::string> segments = NamedPathSegments(record.UrlPath);
        if (!segments.empty()) {
            name = std::move(segments.back());
            segments.pop_back();
        }
        for (const std::string& segment : segments)
            if (Status s = descend(segment); !s) return failBoth(s);
        name += QueryPart(record.ExtraInfo);
    }
    SaveSide(record, true, current.get(), currentPath, name);
    SaveSide(record, false, current.get(), currentPath, name);
}

std::string BodyFileExport::FailureText(size_t shown) const {
    if (notWritten_ == 0) return {};
    std::string text = std::to_string(notWritten_) + (notWritten_ == 1 ? " body was" : " bodies were") +
                       " not written to \"" + folder_ + "\" (" + std::to_string(written_) + " written):";
    const size_t listed = std::min(failures_.size(), shown);
    for (size_t i = 0; i < listed; ++i) text += "\n" + failures_[i].Text();
    if (notWritten_ > listed) text += "\n... and " + std::to_string(notWritten_ - listed) + " more.";
    return text;
}

namespace {

Status OneRecordExport(const TransactionRecord& record, const std::string& folder, BodyFileExport::Layout layout) {
    BodyFileExport exporter(folder, layout);
    exporter.Add(record);
    if (exporter.Failures().empty()) return {};
    return Fail(exporter.Failures().front().reason);
}

}  // namespace

Status ExportNumberedTransactionFiles(const TransactionRecord& record, const std::string& folder) {
    return OneRecordExport(record, folder, BodyFileExport::Layout::Numbered);
}

Status ExportTransactionFiles(const TransactionRecord& record, const std::string& folder) {
    return OneRecordExport(record, folder, BodyFileExport::Layout::Tree);
}

}  // namespace corvane
