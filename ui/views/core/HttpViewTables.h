#pragma once
// The name/value tables of the request and response views: the header table
// of one transaction, the trailers, the cookies, the form fields of a
// URL-encoded body, the URL's query parameters and the summary of a
// selection. Each builder takes a record (or none) and returns rows.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/model/TransactionRecord.h"
#include "ui/toolkit/PropertyRows.h"
#include "ui/views/core/ViewSide.h"

namespace corvane {

// The rows of one table and how its name column shows them.
struct PropertyTable {
    bool TreeDisplay = false;  // child rows indented under their parent
    PropertyRows Rows;
};

// Percent-decoded parameter values longer than this are shown as written:
// the table is for reading, and a longer value is better saved and opened.
inline constexpr size_t kMaxDecodedParameterBytes = 4095;

// The notice shown in place of a body too large to format.
inline constexpr char kContentTooLargeToFormat[] =
    "The content is too large to format; save it to a file and open it in an external viewer.";

using HeaderPair = std::pair<std::string, std::string>;

// Each line of a text as the model's line splitter gives it (trimmed, runs of
// line breaks as one), in time linear in the text's length.
void ForEachTextLine(std::string_view text, const std::function<void(std::string_view)>& f);

// Pseudo-headers (":method") first, then ascending ignoring ASCII case.
bool HeaderOrderLess(const HeaderPair& a, const HeaderPair& b);
void SortHeaderPairs(std::vector<HeaderPair>& pairs);

// The text without its lines whose name begins with "x-exhdr-", the rest
// joined with CR LF.
std::string StripExtraHeaders(std::string_view text);
// ":method: GET" splits at its second colon; any other line as a header line.
bool SplitPseudoHeaderLine(std::string_view line, std::string& name, std::string& value);
// Rows of a block of header lines, pseudo-headers first, each group in the
// order of the text; with a non-empty caption a section row comes first.
void AddHeaderRows(PropertyTable& table, std::string_view text, std::string_view caption = {});

// What the header table shows; the view compares it to skip a refill.
struct HeaderTableKey {
    uint32_t Id = 0;
    bool Http2 = false;
    std::string HeaderText;
    std::string MetadataText;
    bool operator==(const HeaderTableKey&) const = default;
};
HeaderTableKey MakeHeaderTableKey(const TransactionRecord& record, ViewSide side);

PropertyTable BuildHeaderTable(const TransactionRecord* record, ViewSide side);
PropertyTable BuildTrailersTable(const TransactionRecord* record);

// Cookie headers by name, ignoring case: "Cookie" and "Cookie2" of a
// request, "Set-Cookie" and "Set-Cookie2" of a response.
bool IsRequestCookieHeader(std::string_view name);
bool IsResponseCookieHeader(std::string_view name);
// Rows of one cookie header value: cut at "&" and ";"; flat gives top-level
// rows, otherwise the first piece is the parent of the following ones.
void AddCookieValue(PropertyTable& table, std::string_view value, bool flat);
PropertyTable BuildCookieTable(const TransactionRecord* record, ViewSide side);

// The value with each "%XX" turned into its byte; nothing when an escape is
// malformed, gives the byte 0 or the result passes the byte limit. With
// plusIsSpace (form bodies) a "+" is a blank, as the form encoding defines it.
std::optional<std::string> DecodeParameterValue(std::string_view value, bool plusIsSpace);
// name=value pairs joined by "&", an optional leading "?" dropped.
PropertyTable BuildParameterTable(std::string_view text, bool plusIsSpace = false);
// The request body's form fields; empty while the body is still arriving.
PropertyTable BuildFormDataTable(const TransactionRecord* record, bool stillStreaming);
// The query of the record's URL: its extra part up to a fragment, without
// the leading "?".
std::string_view UrlQueryText(const TransactionRecord& record);
PropertyTable BuildUrlParameterTable(const TransactionRecord* record);

// Totals and counts of the selected records' side, by method, content type
// and host (request view) or by status and content type (response view).
// Rows without a record count in the number of rows only.
PropertyTable BuildSelectionSummary(const std::vector<const TransactionRecord*>& rows, ViewSide side);

}  // namespace corvane
