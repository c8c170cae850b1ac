#include "ui/views/core/HttpViewTables.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "ui/model/HttpText.h"
#include "ui/model/TextUtil.h"

namespace corvane {
namespace {

using modeltext::EqualsNoCase;
using modeltext::IsSpace;
using modeltext::LowerChar;

std::string_view SkipLeadingSpace(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    return s;
}


void AddPairs(PropertyTable& table, const std::vector<HeaderPair>& pairs) {
    for (const HeaderPair& p : pairs) table.Rows.AddChildRow(p.first, p.second, false, std::nullopt);
}

std::string_view SideMetadata(const TransactionRecord& r, ViewSide side) {
    return side == ViewSide::Request ? r.RequestMetadataRaw : r.ResponseMetadataRaw;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerChar(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "%.3f" without the locale: GTK may set LC_NUMERIC from the environment.
std::string FormatKilobytes(uint64_t bytes, uint64_t count) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(bytes) / 1024.0, std::chars_format::fixed, 3);
    std::string out(buf, res.ptr);
    out += " kb (" + std::to_string(count) + ")";
    return out;
}

struct Bucket {
    uint64_t Bytes = 0;
    uint64_t Count = 0;
};
using BucketMap = std::map<std::string, Bucket>;

void AddToBucket(BucketMap& map, const std::string& key, uint64_t bytes) {
    Bucket& b = map[key.empty() ? std::string("[empty]") : key];
    b.Bytes += bytes;
    b.Count += 1;
}

void AddBucketRows(PropertyTable& table, const char* caption, const BucketMap& map) {
    const size_t parent = table.Rows.AddChildRow(caption, {}, true, std::nullopt);
    for (const auto& [key, bucket] : map)
        table.Rows.AddChildRow(key, FormatKilobytes(bucket.Bytes, bucket.Count), false, parent);
}

}  // namespace

void ForEachTextLine(std::string_view text, const std::function<void(std::string_view)>& f) {
    // The model's line splitter cuts at the first CR LF of what is left, or
    // at the first LF when no CR LF is left; this walks the same lines
    // without copying the rest of the text for each one.
    size_t pos = 0;
    size_t crlf = text.find("\r\n");
    size_t lf = text.find('\n');
    while (pos < text.size()) {
        if (crlf != std::string_view::npos && crlf < pos) crlf = text.find("\r\n", pos);
        if (lf != std::string_view::npos && lf < pos) lf = text.find('\n', pos);
        const size_t cut = crlf != std::string_view::npos ? crlf : lf;
        if (cut == std::string_view::npos) {
            std::string_view last = modeltext::TrimView(text.substr(pos));
            if (!last.empty()) f(last);
            return;
        }
        f(modeltext::TrimView(text.substr(pos, cut - pos)));
        pos = cut;
        while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
    }
}

bool HeaderOrderLess(const HeaderPair& a, const HeaderPair& b) {
    const bool pa = !a.first.empty() && a.first[0] == ':';
    const bool pb = !b.first.empty() && b.first[0] == ':';
    if (pa != pb) return pa;
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                        [](char x, char y) { return LowerChar(x) < LowerChar(y); });
}

void SortHeaderPairs(std::vector<HeaderPair>& pairs) { std::stable_sort(pairs.begin(), pairs.end(), HeaderOrderLess); }

std::string StripExtraHeaders(std::string_view text) {
    std::string out;
    bool first = true;
    ForEachTextLine(text, [&](std::string_view line) {
        if (modeltext::StartsWithNoCase(SkipLeadingSpace(line), "x-exhdr-")) return;
        if (!first) out += "\r\n";
        out += line;
        first = false;
    });
    return out;
}

bool SplitPseudoHeaderLine(std::string_view line, std::string& name, std::string& value) {
    if (line.size() > 1 && line[0] == ':') {
        size_t second = line.find(':', 1);
        if (second != std::string_view::npos) {
            name = std::string(SkipLeadingSpace(line.substr(0, second)));
            value = std::string(SkipLeadingSpace(line.substr(second + 1)));
            return true;
        }
    }
    return SplitHeaderLine(line, name, value);
}

void AddHeaderRows(PropertyTable& table, std::string_view text, std::string_view caption) {
    text = SkipLeadingSpace(text);
    if (text.empty()) return;
    if (!caption.empty()) table.Rows.AddSection(caption, {});
    std::vector<HeaderPair> pseudo, regular;
    ForEachTextLine(text, [&](std::string_view line) {
        HeaderPair p;
        if (!SplitPseudoHeaderLine(line, p.first, p.second)) p = {std::string(line), {}};
        (!p.first.empty() && p.first[0] == ':' ? pseudo : regular).push_back(std::move(p));
    });
    AddPairs(table, pseudo);
    AddPairs(table, regular);
}

HeaderTableKey MakeHeaderTableKey(const TransactionRecord& r, ViewSide side) {
    HeaderTableKey key;
    key.Id = r.Id;
    key.Http2 = r.ProtocolVersion >= 20 || r.StreamId != 0;
    key.HeaderText = SideMessage(r, side).HeaderText;
    key.MetadataText = std::string(SideMetadata(r, side));
    return key;
}

PropertyTable BuildHeaderTable(const TransactionRecord* r, ViewSide side) {
    PropertyTable table;
    if (!r) return table;
    const bool http2 = r->ProtocolVersion >= 20 || r->StreamId != 0;
    std::string block = SideMessage(*r, side).HeaderText;
    std::string firstLine;
    if (!SplitFirstLine(block, firstLine) || firstLine.empty()) return table;
    table.Rows.AddSection(side == ViewSide::Request ? "[Request]" : "[Response]", firstLine);

    if (http2) {
        std::string metadata = StripExtraHeaders(SideMetadata(*r, side));
        if (!metadata.empty()) {
            AddHeaderRows(table, metadata);
            return table;
        }
    }
    std::vector<HeaderPair> pairs;
    ForEachTextLine(block, [&](std::string_view line) {
        HeaderPair p;
        bool split = http2 ? SplitPseudoHeaderLine(line, p.first, p.second) : SplitHeaderLine(line, p.first, p.second);
        if (split) pairs.push_back(std::move(p));
    });
    SortHeaderPairs(pairs);
    AddPairs(table, pairs);
    return table;
}

PropertyTable BuildTrailersTable(const TransactionRecord* r) {
    PropertyTable table;
    if (r && !r->IsWebsocket) AddHeaderRows(table, r->TrailersRaw, "[Trailers]");
    return table;
}

void AddCookieValue(PropertyTable& table, std::string_view value, bool flat) {
    std::optional<size_t> parent;
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t cut = value.find_first_of("&;", pos);
        std::string_view piece = value.substr(pos, cut == std::string_view::npos ? std::string_view::npos : cut - pos);
        // A piece of blanks only (the tail of "a=1; ") names nothing.
        if (!SkipLeadingSpace(piece).empty()) {
            size_t eq = piece.find('=');
            std::string name(SkipLeadingSpace(piece.substr(0, eq)));
            std::string val = eq == std::string_view::npos ? std::string() : std::string(SkipLeadingSpace(piece.substr(eq + 1)));
            const size_t row = table.Rows.AddChildRow(name, val, false, flat ? std::nullopt : parent);
            if (!flat && !parent) parent = row;
        }
        if (cut == std::string_view::npos) break;
        pos = cut + 1;
    }
}

bool IsRequestCookieHeader(std::string_view name) { return EqualsNoCase(name, "Cookie") || EqualsNoCase(name, "Cookie2"); }

bool IsResponseCookieHeader(std::string_view name) {
    return EqualsNoCase(name, "Set-Cookie") || EqualsNoCase(name, "Set-Cookie2");
}

PropertyTable BuildCookieTable(const TransactionRecord* r, ViewSide side) {
    PropertyTable table;
    if (!r || r->IsWebsocket) return table;
    const bool request = side == ViewSide::Request;
    ForEachTextLine(SideMessage(*r, side).HeaderText, [&](std::string_view line) {
        std::string name, value;
        if (!SplitHeaderLine(line, name, value)) return;
        if (request && IsRequestCookieHeader(name)) {
            table.TreeDisplay = false;
            AddCookieValue(table, value, true);
        } else if (!request && IsResponseCookieHeader(name)) {
            table.TreeDisplay = true;
            AddCookieValue(table, value, false);
        }
    });
    return table;
}

std::optional<std::string> DecodeParameterValue(std::string_view value, bool plusIsSpace) {
    std::string out;
    out.reserve(std::min(value.size(), kMaxDecodedParameterBytes + 1));
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '%') {
            if (i + 2 >= value.size()) return std::nullopt;
            int hi = HexDigit(value[i + 1]), lo = HexDigit(value[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            if (c == '\0') return std::nullopt;
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            c = ' ';
        }
        if (out.size() >= kMaxDecodedParameterBytes) return std::nullopt;
        out.push_back(c);
    }
    return out;
}

PropertyTable BuildParameterTable(std::string_view text, bool plusIsSpace) {
    PropertyTable table;
    if (!text.empty() && text.front() == '?') text.remove_prefix(1);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t cut = text.find('&', pos);
        std::string_view piece = text.substr(pos, cut == std::string_view::npos ? std::string_view::npos : cut - pos);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            std::string name(SkipLeadingSpace(piece.substr(0, eq)));
            std::string_view raw = eq == std::string_view::npos ? std::string_view() : SkipLeadingSpace(piece.substr(eq + 1));
            std::optional<std::string> decoded = DecodeParameterValue(raw, plusIsSpace);
            table.Rows.AddChildRow(name, decoded ? *decoded : std::string(raw), false, std::nullopt);
        }
        if (cut == std::string_view::npos) break;
        pos = cut + 1;
    }
    return table;
}

PropertyTable BuildFormDataTable(const TransactionRecord* r, bool stillStreaming) {
    PropertyTable table;
    if (!r || r->IsWebsocket || stillStreaming) return table;
    const ReadableBody readable(*r, false);
    if (!readable.Message().IsTextBody()) return table;
    bool truncated = false;
    std::string body = GetMessageBody(readable.Message(), &truncated);
    if (truncated) {
        table.Rows.AddChildRow(kContentTooLargeToFormat, {}, false, std::nullopt);
        return table;
    }
    return BuildParameterTable(body, true);
}

std::string_view UrlQueryText(const TransactionRecord& r) {
    std::string_view extra = r.ExtraInfo;
    extra = extra.substr(0, extra.find('#'));
    if (!extra.empty() && extra.front() == '?') extra.remove_prefix(1);
    return extra;
}

PropertyTable BuildUrlParameterTable(const TransactionRecord* r) {
    if (!r || r->IsWebsocket) return {};
    return BuildParameterTable(UrlQueryText(*r));
}

PropertyTable BuildSelectionSummary(const std::vector<const TransactionRecord*>& rows, ViewSide side) {
    PropertyTable table;
    table.TreeDisplay = true;
    if (rows.empty()) return table;
    const bool request = side == ViewSide::Request;
    uint64_t headerTotal = 0, contentTotal = 0;
    BucketMap first, contentTypes, hosts;
    for (const TransactionRecord* r : rows) {
        if (!r) continue;
        const TransactionMessage& m = SideMessage(*r, side);
        const uint64_t header = m.HeaderText.size();
        const uint64_t content = static_cast<uint64_t>(std::max(m.ContentSizeRaw, 0));
        headerTotal += header;
        contentTotal += content;
        if (request) {
            AddToBucket(first, r->Method, header + content);
            AddToBucket(contentTypes, r->RequestContentType, header + content);
            AddToBucket(hosts, r->ServerName, header + content);
        } else {
            AddToBucket(first, r->StatusCode, header + content);
            AddToBucket(contentTypes, r->ResponseContentType, header + content);
        }
    }
    const size_t main = table.Rows.AddChildRow("Main", {}, true, std::nullopt);
    table.Rows.AddNumberRow(request ? "Request" : "Response", static_cast<int64_t>(rows.size()), main);
    table.Rows.AddNumberRow("Header size", static_cast<int64_t>(headerTotal), main);
    table.Rows.AddNumberRow("Content size", static_cast<int64_t>(contentTotal), main);
    table.Rows.AddNumberRow("Total size", static_cast<int64_t>(headerTotal + contentTotal), main);
    AddBucketRows(table, request ? "Method" : "Status code", first);
    if (!contentTypes.empty()) AddBucketRows(table, "Content type", contentTypes);
    if (request) AddBucketRows(table, "Host", hosts);
    return table;
}

}  // namespace corvane
