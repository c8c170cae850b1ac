#include "ui/mcp/McpTools.h"

#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "ui/mcp/McpJson.h"
#include "ui/model/Base64.h"
#include "ui/model/CharsetDecoding.h"
#include "ui/model/JsonCodec.h"
#include "ui/model/TrustHints.h"
#include "ui/model/TextUtil.h"
#include "ui/views/streams/WebSocketDecoding.h"

namespace corvane {

namespace {

constexpr int32_t kDefaultListLimit = 50;
constexpr int32_t kMaxListLimit = 500;
// Endpoint groups are small and a client usually wants many of them (the
// tool once returned them all), so their pages are larger.
constexpr int32_t kDefaultEndpointLimit = 500;
constexpr int32_t kMaxEndpointLimit = 5000;
constexpr int32_t kDefaultSearchLimit = 50;
constexpr int32_t kMaxSearchLimit = 500;
constexpr int kMaxHeaderWarnings = 16;
constexpr size_t kPreviewBefore = 60;
constexpr size_t kPreviewBytes = 120;

using modeltext::Lower;

// An integral JSON number, or none.
std::optional<int64_t> IntegralValue(const Json::Value& v) {
    if (!v.isIntegral()) return std::nullopt;
    if (v.isInt64()) return v.asInt64();
    if (v.isUInt64()) return static_cast<int64_t>(std::min<uint64_t>(v.asUInt64(), INT64_MAX));
    double d = v.asDouble();
    if (d >= 9.2e18) return INT64_MAX;
    return static_cast<int64_t>(d);
}

int32_t ToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

uint32_t GetIdArgument(const Json::Value& arguments) {
    if (!arguments.isObject()) return 0;
    auto v = IntegralValue(arguments["id"]);
    if (!v || *v < 0 || *v > UINT32_MAX) return 0;
    return static_cast<uint32_t>(*v);
}

bool IsTokenChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'*+-.^_|~`", c) != nullptr && c != 0;
}

void AddHeaderWarning(Json::Value& block, int lineNumber, const char* reason, int& count, bool& truncated) {
    if (count >= kMaxHeaderWarnings) {
        truncated = true;
        return;
    }
    Json::Value w(Json::objectValue);
    w["lineNumber"] = lineNumber;
    w["reason"] = reason;
    block["headerWarnings"].append(std::move(w));
    ++count;
}

void ParseHeaderLine(std::string_view line, Json::Value& block, int lineNumber, int& count, bool& truncated) {
    if (line.empty()) return;
    if (lineNumber == 1 && IsHttpStartLine(line)) return;
    if (line[0] == ' ' || line[0] == '\t') {
        AddHeaderWarning(block, lineNumber, "continuation_line", count, truncated);
        return;
    }
    const bool pseudo = line[0] == ':';
    size_t colon = line.find(':', pseudo ? 1 : 0);
    if (colon == std::string_view::npos) {
        AddHeaderWarning(block, lineNumber, pseudo ? "empty_name" : "missing_colon", count, truncated);
        return;
    }
    std::string_view name = line.substr(0, colon);
    bool valid = !name.empty() && name != ":";
    for (size_t i = pseudo ? 1 : 0; valid && i < name.size(); ++i) valid = IsTokenChar(static_cast<unsigned char>(name[i]));
    if (!valid) {
        AddHeaderWarning(block, lineNumber, "invalid_name", count, truncated);
        return;
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    Json::Value header(Json::objectValue);
    header["name"] = std::string(name);
    header["value"] = std::string(value);
    block["headers"].append(std::move(header));
}

bool InEscapeRange(uint32_t cp) {
    static const std::pair<uint32_t, uint32_t> kRanges[] = {
        {0x0000, 0x0008}, {0x000B, 0x000C}, {0x000E, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x200B, 0x200F},
        {0x2028, 0x2029}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x2069}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}};
    for (const auto& [low, high] : kRanges)
        if (cp >= low && cp <= high) return true;
    return false;
}

const McpTransactionSummary& SummaryOf(const McpTransactionDetail& d) { return d.summary; }

// First offset of `needle` (already folded when not case-sensitive) in `text`,
// in linear time (memmem) over a folded copy when case is ignored.
std::optional<size_t> FindFirstMatch(std::string_view text, const std::string& needle, bool caseSensitive) {
    if (needle.empty() || text.size() < needle.size()) return std::nullopt;
    std::string folded;
    std::string_view haystack = text;
    if (!caseSensitive) {
        folded = Lower(text);
        haystack = folded;
    }
    const void* hit = ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
    if (hit == nullptr) return std::nullopt;
    return static_cast<size_t>(static_cast<const char*>(hit) - haystack.data());
}

std::string BuildMatchPreview(std::string_view text, size_t offset) {
    size_t start = offset <= kPreviewBefore ? 0 : offset - kPreviewBefore;
    std::string_view slice = text.substr(start, kPreviewBytes);
    DecodedBodyText decoded = DecodeBodyText(slice.data(), static_cast<int>(slice.size()), "");
    return decoded.Binary ? std::string() : decoded.Text;
}

struct SearchState {
    std::string query;
    bool caseSensitive = false;
    uint32_t cursor = 0;
    int32_t limit = kDefaultSearchLimit;
    int64_t scannedBytes = 0;
    int32_t scannedCount = 0;
    uint32_t lastId = 0;
    bool complete = false;
    std::string needle;
    Json::Value matches{Json::arrayValue};
};

void AddMatch(SearchState& s, uint32_t id, const char* field, size_t offset, std::string preview) {
    Json::Value m(Json::objectValue);
    m["id"] = id;
    m["field"] = field;
    m["offset"] = Json::UInt64(offset);
    m["preview"] = std::move(preview);
    s.matches.append(std::move(m));
}

void SearchTextField(SearchState& s, uint32_t id, const char* field, std::string_view text) {
    s.scannedBytes += static_cast<int64_t>(text.size());
    if (auto at = FindFirstMatch(text, s.needle, s.caseSensitive)) AddMatch(s, id, field, *at, BuildMatchPreview(text, *at));
}

// True when a match was added; `base` is where `body` stands in the field.
bool SearchBodyBytes(SearchState& s, uint32_t id, const char* field, std::string_view body,
                     const std::string& charset, size_t base) {
    if (body.empty()) return false;
    DecodedBodyText decoded = DecodeBodyText(body.data(), ToInt32(static_cast<int64_t>(body.size())), charset);
    if (!decoded.Binary) {
        if (auto at = FindFirstMatch(decoded.Text, s.needle, s.caseSensitive)) {
            AddMatch(s, id, field, base + *at, BuildMatchPreview(decoded.Text, *at));
            return true;
        }
        return false;
    }
    // A body that is not text as a whole (a WebSocket side with one binary
    // message among text ones, say) is shown by get_transaction a slice at a
    // time, and a slice of text in it shows as text: the search reads the
    // same slices, so that what get_transaction shows is found. Each reaches
    // a needle's length into the next, so that a match across a slice's end
    // is found too; the offset is the slice's plus the match's in its text.
    if (s.needle.empty()) return false;
    const size_t slice = static_cast<size_t>(kMcpDefaultSliceBytes);
    for (size_t start = 0; start < body.size(); start += slice) {
        const size_t rest = body.size() - start;
        DecodedBodyText piece =
            DecodeBodyText(body.data() + start, static_cast<int>(std::min(rest, slice + s.needle.size() - 1)), charset);
        if (piece.Binary) piece = DecodeBodyText(body.data() + start, static_cast<int>(std::min(rest, slice)), charset);
        if (piece.Binary) continue;
        if (auto at = FindFirstMatch(piece.Text, s.needle, s.caseSensitive)) {
            AddMatch(s, id, field, base + start + *at, BuildMatchPreview(piece.Text, *at));
            return true;
        }
    }
    return false;
}

void SearchBodyField(SearchState& s, uint32_t id, const char* field, const std::string& body,
                     const std::string& contentType) {
    s.scannedBytes += static_cast<int64_t>(body.size());
    SearchBodyBytes(s, id, field, body, GetCharsetFromContentType(contentType), 0);
}

// A gRPC side is length-prefixed frames (gRPC-Web's text form given with its
// Base64 undone): the prefixes make the body binary as a whole, so each
// frame's bytes are searched on their own, as the messages pane lists them,
// at their offset in the body get_transaction gives. A compressed message is
// not text and is passed over. A body that is not frames throughout is
// searched as any other.
void SearchGrpcBodyField(SearchState& s, uint32_t id, const char* field, const std::string& body,
                         const std::string& contentType) {
    std::vector<std::pair<size_t, size_t>> frames;  // payload offset, length
    size_t at = 0;
    while (at + 5 <= body.size()) {
        const uint32_t length = (static_cast<uint32_t>(static_cast<uint8_t>(body[at + 1])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(body[at + 2])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(body[at + 3])) << 8) |
                                static_cast<uint8_t>(body[at + 4]);
        if (length > body.size() - at - 5) break;
        if ((static_cast<uint8_t>(body[at]) & 0x01) == 0) frames.emplace_back(at + 5, length);
        at += 5 + length;
    }
    if (at != body.size()) {
        SearchBodyField(s, id, field, body, contentType);
        return;
    }
    s.scannedBytes += static_cast<int64_t>(body.size());
    const std::string charset = GetCharsetFromContentType(contentType);
    for (const auto& [offset, length] : frames)
        if (SearchBodyBytes(s, id, field, std::string_view(body).substr(offset, length), charset, offset)) return;
}

// A WebSocket side is searched as get_transaction gives it, a message at a
// time (a long connection's side is hundreds of megabytes decoded): each
// piece with the end of the one before it, so a match across two is found;
// the offset is the side's.
// False when `stopped` ended the walk.
bool SearchWebSocketSide(SearchState& s, uint32_t id, const char* field, TransactionRecord& record, bool clientSide,
                         const std::string& contentType, const McpStopped& stopped = {}) {
    if (s.needle.empty()) return true;
    const std::string charset = GetCharsetFromContentType(contentType);
    const bool utf8 = charset.empty() || Lower(charset) == "utf-8";
    std::string carry;
    // The piece's text as the search reads it, or none when it is not text.
    auto textOf = [&](std::string_view bytes, std::string& decodedText) -> std::optional<std::string_view> {
        // UTF-8 text reads as it is: the search of a long connection spends
        // its time here, a message after another.
        if (utf8 && bytes.find('\0') == std::string_view::npos && JsonCodec::IsValidUtf8(bytes)) return bytes;
        DecodedBodyText decoded = DecodeBodyText(bytes.data(), ToInt32(static_cast<int64_t>(bytes.size())), charset);
        if (decoded.Binary) return std::nullopt;
        decodedText = std::move(decoded.Text);
        return std::string_view(decodedText);
    };
    bool cut = false;
    VisitWebSocketSide(record, clientSide, [&](uint64_t offset, std::string_view piece) {
        if (stopped && stopped()) {
            cut = true;
            return true;
        }
        s.scannedBytes += static_cast<int64_t>(piece.size());
        std::string joined = carry;
        joined.append(piece);
        std::string decodedText;
        uint64_t textAt = offset - carry.size();
        std::optional<std::string_view> text = textOf(joined, decodedText);
        if (!text && !carry.empty()) {
            // The end of a binary message before it does not make a text one binary.
            textAt = offset;
            text = textOf(piece, decodedText);
        }
        if (text) {
            if (auto at = FindFirstMatch(*text, s.needle, s.caseSensitive)) {
                AddMatch(s, id, field, textAt + *at, BuildMatchPreview(*text, *at));
                return true;
            }
        }
        const size_t keep = std::min(joined.size(), s.needle.size() - 1);
        carry.assign(joined, joined.size() - keep, keep);
        return false;
    });
    return !cut;
}

// Of a WebSocket side read as the pane shows it: what the note says of the
// messages capture kept compressed, and whether the body is whole.
void SetWebSocketSideBody(McpTransactionDetail& d, bool request, WebSocketSideText text) {
    std::string note;
    if (text.KeptMessages > 0) {
        const size_t n = text.KeptMessages;
        note = std::to_string(n) + (n == 1 ? " message" : " messages") + " sent by the " +
               (request ? "client" : "server") + (n == 1 ? " was" : " were") +
               " kept compressed as received by capture, as it keeps a message that inflates more than " +
               std::to_string(kit::kInflatedKeptRatio) + " times its size as received; " +
               (n == 1 ? "it is" : "they are") + " given decoded, as the messages view shows " +
               (n == 1 ? "it." : "them.");
        const size_t otherwise = text.Undecodable - text.NotKeptBefore;
        if (otherwise > 0)
            note += " " + std::to_string(otherwise) + " of them cannot be decoded (damaged, past " +
                    std::to_string(kMaxDecodedMessageBytes >> 20) +
                    " MiB, or a message before not kept whole) and " + (otherwise == 1 ? "is" : "are") +
                    " given as received.";
        if (text.NotKeptBefore > 0)
            note += " " + std::to_string(text.NotKeptBefore) + " of them " +
                    (text.NotKeptBefore == 1 ? "is" : "are") +
                    " not decoded: earlier messages of this socket were not kept, and " +
                    (text.NotKeptBefore == 1 ? "it is" : "they are") + " given as received.";
        if (text.BinaryCut > 0)
            note += " Of " + std::to_string(text.BinaryCut) + " binary " +
                    (text.BinaryCut == 1 ? "message" : "messages") + " only the first " +
                    std::to_string(kDecodedBinaryKeptBytes) + " decoded bytes each are given.";
    }
    (request ? d.requestBody : d.responseBody) = std::move(text.Bytes);
    (request ? d.requestBodyTotal : d.responseBodyTotal) = static_cast<int64_t>(text.Total);
    (request ? d.requestDecodeNote : d.responseDecodeNote) = std::move(note);
    (request ? d.requestDecodeFailed : d.responseDecodeFailed) = text.Undecodable > 0;
    if (text.BinaryCut > 0) (request ? d.requestComplete : d.responseComplete) = false;
}

void AddFinding(Json::Value& findings, const char* severity, const char* code, const std::string& message,
                const std::string& hint) {
    Json::Value f(Json::objectValue);
    f["severity"] = severity;
    f["code"] = code;
    f["message"] = message;
    f["hint"] = hint;
    findings.append(std::move(f));
}

bool HasBlockingOrWarningFinding(const Json::Value& findings) {
    for (const Json::Value& f : findings) {
        const std::string severity = f["severity"].asString();
        if (severity == "blocking" || severity == "warning") return true;
    }
    return false;
}

}  // namespace

std::string TransactionNotInSessionText(uint32_t id) {
    return "transaction " + std::to_string(id) + " is not in the session";
}

int32_t GetIntArgument(const Json::Value& arguments, const char* name, int32_t fallback) {
    if (!arguments.isObject()) return fallback;
    auto v = IntegralValue(arguments[name]);
    return v ? ToInt32(*v) : fallback;
}

std::string GetStringArgument(const Json::Value& arguments, const char* name) {
    if (!arguments.isObject() || !arguments[name].isString()) return {};
    return arguments[name].asString();
}

bool ContainsIgnoreCase(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return true;
    if (pattern.size() > text.size()) return false;
    std::string t = Lower(text);
    std::string p = Lower(pattern);
    return ::memmem(t.data(), t.size(), p.data(), p.size()) != nullptr;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) { return modeltext::EqualsNoCase(a, b); }

std::string GetStatusClass(std::string_view status) {
    if (status.empty()) return "none";
    switch (status[0]) {
        case '1': return "1xx";
        case '2': return "2xx";
        case '3': return "3xx";
        case '4': return "4xx";
        case '5': return "5xx";
        default: return "other";
    }
}

bool HasHttpError(std::string_view status) { return !status.empty() && (status[0] == '4' || status[0] == '5'); }

Json::Value BuildSummaryJson(const McpTransactionSummary& s) {
    Json::Value v(Json::objectValue);
    v["id"] = s.id;
    v["isClient"] = s.isClient;
    if (s.isClient)
        v["clientId"] = s.clientId;
    else
        v["serverId"] = s.serverId;
    v["method"] = s.method;
    v["url"] = s.url;
    v["host"] = s.host;
    v["path"] = s.path;
    v["scheme"] = s.scheme;
    v["status"] = s.status;
    v["version"] = s.version;
    v["application"] = s.application;
    v["user"] = s.user;
    v["ip"] = s.ip;
    v["hasHttpError"] = HasHttpError(s.status);
    v["hasConnectionError"] = s.hasConnectionError;
    const char* outcome = "complete";
    if (s.outcomeCode == 1) outcome = "no_response";
    if (s.outcomeCode == 2) outcome = "short_body";
    if (s.outcomeCode == 3 && s.isWebsocket) outcome = "stream_closed";
    // What the engine said of the exchange stays first; a response dropped
    // while paused is no complete one either.
    if (s.responseNotKept && s.outcomeCode != 1 && s.outcomeCode != 2) outcome = "not_kept_paused";
    // Nothing has ended it yet: it is no complete one either.
    else if (s.responseArriving && s.outcomeCode == 0) outcome = "in_progress";
    v["outcome"] = outcome;
    v["isModified"] = s.isModified;
    v["isWebsocket"] = s.isWebsocket;
    v["isSse"] = s.isSse;
    v["isGrpc"] = s.isGrpc;
    v["requestContentType"] = s.requestContentType;
    v["responseContentType"] = s.responseContentType;
    v["requestBodySize"] = std::max(0, s.requestBodySize);
    v["responseBodySize"] = std::max(0, s.responseBodySize);
    v["durationMs"] = std::isfinite(s.durationMs) && s.durationMs > 0 ? s.durationMs : 0.0;
    return v;
}

ListTransactionsQuery ParseListTransactionsArgs(const Json::Value& arguments) {
    ListTransactionsQuery q;
    q.host = GetStringArgument(arguments, "host");
    q.method = GetStringArgument(arguments, "method");
    q.status = GetStringArgument(arguments, "status");
    q.application = GetStringArgument(arguments, "application");
    q.urlContains = GetStringArgument(arguments, "urlContains");
    if (arguments.isObject() && arguments["isClient"].isBool()) q.isClient = arguments["isClient"].asBool() ? 1 : 0;
    q.skip = std::max(0, GetIntArgument(arguments, "skip", 0));
    q.limit = GetIntArgument(arguments, "limit", kDefaultListLimit);
    if (q.limit <= 0) q.limit = kDefaultListLimit;
    if (q.limit > kMaxListLimit) q.limit = kMaxListLimit;
    return q;
}

Json::Value FilterTransactionSummaries(const std::vector<McpTransactionSummary>& summaries,
                                       const ListTransactionsQuery& q) {
    Json::Value items(Json::arrayValue);
    int64_t matches = 0;
    // The page also ends where one more item would make the reply too large
    // (long URLs); "returned" then tells the client where to go on.
    size_t cost = 0;
    bool full = false;
    for (const McpTransactionSummary& s : summaries) {
        if (q.isClient != -1 && static_cast<int32_t>(s.isClient) != q.isClient) continue;
        if (!ContainsIgnoreCase(s.host, q.host)) continue;
        if (!q.method.empty() && !EqualsIgnoreCase(s.method, q.method)) continue;
        if (!q.status.empty() && !EqualsIgnoreCase(s.status, q.status)) continue;
        if (!ContainsIgnoreCase(s.application, q.application)) continue;
        if (!ContainsIgnoreCase(s.url, q.urlContains)) continue;
        ++matches;
        if (matches > q.skip && !full && static_cast<int32_t>(items.size()) < q.limit) {
            Json::Value item = BuildSummaryJson(s);
            const size_t itemCost = McpToolReplyTextCost(ToCompactJson(item)) + 2;  // and its commas
            if (cost + itemCost > kMcpListItemsBudgetBytes) {
                full = true;
                continue;
            }
            cost += itemCost;
            items.append(std::move(item));
        }
    }
    Json::Value result(Json::objectValue);
    result["total"] = Json::Int64(matches);
    result["returned"] = items.size();
    result["skip"] = q.skip;
    result["transactions"] = std::move(items);
    return result;
}

bool IsHttpStartLine(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") return true;
    size_t first = line.find(' ');
    size_t last = line.rfind(' ');
    if (first == std::string_view::npos || first == 0 || last < first + 2 || last + 1 >= line.size()) return false;
    for (size_t i = 0; i < first; ++i)
        if (!IsTokenChar(static_cast<unsigned char>(line[i]))) return false;
    return line.substr(last + 1, 5) == "HTTP/";
}

Json::Value BuildHeadersJson(const std::string& headerText) {
    Json::Value block(Json::objectValue);
    block["header"] = headerText;
    block["headers"] = Json::Value(Json::arrayValue);
    block["headerWarnings"] = Json::Value(Json::arrayValue);
    int count = 0;
    bool truncated = false;
    int lineNumber = 0;
    size_t start = 0;
    while (start < headerText.size()) {
        size_t end = headerText.find('\n', start);
        size_t stop = end == std::string::npos ? headerText.size() : end;
        std::string_view line(headerText.data() + start, stop - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ParseHeaderLine(line, block, ++lineNumber, count, truncated);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    block["headerWarningsTruncated"] = truncated;
    return block;
}

std::string RenderPrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t cp = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!valid) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        if (InEscapeRange(cp)) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 0xF]);
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

Json::Value BuildBodyJson(const std::string& body, bool complete, bool reconstructed, bool decodeFailed,
                          const std::string& contentType, const std::string& side, int64_t byteOffset,
                          int64_t maxBytes, int64_t wholeSize, int64_t bodyStart) {
    const int64_t held = bodyStart + static_cast<int64_t>(body.size());
    const int64_t total = wholeSize >= 0 ? wholeSize : held;
    const int64_t offset = std::clamp<int64_t>(byteOffset, 0, total);
    int64_t count = maxBytes >= 1 ? maxBytes : kMcpDefaultSliceBytes;
    count = std::min<int64_t>({count, kMcpMaxSliceBytes, total - offset});
    // Never outside the bytes held, whatever the caller built.
    const int64_t at = std::clamp<int64_t>(offset, bodyStart, held);
    count = std::clamp<int64_t>(held - at, 0, offset < bodyStart ? 0 : count);
    const std::string_view slice =
        std::string_view(body).substr(static_cast<size_t>(at - bodyStart), static_cast<size_t>(count));

    Json::Value v(Json::objectValue);
    v["side"] = side;
    v["byteOffset"] = Json::Int64(offset);
    v["returned"] = Json::Int64(count);
    v["total"] = Json::Int64(total);
    v["truncated"] = offset + count < total;
    v["complete"] = complete;
    v["bodySource"] = reconstructed ? "reconstructed" : "wire";
    v["decodeFailed"] = decodeFailed;
    DecodedBodyText decoded =
        DecodeBodyText(slice.data(), static_cast<int>(slice.size()), GetCharsetFromContentType(contentType));
    if (!decoded.Binary) {
        v["textEncoding"] = decoded.Charset;
        v["encodingSource"] = decoded.CharsetGuessed ? "assumed" : "declared";
        v["declaredCharsetUnusable"] = decoded.DeclaredCharsetInvalid;
        v["textLossy"] = decoded.Lossy;
    }
    v["isText"] = !decoded.Binary;
    v["payloadBase64"] = decoded.Binary;
    v["content"] = decoded.Binary ? EncodeBase64(slice) : RenderPrintableText(decoded.Text);
    return v;
}

namespace {

void AddMessagesAndClose(Json::Value& v, const McpTransactionDetail& d) {
    v["request"] = BuildHeadersJson(d.requestHeaders);
    v["response"] = BuildHeadersJson(d.responseHeaders);
    if (d.summary.isSse) {
        v["sseEventsNotKept"] = std::max(0, d.sseEventsNotKept);
        if (!d.sseEventsNotKeptReason.empty()) v["sseEventsNotKeptReason"] = d.sseEventsNotKeptReason;
    }
    if (d.summary.isWebsocket) {
        v["webSocketMessagesNotKept"] = std::max(0, d.webSocketMessagesNotKept);
        if (!d.webSocketMessagesNotKeptReason.empty())
            v["webSocketMessagesNotKeptReason"] = d.webSocketMessagesNotKeptReason;
    }
    if (d.webSocketClose.present) {
        Json::Value close(Json::objectValue);
        close["fromClient"] = d.webSocketClose.fromClient;
        close["reason"] = d.webSocketClose.reason;
        if (d.webSocketClose.codePresent) close["code"] = d.webSocketClose.code;
        v["webSocketClose"] = std::move(close);
    }
}

}  // namespace

Json::Value BuildTransactionJson(const McpTransactionDetail& d, const std::string& side, int64_t byteOffset,
                                 int64_t maxBytes, size_t budgetBytes, int64_t bodyStart) {
    Json::Value v = BuildSummaryJson(SummaryOf(d));
    AddMessagesAndClose(v, d);
    const bool request = side == "request";
    auto slice = [&](int64_t count) {
        v["body"] = request ? BuildBodyJson(d.requestBody, d.requestComplete, d.requestReconstructed,
                                            d.requestDecodeFailed, d.summary.requestContentType, "request",
                                            byteOffset, count, d.requestBodyTotal, bodyStart)
                            : BuildBodyJson(d.responseBody, d.responseComplete, d.responseReconstructed,
                                            d.responseDecodeFailed, d.summary.responseContentType, "response",
                                            byteOffset, count, d.responseBodyTotal, bodyStart);
        const std::string& note = request ? d.requestDecodeNote : d.responseDecodeNote;
        if (!note.empty()) v["body"]["decodeNote"] = note;
        return McpToolReplyCost(v);
    };
    size_t cost = slice(maxBytes);
    if (cost <= budgetBytes) return v;
    // The slice counts what its content costs once encoded (Base64 takes 4
    // bytes per 3, escaped text up to 12 per character, and the reply holds
    // it twice): it is cut to what fits, in proportion, and measured again.
    Json::Value empty = v;
    empty["body"]["content"] = "";
    const size_t base = McpToolReplyCost(empty);
    for (int attempt = 0; attempt < 8 && cost > budgetBytes && base < budgetBytes; ++attempt) {
        const int64_t returned = v["body"]["returned"].asInt64();
        if (returned <= 1) break;
        const double share = static_cast<double>(budgetBytes - base) / static_cast<double>(cost - base);
        int64_t count = static_cast<int64_t>(static_cast<double>(returned) * share * 0.98);
        count = std::clamp<int64_t>(count, 1, returned - 1);
        cost = slice(count);
    }
    return v;
}

namespace {

// A WebSocket side's frames with the response head that says how they are
// coded, for a reader off the window's thread: the record may grow, or go,
// meanwhile. Its decoder keeps no message past the one it hands over and
// takes no window copies, since the side is read once, in order.
std::unique_ptr<TransactionRecord> CopyWebSocketSide(const TransactionRecord& record, bool request) {
    auto copy = std::make_unique<TransactionRecord>();
    copy->IsWebsocket = record.IsWebsocket;
    copy->Request.HeaderText = record.Request.HeaderText;
    copy->Response.HeaderText = record.Response.HeaderText;
    const TransactionMessage& side = request ? record.Request : record.Response;
    TransactionMessage& copied = request ? copy->Request : copy->Response;
    copied.Blocks = side.Blocks;
    // A message kept after a gap reads on from the window carried over it.
    copied.GapWindows = side.GapWindows;
    copy->WebSocketState = std::make_unique<WebSocketPayloadDecoder>(0, UINT64_MAX);
    return copy;
}

// get_transaction's "toFile": the detail (without bodies) and what the
// side's body is made of are taken now; the body is decoded and rebuilt
// only as it is written, off the window's thread.
McpToolResult BodyToFile(const TransactionRecord& record, uint32_t id, McpTransactionDetail d, bool request,
                         const std::string& sideText, const McpBodyFileWriter& writeFile) {
    struct Taken {
        McpTransactionDetail detail;
        std::unique_ptr<TransactionRecord> frames;  // a WebSocket side's
        McpTakenSideBody body;                      // any other side's
    };
    auto taken = std::make_shared<Taken>();
    if (record.IsWebsocket)
        taken->frames = CopyWebSocketSide(record, request);
    else
        taken->body = TakeSideBody(record, request);
    taken->detail = std::move(d);
    McpToolResult deferred;
    deferred.offThread = [taken, request, sideText, id, writeFile](const McpStopped& stopped) mutable {
        McpTransactionDetail& detail = taken->detail;
        uint64_t total = 0;
        const McpBodyPieces pieces = [&](const std::function<bool(std::string_view)>& write) {
            if (!taken->frames)
                return WriteTakenSideBody(taken->body, detail, [&](std::string_view piece) {
                    return !stopped() && write(piece);
                }, total);
            // Message by message, as search_transactions reads them.
            bool whole = true;
            WebSocketSideText text = VisitWebSocketSide(*taken->frames, request, [&](uint64_t, std::string_view piece) {
                whole = !stopped() && write(piece);
                return !whole;
            });
            if (!whole) return false;
            total = text.Total;
            (request ? detail.summary.requestBodySize : detail.summary.responseBodySize) =
                static_cast<int32_t>(std::min<uint64_t>(total, INT32_MAX));
            SetWebSocketSideBody(detail, request, std::move(text));
            return true;
        };
        const std::string path = writeFile ? writeFile(id, sideText, pieces) : std::string();
        if (path.empty()) return McpToolResult::Failure("the body could not be written to a temporary file");
        McpToolResult result;
        Json::Value& v = result.structuredContent;
        v = BuildSummaryJson(detail.summary);
        AddMessagesAndClose(v, detail);
        Json::Value b(Json::objectValue);
        b["side"] = request ? "request" : "response";
        b["total"] = Json::UInt64(total);
        b["path"] = path;
        b["complete"] = request ? detail.requestComplete : detail.responseComplete;
        b["decodeFailed"] = request ? detail.requestDecodeFailed : detail.responseDecodeFailed;
        const std::string& note = request ? detail.requestDecodeNote : detail.responseDecodeNote;
        if (!note.empty()) b["decodeNote"] = note;
        v["body"] = std::move(b);
        // What was taken goes before the reply is sent on.
        taken.reset();
        return result;
    };
    return deferred;
}

}  // namespace

McpToolResult ListingTool(const std::string& name, const std::vector<std::unique_ptr<TransactionRecord>>& records,
                          const Json::Value& arguments, const McpKeepLearntSizes& keep) {
    struct Side {
        size_t summary = 0;
        McpLearntSize learnt;
        std::unique_ptr<TransactionRecord> frames;
    };
    struct Taken {
        std::vector<McpTransactionSummary> summaries;
        std::vector<Side> sides;
    };
    auto taken = std::make_shared<Taken>();
    for (const auto& entry : records) {
        if (!entry) continue;
        taken->summaries.push_back(BuildTransactionSummary(*entry, McpSizeLater::Decoding));
        for (bool request : {true, false}) {
            // An SSE response's size is its events' text, never its frames'.
            if ((!request && entry->IsSse) || !WebSocketSizeNeedsDecoding(*entry, request)) continue;
            Side side;
            side.summary = taken->summaries.size() - 1;
            side.learnt = {entry->Id, entry.get(), request, (request ? entry->Request : entry->Response).Blocks.size(), 0};
            side.frames = CopyWebSocketSide(*entry, request);
            taken->sides.push_back(std::move(side));
        }
    }
    auto reply = [name, arguments](const std::vector<McpTransactionSummary>& summaries) {
        McpToolResult result;
        if (name == "list_transactions")
            result.structuredContent = FilterTransactionSummaries(summaries, ParseListTransactionsArgs(arguments));
        else if (name == "list_endpoints")
            result.structuredContent = ListEndpoints(summaries, arguments);
        else
            result.structuredContent = GetSessionStats(summaries);
        return result;
    };
    if (taken->sides.empty()) return reply(taken->summaries);
    McpToolResult deferred;
    deferred.offThread = [taken, reply, keep](const McpStopped& stopped) mutable {
        std::vector<McpLearntSize> learnt;
        for (Side& side : taken->sides) {
            // Message by message, so a stop ends it at the next one.
            bool cut = false;
            const WebSocketSideText text =
                VisitWebSocketSide(*side.frames, side.learnt.request, [&](uint64_t, std::string_view) {
                    cut = stopped();
                    return cut;
                });
            side.frames.reset();
            if (cut || stopped())
                return McpToolResult::Failure("the listing was stopped while it read the sizes of WebSocket messages");
            side.learnt.size = text.Total;
            McpTransactionSummary& s = taken->summaries[side.summary];
            (side.learnt.request ? s.requestBodySize : s.responseBodySize) =
                static_cast<int32_t>(std::min<uint64_t>(text.Total, INT32_MAX));
            learnt.push_back(side.learnt);
        }
        McpToolResult result = reply(taken->summaries);
        taken.reset();
        if (keep) keep(std::move(learnt));
        return result;
    };
    return deferred;
}

McpToolResult GetTransactionTool(TransactionRecord* record, const Json::Value& arguments,
                                 const McpBodyFileWriter& writeFile) {
    const uint32_t id = GetIdArgument(arguments);
    if (record == nullptr) return McpToolResult::Failure(TransactionNotInSessionText(id));
    const bool toFile = arguments["toFile"].isBool() && arguments["toFile"].asBool();
    int64_t offset = 0;
    int64_t maxBytes = 0;
    if (auto o = IntegralValue(arguments["byteOffset"])) offset = *o;
    if (auto m = IntegralValue(arguments["maxBytes"])) maxBytes = *m;
    // A WebSocket's body is its messages in turn: a slice needs them only
    // as far as it reaches, not the whole of a long connection, and a file
    // takes them from the side's frames one at a time.
    size_t reach = SIZE_MAX;
    if (record->IsWebsocket) {
        const int64_t count = std::min<int64_t>(maxBytes >= 1 ? maxBytes : kMcpDefaultSliceBytes, kMcpMaxSliceBytes);
        reach = toFile ? 0 : static_cast<size_t>(std::max<int64_t>(offset, 0)) + static_cast<size_t>(count);
    }
    const std::string sideText = arguments["side"].isString() ? arguments["side"].asString() : "response";
    const bool request = sideText == "request";
    // A file's side is decoded as it is written, off the window's thread:
    // its size is learnt there, not by decoding it here first.
    const McpSizeLater later =
        toFile && record->IsWebsocket ? (request ? McpSizeLater::Request : McpSizeLater::Response) : McpSizeLater::None;
    McpTransactionDetail d;
    BuildTransactionDetail(*record, d, reach, !toFile, later);
    if (toFile) return BodyToFile(*record, id, std::move(d), request, sideText, writeFile);
    int64_t bodyStart = 0;
    if (record->IsWebsocket) {
        WebSocketSideText text =
            ReadWebSocketSide(*record, request, static_cast<uint64_t>(std::max<int64_t>(offset, 0)), reach);
        bodyStart = static_cast<int64_t>(text.Start);
        SetWebSocketSideBody(d, request, std::move(text));
    } else {
        DecodeKeptBody(*record, d, request);
    }
    McpToolResult result;
    result.structuredContent =
        BuildTransactionJson(d, request ? "request" : "response", offset, maxBytes, kMcpToolResultBudgetBytes, bodyStart);
    return result;
}

McpToolResult FinishHere(McpToolResult result) {
    if (!result.offThread) return result;
    return result.offThread([] { return false; });
}

std::string QuoteCurlArgument(std::string_view text) { return SingleQuoteForShell(text); }

namespace {

// One argument given to an exec'd program is at most 128 KiB on Linux; a
// longer body goes through the shell's printf builtin, which has no limit.
constexpr size_t kLongestCurlBodyArgument = 96 * 1024;

// A body a single-quoted argument carries as it is, that a terminal paste
// leaves alone and a JSON reply holds unchanged: UTF-8 text without control
// bytes other than tab, line feed and carriage return.
bool IsCurlTextBody(std::string_view body) {
    for (char ch : body) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F) return false;
    }
    return JsonCodec::IsValidUtf8(body);
}

// A printf format, single-quoted, that writes exactly these bytes: printable
// ASCII as it stands, "%" doubled, everything else (the quote, the backslash,
// NUL and other control bytes, bytes from 0x80) as a three-digit octal escape.
std::string PrintfFormatFor(std::string_view bytes) {
    std::string out = "'";
    out.reserve(bytes.size() * 2 + 2);
    for (char ch : bytes) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u == '%') {
            out += "%%";
        } else if (u >= 0x20 && u < 0x7F && u != '\'' && u != '\\') {
            out.push_back(ch);
        } else {
            const char octal[] = {'\\', static_cast<char>('0' + (u >> 6)), static_cast<char>('0' + ((u >> 3) & 7)),
                                  static_cast<char>('0' + (u & 7))};
            out.append(octal, sizeof octal);
        }
    }
    return out + "'";
}

struct CurlHeaderLine {
    std::string_view name;
    std::string_view value;
};

// The header lines after the request line, each split at its first colon,
// the value's leading blanks and tabs removed; empty lines and lines without
// a colon are skipped.
std::vector<CurlHeaderLine> CurlHeaderLines(std::string_view headers) {
    std::vector<CurlHeaderLine> lines;
    size_t start = headers.find('\n');
    if (start == std::string_view::npos) return lines;
    ++start;
    while (start < headers.size()) {
        const size_t end = headers.find('\n', start);
        std::string_view line = headers.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t colon = line.find(':');
        if (!line.empty() && colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            lines.push_back({line.substr(0, colon), value});
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

bool HasCurlHeader(const std::vector<CurlHeaderLine>& lines, std::string_view name) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const CurlHeaderLine& line) { return EqualsIgnoreCase(line.name, name); });
}

}  // namespace

// The command replays the captured request and nothing else, whatever the
// captured bytes hold: "-q" first keeps the user's curlrc out, "-g" stops
// "[]" and "{}" in the URL from expanding into several requests,
// "--path-as-is" keeps "/./" and "/../" in the path, "--url" keeps a URL
// starting with "-" from being read as an option, the body goes as
// "--data-raw" (never "@file") or through stdin, HEAD is "-I" (with "-X HEAD"
// curl waits for the body the answer announces), an empty value is written
// "Name;" (curl drops "Name:"), and the headers curl would add on its own are
// removed when the captured request had none.
CurlCommand BuildCurlCommand(const McpTransactionDetail& d) {
    CurlCommand c;
    const std::string method = d.summary.method.empty() ? "GET" : d.summary.method;
    const bool head = method == "HEAD";
    const std::vector<CurlHeaderLine> lines = CurlHeaderLines(d.requestHeaders);
    const std::string& body = d.requestBody;
    c.requestBodySize = ToInt32(static_cast<int64_t>(body.size()));
    // A captured "Content-Length: 0" is a body too: curl sends that header
    // only with data.
    bool sendBody = !body.empty() || HasCurlHeader(lines, "content-length");
    if (head && sendBody) {
        // curl cannot send HEAD with a body and then not wait for one.
        c.bodyOmitted = !body.empty();
        sendBody = false;
    }
    const bool viaStdin = sendBody && (!IsCurlTextBody(body) || body.size() > kLongestCurlBodyArgument);

    if (viaStdin)
        c.command = (IsCurlTextBody(body) ? "printf '%s' " + QuoteCurlArgument(body) : "printf " + PrintfFormatFor(body)) +
                    " | ";
    c.command += "curl -q -g --path-as-is ";
    c.command += head ? "-I" : "-X " + QuoteCurlArgument(method);
    c.command += " --url " + QuoteCurlArgument(d.summary.url);
    for (const CurlHeaderLine& line : lines) {
        if (EqualsIgnoreCase(line.name, "content-length") || EqualsIgnoreCase(line.name, "host")) continue;
        // curl reads "-H @name" as a file of headers to send.
        if (line.name.empty() || line.name.front() == '@') continue;
        std::string header(line.name);
        if (line.value.empty())
            header += ';';
        else
            header.append(": ").append(line.value);
        c.command += " -H " + QuoteCurlArgument(header);
    }
    std::vector<std::string_view> ownHeaders = {"Host", "User-Agent", "Accept"};
    if (sendBody) ownHeaders.insert(ownHeaders.end(), {"Content-Type", "Expect"});
    for (std::string_view name : ownHeaders)
        if (!HasCurlHeader(lines, name)) c.command += " -H " + QuoteCurlArgument(std::string(name) + ":");
    if (viaStdin)
        c.command += " --data-binary @-";
    else if (sendBody)
        c.command += " --data-raw " + QuoteCurlArgument(body);
    return c;
}

std::string BuildCurlCommandLines(const std::vector<TransactionRecord*>& records) {
    std::string text;
    for (TransactionRecord* record : records) {
        if (!record) continue;
        McpTransactionDetail d;
        BuildTransactionDetail(*record, d);
        if (!text.empty()) text += '\n';
        text += BuildCurlCommand(d).command;
    }
    return text;
}

McpToolResult ExportAsCurlTool(TransactionRecord* record, const Json::Value& arguments) {
    const uint32_t id = GetIdArgument(arguments);
    if (record == nullptr) return McpToolResult::Failure(TransactionNotInSessionText(id));
    McpTransactionDetail d;
    BuildTransactionDetail(*record, d);
    CurlCommand c = BuildCurlCommand(d);
    McpToolResult result;
    result.structuredContent["id"] = id;
    result.structuredContent["command"] = c.command;
    result.structuredContent["requestBodySize"] = c.requestBodySize;
    result.structuredContent["bodyOmitted"] = c.bodyOmitted;
    if (McpToolReplyCost(result.structuredContent) > kMcpToolResultBudgetBytes && !d.requestBody.empty()) {
        // A body too large for one reply is left out like one a command line
        // cannot carry; get_transaction's "toFile" gives it whole.
        d.requestBody.clear();
        result.structuredContent["command"] = BuildCurlCommand(d).command;
        result.structuredContent["bodyOmitted"] = true;
    }
    return result;
}

namespace {

Json::Value SearchResultJson(SearchState& s) {
    Json::Value result(Json::objectValue);
    result["query"] = s.query;
    result["returned"] = s.matches.size();
    result["matches"] = std::move(s.matches);
    result["scannedBytes"] = Json::Int64(s.scannedBytes);
    result["scannedCount"] = s.scannedCount;
    result["complete"] = s.complete;
    if (!s.complete) result["cursor"] = s.lastId;
    return result;
}

// A WebSocket side whose messages capture kept compressed: searching it
// inflates each of them (seconds for a long hot-reload socket).
bool SideNeedsInflating(const TransactionRecord& record, bool request) {
    return record.IsWebsocket && (request ? record.Request : record.Response).KeptCompressedMessages > 0;
}

}  // namespace

McpToolResult SearchTransactionsTool(const std::vector<std::unique_ptr<TransactionRecord>>& records,
                                     const Json::Value& arguments) {
    auto state = std::make_shared<SearchState>();
    SearchState& s = *state;
    s.query = GetStringArgument(arguments, "query");
    s.caseSensitive = arguments.isObject() && arguments["caseSensitive"].isBool() && arguments["caseSensitive"].asBool();
    if (arguments.isObject()) {
        if (auto c = IntegralValue(arguments["cursor"]); c && *c >= 0) s.cursor = static_cast<uint32_t>(std::min<int64_t>(*c, UINT32_MAX));
    }
    const int32_t limit = GetIntArgument(arguments, "limit", 0);
    s.limit = limit <= 0 ? kDefaultSearchLimit : std::min(limit, kMaxSearchLimit);
    s.needle = s.caseSensitive ? s.query : Lower(s.query);

    // The sides of a socket kept compressed, searched off the window's
    // thread from copies of their frames; the page ends with that socket.
    struct TakenSide {
        const char* field;
        bool request;
        std::string contentType;
        std::unique_ptr<TransactionRecord> frames;
    };
    struct Taken {
        uint32_t id = 0;
        std::vector<TakenSide> sides;
    };
    auto taken = std::make_shared<Taken>();
    bool stopped = false;
    for (auto entry = records.begin(); entry != records.end(); ++entry) {
        const std::unique_ptr<TransactionRecord>& record = *entry;
        if (!record || record->Id <= s.cursor) continue;
        if (s.scannedCount > 0 &&
            (static_cast<int32_t>(s.matches.size()) >= s.limit || s.scannedBytes >= kMcpSearchBudgetBytes)) {
            stopped = true;
            break;
        }
        McpTransactionDetail d;
        // A WebSocket's sides are read a message at a time below, not built
        // whole; the sizes, which the search does not give, are not learnt
        // where that takes inflating a side.
        BuildTransactionDetail(*record, d, record->IsWebsocket ? 0 : SIZE_MAX, true, McpSizeLater::Decoding);
        // A body kept as received is searched as get_transaction gives it: decoded.
        if (!record->IsWebsocket) {
            DecodeKeptBody(*record, d, true);
            DecodeKeptBody(*record, d, false);
        }
        ++s.scannedCount;
        s.lastId = d.summary.id;
        SearchTextField(s, d.summary.id, "url", d.summary.url);
        SearchTextField(s, d.summary.id, "requestHeader", d.requestHeaders);
        SearchTextField(s, d.summary.id, "responseHeader", d.responseHeaders);
        if (record->IsWebsocket) {
            // Both sides of such a socket go, so that the record's decoder
            // is neither made nor fed here and the matches keep the order of
            // the fields.
            const bool inflating =
                !s.needle.empty() && (SideNeedsInflating(*record, true) || SideNeedsInflating(*record, false));
            for (bool request : {true, false}) {
                const char* field = request ? "requestBody" : "responseBody";
                const std::string& type = request ? d.summary.requestContentType : d.summary.responseContentType;
                if (inflating)
                    taken->sides.push_back({field, request, type, CopyWebSocketSide(*record, request)});
                else
                    SearchWebSocketSide(s, d.summary.id, field, *record, request, type);
            }
            if (!taken->sides.empty()) {
                taken->id = d.summary.id;
                // The page ends here; a later call goes on after this socket.
                stopped = std::any_of(std::next(entry), records.end(),
                                      [&](const auto& later) { return later && later->Id > s.cursor; });
                break;
            }
        } else if (record->IsGrpc) {
            SearchGrpcBodyField(s, d.summary.id, "requestBody", d.requestBody, d.summary.requestContentType);
            SearchGrpcBodyField(s, d.summary.id, "responseBody", d.responseBody, d.summary.responseContentType);
        } else {
            SearchBodyField(s, d.summary.id, "requestBody", d.requestBody, d.summary.requestContentType);
            SearchBodyField(s, d.summary.id, "responseBody", d.responseBody, d.summary.responseContentType);
        }
    }
    s.complete = !stopped;
    McpToolResult result;
    if (taken->sides.empty()) {
        result.structuredContent = SearchResultJson(s);
        return result;
    }
    result.offThread = [state, taken](const McpStopped& stop) mutable {
        for (TakenSide& side : taken->sides) {
            const bool whole =
                SearchWebSocketSide(*state, taken->id, side.field, *side.frames, side.request, side.contentType, stop);
            side.frames.reset();
            if (!whole || (stop && stop()))
                return McpToolResult::Failure("the search was stopped while it read WebSocket messages");
        }
        taken.reset();
        McpToolResult done;
        done.structuredContent = SearchResultJson(*state);
        return done;
    };
    return result;
}

Json::Value SearchTransactions(const std::vector<std::unique_ptr<TransactionRecord>>& records,
                               const Json::Value& arguments) {
    return FinishHere(SearchTransactionsTool(records, arguments)).structuredContent;
}

std::string BuildPathTemplate(std::string_view path) {
    if (path.empty()) return {};
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        const bool digits = !segment.empty() && std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; });
        const bool hex = segment.size() >= 16 && std::all_of(segment.begin(), segment.end(), [](char c) {
                             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
                         });
        out.append(digits || hex ? std::string_view("{id}") : segment);
        if (slash == std::string_view::npos) break;
        out.push_back('/');
        start = slash + 1;
    }
    return out;
}

Json::Value ListEndpoints(const std::vector<McpTransactionSummary>& summaries, const Json::Value& arguments) {
    struct Stats {
        int64_t count = 0, httpErrors = 0, connectionErrors = 0, requestBytes = 0, responseBytes = 0;
        double durationSum = 0;
    };
    std::map<std::tuple<std::string, std::string, std::string>, Stats> groups;
    for (const McpTransactionSummary& s : summaries) {
        Stats& g = groups[{s.host, s.method, BuildPathTemplate(s.path)}];
        ++g.count;
        g.httpErrors += HasHttpError(s.status);
        g.connectionErrors += s.hasConnectionError;
        g.durationSum += s.durationMs;
        // 64-bit sums: a busy endpoint passes 2 GiB, which 32 bits would turn negative.
        g.requestBytes += std::max(0, s.requestBodySize);
        g.responseBytes += std::max(0, s.responseBodySize);
    }
    std::vector<std::pair<std::tuple<std::string, std::string, std::string>, Stats>> entries(groups.begin(), groups.end());
    std::vector<int64_t> counts;
    counts.reserve(entries.size());
    for (const auto& e : entries) counts.push_back(e.second.count);
    for (const auto& [from, to] : ExchangeSortSwaps(counts)) std::swap(entries[from], entries[to]);

    int64_t cursor = 0;
    if (auto c = arguments.isObject() ? IntegralValue(arguments["cursor"]) : std::nullopt; c && *c > 0) cursor = *c;
    int32_t limit = GetIntArgument(arguments, "limit", kDefaultEndpointLimit);
    if (limit <= 0) limit = kDefaultEndpointLimit;
    limit = std::min(limit, kMaxEndpointLimit);

    Json::Value list(Json::arrayValue);
    size_t cost = 0;
    size_t next = static_cast<size_t>(std::min<int64_t>(cursor, static_cast<int64_t>(entries.size())));
    for (; next < entries.size() && static_cast<int32_t>(list.size()) < limit; ++next) {
        const auto& [key, g] = entries[next];
        Json::Value e(Json::objectValue);
        e["host"] = std::get<0>(key);
        e["method"] = std::get<1>(key);
        e["pathTemplate"] = std::get<2>(key);
        e["count"] = Json::Int64(g.count);
        e["httpErrorCount"] = Json::Int64(g.httpErrors);
        e["connectionErrorCount"] = Json::Int64(g.connectionErrors);
        e["requestBytes"] = Json::Int64(g.requestBytes);
        e["responseBytes"] = Json::Int64(g.responseBytes);
        e["averageDurationMs"] = g.count < 1 ? 0.0 : g.durationSum / static_cast<double>(g.count);
        // A page ends early where one more group would make the reply too
        // large, but never empty: a single group always fits.
        const size_t itemCost = McpToolReplyTextCost(ToCompactJson(e)) + 2;
        if (!list.empty() && cost + itemCost > kMcpListItemsBudgetBytes) break;
        cost += itemCost;
        list.append(std::move(e));
    }
    Json::Value result(Json::objectValue);
    result["total"] = Json::UInt64(entries.size());
    result["endpoints"] = std::move(list);
    if (next < entries.size()) result["cursor"] = Json::UInt64(next);
    return result;
}

std::vector<std::pair<size_t, size_t>> ExchangeSortSwaps(const std::vector<int64_t>& countsIn) {
    // The published order is that of an exchange sort: for each position i,
    // each later k in turn is swapped with i when its count is greater than
    // the count now at i. Walking every pair is quadratic (minutes for a
    // session of 100,000 endpoints); a tree of maxima finds each k that the
    // walk would swap directly, and yields the very same swaps.
    std::vector<int64_t> counts = countsIn;
    const size_t n = counts.size();
    std::vector<std::pair<size_t, size_t>> swaps;
    if (n < 2) return swaps;
    size_t leaves = 1;
    while (leaves < n) leaves <<= 1;
    std::vector<int64_t> tree(2 * leaves, std::numeric_limits<int64_t>::min());
    for (size_t i = 0; i < n; ++i) tree[leaves + i] = counts[i];
    for (size_t i = leaves - 1; i > 0; --i) tree[i] = std::max(tree[2 * i], tree[2 * i + 1]);
    auto set = [&](size_t i, int64_t value) {
        size_t node = leaves + i;
        tree[node] = value;
        for (node >>= 1; node > 0; node >>= 1) tree[node] = std::max(tree[2 * node], tree[2 * node + 1]);
    };
    // The first position at or after `from` whose count is greater than `value`, or n.
    auto firstGreater = [&](size_t from, int64_t value) {
        if (from >= n) return n;
        size_t node = leaves + from;
        if (tree[node] > value) return from;
        // Up while the remaining right part of this subtree holds nothing greater.
        for (;;) {
            while (node & 1) {
                node >>= 1;
                if (node == 0) return n;
            }
            ++node;  // the next subtree to the right
            if (tree[node] > value) break;
        }
        while (node < leaves) node = tree[2 * node] > value ? 2 * node : 2 * node + 1;
        return node - leaves < n ? node - leaves : n;
    };
    for (size_t i = 0; i + 1 < n; ++i) {
        size_t k = firstGreater(i + 1, counts[i]);
        while (k < n) {
            swaps.emplace_back(i, k);
            std::swap(counts[i], counts[k]);
            set(i, counts[i]);
            set(k, counts[k]);
            k = firstGreater(k + 1, counts[i]);
        }
    }
    return swaps;
}

Json::Value GetSessionStats(const std::vector<McpTransactionSummary>& summaries) {
    int64_t clients = 0, httpErrors = 0, connectionErrors = 0, websockets = 0, sse = 0, grpc = 0;
    int64_t requestBytes = 0, responseBytes = 0;
    double durationSum = 0;
    std::map<std::string, int64_t> hosts, methods, classes;
    for (const McpTransactionSummary& s : summaries) {
        clients += s.isClient;
        httpErrors += HasHttpError(s.status);
        connectionErrors += s.hasConnectionError;
        websockets += s.isWebsocket;
        sse += s.isSse;
        grpc += s.isGrpc;
        if (!s.host.empty()) ++hosts[s.host];
        if (!s.method.empty()) ++methods[s.method];
        ++classes[GetStatusClass(s.status)];
        requestBytes += std::max(0, s.requestBodySize);
        responseBytes += std::max(0, s.responseBodySize);
        durationSum += s.durationMs;
    }
    auto counts = [](const std::map<std::string, int64_t>& m) {
        Json::Value v(Json::objectValue);
        for (const auto& [name, n] : m) v[name] = Json::Int64(n);
        return v;
    };
    const int64_t total = static_cast<int64_t>(summaries.size());
    Json::Value r(Json::objectValue);
    r["transactionCount"] = Json::Int64(total);
    r["clientTransactionCount"] = Json::Int64(clients);
    r["serverTransactionCount"] = Json::Int64(total - clients);
    r["httpErrorCount"] = Json::Int64(httpErrors);
    r["connectionErrorCount"] = Json::Int64(connectionErrors);
    r["websocketCount"] = Json::Int64(websockets);
    r["sseCount"] = Json::Int64(sse);
    r["grpcCount"] = Json::Int64(grpc);
    r["hostCount"] = Json::UInt64(hosts.size());
    r["requestBytes"] = Json::Int64(requestBytes);
    r["responseBytes"] = Json::Int64(responseBytes);
    r["averageDurationMs"] = total == 0 ? 0.0 : durationSum / static_cast<double>(total);
    r["hosts"] = counts(hosts);
    r["methods"] = counts(methods);
    r["statusClasses"] = counts(classes);
    return r;
}

Json::Value DiagnoseCapture(const McpCaptureDiagnostics& d) {
    Json::Value findings(Json::arrayValue);
    // A service that is gone says it all: the driver and pause findings
    // would point at a restart of the driver or the Start button, and
    // neither brings capture back.
    if (d.serviceGone)
        AddFinding(findings, "blocking", "service_gone",
                   "The Corvane capture service has stopped, so no traffic is intercepted or recorded.",
                   // The remedy the window's bar gives, for the mode it runs in.
                   d.serviceGoneRemedy.empty()
                       ? std::string("Start the capture service again; Corvane notices when it is back and captures again.")
                       : d.serviceGoneRemedy + ".");
    else if (d.driverStatus == 0)
        AddFinding(findings, "blocking", "driver_down", "The capture driver is not running, so no traffic can be intercepted.",
                   "Restart Corvane; its service sets up the capture driver when it starts.");
    else if (d.driverStatus == -1)
        AddFinding(findings, "info", "driver_status_unknown", "The capture driver status has not been reported yet.",
                   "The service answers the status query shortly after it starts; try again a little later.");
    if (!d.capturing && !d.serviceGone)
        AddFinding(findings, "blocking", "capture_paused", "Capture is paused, so new requests are not recorded.",
                   "Press the Start button on the toolbar to resume capture.");
    if (!d.sslCertificateInstalled)
        AddFinding(findings, "warning", "ssl_certificate_missing",
                   "The HTTPS certificate is not installed, so HTTPS traffic cannot be decrypted.",
                   "Install the certificate from Corvane's settings, then restart the browser or application.");
    if (static_cast<int32_t>(d.filteredRequestCount) > 0)
        AddFinding(findings, "info", "filter_rules_dropped",
                   std::to_string(d.filteredRequestCount) + " requests were removed by filter rules in this session.",
                   "filterRuleHits lists the rules that removed them and their hit counts.");
    std::set<std::string> confirmedHosts;
    for (const McpUndecryptedHost& h : d.undecryptedHosts)
        if (h.confirmed) confirmedHosts.insert(h.host);
    if (!confirmedHosts.empty())
        AddFinding(findings, "warning", "tls_passthrough",
                   "HTTPS traffic to " + std::to_string(confirmedHosts.size()) +
                       " hosts was not decrypted and is missing from this session.",
                   "undecryptedHosts lists the applications and their hosts; a common cause is a client with a "
                   "certificate store of its own.");
    if (d.undecryptedDetectionUnavailable)
        AddFinding(findings, "info", "tls_passthrough_unavailable",
                   "This build does not detect undecrypted HTTPS connections.",
                   "An empty undecryptedHosts means nothing looks for them, not that every connection was decrypted.");
    if (static_cast<int32_t>(d.transactionCount) == 0 && d.capturing && d.driverStatus == 1)
        AddFinding(findings, "warning", "session_empty", "Capture is running but the session is empty.",
                   "Make requests from the application to inspect; when the result stays empty, check the filter rules.");
    if (d.capturing && d.driverStatus == 1 && static_cast<int32_t>(d.transactionCount) > 0 &&
        !HasBlockingOrWarningFinding(findings))
        AddFinding(findings, "info", "healthy", "Capture is running, the driver is ready and the session holds traffic.",
                   "Use list_transactions to see what was captured.");

    Json::Value r(Json::objectValue);
    r["capturing"] = d.capturing;
    r["driverStatus"] = d.driverStatus == 1 ? "up" : d.driverStatus == 0 ? "down" : "unknown";
    r["sslCertificateInstalled"] = d.sslCertificateInstalled;
    r["transactionCount"] = d.transactionCount;
    r["filterRuleCount"] = d.filterRuleCount;
    r["filteredRequestCount"] = d.filteredRequestCount;
    Json::Value hits(Json::arrayValue);
    for (const McpRuleHit& h : d.ruleHits) {
        Json::Value v(Json::objectValue);
        v["id"] = std::max(0, h.ruleId);
        v["name"] = h.ruleName;
        v["hits"] = std::max(0, h.count);
        hits.append(std::move(v));
    }
    r["filterRuleHits"] = std::move(hits);
    Json::Value undecrypted(Json::arrayValue);
    for (const McpUndecryptedHost& h : d.undecryptedHosts) {
        Json::Value v(Json::objectValue);
        v["application"] = h.application;
        v["host"] = h.host;
        v["confirmed"] = h.confirmed;
        undecrypted.append(std::move(v));
    }
    r["undecryptedHosts"] = std::move(undecrypted);
    r["findings"] = std::move(findings);
    return r;
}

}  // namespace corvane
