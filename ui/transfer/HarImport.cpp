#include "ui/transfer/HarImport.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "ui/model/JsonCodec.h"
#include "ui/transfer/ImportPreChecks.h"
#include "ui/transfer/ImportSourceFile.h"
#include "ui/transfer/SazImport.h"
#include "ui/transfer/Utf8Strict.h"

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Validates without building anything but the decoded keys of the object
// being closed, which the duplicate check needs.
class StrictJsonScanner {
public:
    explicit StrictJsonScanner(std::string_view doc) : doc_(doc) {}

    bool Document() {
        SkipSpace();
        if (!Value()) return false;
        SkipSpace();
        return pos_ == doc_.size();
    }
    bool ObjectDocument() {
        SkipSpace();
        if (pos_ >= doc_.size() || doc_[pos_] != '{') return false;
        return Document();
    }

private:
    void SkipSpace() {
        while (pos_ < doc_.size() && IsJsonSpace(doc_[pos_])) ++pos_;
    }
    bool Literal(std::string_view word) {
        if (doc_.compare(pos_, word.size(), word) != 0) return false;
        pos_ += word.size();
        return true;
    }
    bool Value() {
        if (pos_ >= doc_.size()) return false;
        switch (doc_[pos_]) {
            case '{': return Object();
            case '[': return Array();
            case '"': return String(nullptr);
            case 't': return Literal("true");
            case 'f': return Literal("false");
            case 'n': return Literal("null");
            default: return Number();
        }
    }
    bool Number() {
        if (pos_ < doc_.size() && doc_[pos_] == '-') ++pos_;
        if (pos_ >= doc_.size()) return false;
        if (doc_[pos_] == '0') {
            ++pos_;
        } else if (doc_[pos_] >= '1' && doc_[pos_] <= '9') {
            while (pos_ < doc_.size() && IsDigit(doc_[pos_])) ++pos_;
        } else {
            return false;
        }
        if (pos_ < doc_.size() && doc_[pos_] == '.') {
            ++pos_;
            if (pos_ >= doc_.size() || !IsDigit(doc_[pos_])) return false;
            while (pos_ < doc_.size() && IsDigit(doc_[pos_])) ++pos_;
        }
        if (pos_ < doc_.size() && (doc_[pos_] == 'e' || doc_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < doc_.size() && (doc_[pos_] == '+' || doc_[pos_] == '-')) ++pos_;
            if (pos_ >= doc_.size() || !IsDigit(doc_[pos_])) return false;
            while (pos_ < doc_.size() && IsDigit(doc_[pos_])) ++pos_;
        }
        return true;
    }
    bool Hex4(uint32_t& unit) {
        if (doc_.size() - pos_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = HexValue(doc_[pos_ + i]);
            if (v < 0) return false;
            unit = unit * 16 + static_cast<uint32_t>(v);
        }
        pos_ += 4;
        return true;
    }
    // A string; with `key` the decoded code points are collected.
    bool String(std::u32string* key) {
        ++pos_;  // the opening quote
        while (pos_ < doc_.size()) {
            const unsigned char c = static_cast<unsigned char>(doc_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                if (key) {
                    char32_t cp = 0;
                    const size_t length = DecodeUtf8Sequence(doc_.substr(pos_), cp);
                    if (length == 0) return false;  // the pre-check has proven it valid
                    key->push_back(cp);
                    pos_ += length;
                } else {
                    ++pos_;
                }
                continue;
            }
            if (++pos_ >= doc_.size()) return false;
            const char e = doc_[pos_++];
            char32_t decoded;
            switch (e) {
                case '"': decoded = '"'; break;
                case '/': decoded = '/'; break;
                case '\\': decoded = '\\'; break;
                case 'b': decoded = '\b'; break;
                case 'f': decoded = '\f'; break;
                case 'n': decoded = '\n'; break;
                case 'r': decoded = '\r'; break;
                case 't': decoded = '\t'; break;
                case 'u': {
                    uint32_t unit;
                    if (!Hex4(unit) || unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        uint32_t low;
                        if (doc_.compare(pos_, 2, "\\u") != 0) return false;
                        pos_ += 2;
                        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    decoded = unit;
                    break;
                }
                default: return false;
            }
            if (key) key->push_back(decoded);
        }
        return false;
    }
    bool Array() {
        ++pos_;
        SkipSpace();
        if (pos_ < doc_.size() && doc_[pos_] == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            SkipSpace();
            if (!Value()) return false;
            SkipSpace();
            if (pos_ >= doc_.size()) return false;
            if (doc_[pos_] == ']') {
                ++pos_;
                return true;
            }
            if (doc_[pos_] != ',') return false;
            ++pos_;
        }
    }
    bool Object() {
        ++pos_;
        std::vector<std::u32string> keys;
        SkipSpace();
        if (pos_ < doc_.size() && doc_[pos_] == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            SkipSpace();
            if (pos_ >= doc_.size() || doc_[pos_] != '"') return false;
            keys.emplace_back();
            if (!String(&keys.back())) return false;
            SkipSpace();
            if (pos_ >= doc_.size() || doc_[pos_] != ':') return false;
            ++pos_;
            SkipSpace();
            if (!Value()) return false;
            SkipSpace();
            if (pos_ >= doc_.size()) return false;
            if (doc_[pos_] == '}') {
                ++pos_;
                break;
            }
            if (doc_[pos_] != ',') return false;
            ++pos_;
        }
        std::sort(keys.begin(), keys.end());
        return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
    }

    std::string_view doc_;
    size_t pos_ = 0;
};

bool IsTokenName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), IsHttpTokenChar);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool IsStringMember(const Json::Value& object, const char* name) {
    return object.isMember(name) && object[name].isString();
}

bool ReadOptionalHarTiming(const Json::Value& timings, const char* name, HarTiming& timing) {
    if (!timings.isMember(name)) return true;
    const Json::Value& v = timings[name];
    if (!v.isNumeric() || v.isBool()) return false;
    const double d = v.asDouble();
    if (!std::isfinite(d)) return false;
    if (d == -1) return true;
    if (d < 0) return false;
    timing = {1, d};
    return true;
}

bool ReadRequiredHarTiming(const Json::Value& timings, const char* name, HarTiming& timing) {
    if (!timings.isMember(name)) return false;
    const Json::Value& v = timings[name];
    if (!v.isNumeric() || v.isBool()) return false;
    const double d = v.asDouble();
    if (!std::isfinite(d) || d < 0) return false;
    timing = {1, d};
    return true;
}

void SetFatalLimit(HarEntryError& error, Kind kind) { error = {ImportCategory::Limit, kind, true}; }

bool BuildHarMessageHead(ImporterContext& context, const Json::Value& headers, const std::string& startLine,
                         bool isRequest, ParsedHttpMessage& message, HarEntryError& error) {
    const ImportLimits& l = context.Limits;
    if (headers.size() > l.MaxHttpHeaderFields) {
        SetFatalLimit(error, Kind::HttpFieldCountExceeded);
        return false;
    }
    if (startLine.size() > l.MaxHttpLineBytes) {
        SetFatalLimit(error, Kind::HttpLineLimitExceeded);
        return false;
    }
    uint64_t headSize = startLine.size() + 4;
    if (headSize > l.MaxHttpHeadBytes) {
        SetFatalLimit(error, Kind::HttpHeaderLimitExceeded);
        return false;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!ConvertHarHeaders(headers, isRequest, pairs)) return false;
    for (const auto& [name, value] : pairs) {
        const uint64_t line = name.size() + 2 + value.size();
        if (line > l.MaxHttpLineBytes) {
            SetFatalLimit(error, Kind::HttpLineLimitExceeded);
            return false;
        }
        headSize += line + 2;
        if (headSize > l.MaxHttpHeadBytes) {
            SetFatalLimit(error, Kind::HttpHeaderLimitExceeded);
            return false;
        }
    }
    context.GuardAllocation();
    std::string head;
    head.reserve(headSize);
    head += startLine;
    head += "\r\n";
    for (auto& [name, value] : pairs) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
        message.Fields.push_back({std::move(name), " " + value});
    }
    head += "\r\n";
    message.HeadBytes = std::move(head);
    message.StartLine = startLine;
    message.IsResponse = isRequest ? 0 : 1;
    return true;
}

bool ReadHarContent(ImporterContext& context, const Json::Value& object, HarContentKind& kind, std::string& body,
                    HarEntryError& error) {
    if (!object.isObject()) return false;
    kind = HarContentKind::None;
    body.clear();
    if (!object.isMember("text")) return true;
    if (!object["text"].isString()) return false;
    const Json::Value& textValue = object["text"];
    const char* begin = nullptr;
    const char* end = nullptr;
    textValue.getString(&begin, &end);
    const std::string_view text(begin, static_cast<size_t>(end - begin));
    const uint64_t maxBytes = context.Limits.MaxSessionBytes;
    if (object.isMember("encoding")) {
        const Json::Value& encoding = object["encoding"];
        if (!encoding.isString() || encoding.asString() != "base64") {
            error = {ImportCategory::Unsupported, Kind::UnsupportedHarEncoding, false};
            return false;
        }
        Kind decodeKind = Kind::None;
        if (!DecodeBase64(text, maxBytes, false, body, decodeKind, &context)) {
            if (decodeKind == Kind::DecodedDataTooLarge) error = {ImportCategory::Limit, decodeKind, true};
            else if (decodeKind == Kind::AllocationFailed) error = {ImportCategory::Internal, decodeKind, true};
            else error = {ImportCategory::Format, decodeKind, false};
            return false;
        }
        kind = HarContentKind::Base64;
        return true;
    }
    if (text.size() > maxBytes) {
        error = {ImportCategory::Limit, Kind::DecodedDataTooLarge, true};
        return false;
    }
    context.GuardAllocation();
    body.assign(text);
    kind = HarContentKind::Text;
    return true;
}

}  // namespace

bool ScanStrictJsonDocument(std::string_view document) {
    try {
        return StrictJsonScanner(document).Document();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool IsValidHarAuthority(std::string_view text) { return IsValidAuthority(text); }

bool NormalizeHarHttpVersion(std::string_view text, std::string& version) {
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"HTTP/1.0", "HTTP/1.0"}, {"HTTP/1.1", "HTTP/1.1"}, {"HTTP/2", "HTTP/2"}, {"HTTP/2.0", "HTTP/2"},
        {"h2", "HTTP/2"},         {"HTTP/3", "HTTP/3"},     {"HTTP/3.0", "HTTP/3"}, {"h3", "HTTP/3"},
    };
    for (const auto& [har, normalised] : kTable) {
        if (EqualsIgnoreAsciiCase(text, har)) {
            version.assign(normalised);
            return true;
        }
    }
    return false;
}

bool ConvertHarHeaders(const Json::Value& headers, bool isRequest,
                       std::vector<std::pair<std::string, std::string>>& pairs) {
    pairs.clear();
    std::string authority;
    bool haveHost = false;
    for (const Json::Value& h : headers) {
        if (!h.isObject() || !IsStringMember(h, "name") || !IsStringMember(h, "value")) return false;
        std::string name = h["name"].asString();
        std::string value = h["value"].asString();
        if (name.empty()) return false;
        for (char c : value) {
            const unsigned char b = static_cast<unsigned char>(c);
            if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
        }
        const bool pseudo = name.front() == ':';
        if (!IsTokenName(pseudo ? std::string_view(name).substr(1) : std::string_view(name))) return false;
        if (pseudo) {
            if (isRequest && EqualsIgnoreAsciiCase(name, ":authority")) authority = value;
            continue;
        }
        if (EqualsIgnoreAsciiCase(name, "host")) haveHost = true;
        pairs.emplace_back(std::move(name), std::move(value));
    }
    if (!authority.empty() && !haveHost) pairs.insert(pairs.begin(), {"host", authority});
    return true;
}

bool ParseHarEntry(ImporterContext& context, const Json::Value& entry, uint32_t sourceOrdinal, uint32_t entryOrdinal,
                   ImportedHarSession& session, HarEntryError& error) {
    if (!entry.isObject()) return false;
    for (const char* member : {"request", "response", "timings"})
        if (!entry.isMember(member) || !entry[member].isObject()) return false;
    const Json::Value& request = entry["request"];
    const Json::Value& response = entry["response"];
    const Json::Value& timings = entry["timings"];
    if (!IsStringMember(request, "method") || !IsStringMember(request, "url") ||
        !IsStringMember(request, "httpVersion") || !request.isMember("headers") || !request["headers"].isArray())
        return false;
    if (!response.isMember("status") || !response["status"].isInt() || !IsStringMember(response, "statusText") ||
        !IsStringMember(response, "httpVersion") || !response.isMember("headers") || !response["headers"].isArray() ||
        !response.isMember("content") || !response["content"].isObject())
        return false;

    const std::string method = request["method"].asString();
    if (!IsTokenName(method)) return false;
    const std::string url = request["url"].asString();
    size_t schemeEnd;
    if (StartsWithNoCase(url, "http://") && url.size() >= 8) {
        schemeEnd = 7, session.IsHttps = 0;
    } else if (StartsWithNoCase(url, "https://") && url.size() >= 9) {
        schemeEnd = 8, session.IsHttps = 1;
    } else {
        if (url.find(':') != std::string::npos) error = {ImportCategory::Unsupported, Kind::UnsupportedSessionProtocol, false};
        return false;
    }
    for (char c : url) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 33 || b > 126 || c == '\\') return false;
    }
    const std::string_view rest = std::string_view(url).substr(schemeEnd);
    if (rest.find('#') != std::string_view::npos) return false;
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    if (authority.find('@') != std::string_view::npos || !IsValidHarAuthority(authority)) return false;

    std::string requestVersion, responseVersion;
    if (!NormalizeHarHttpVersion(request["httpVersion"].asString(), requestVersion)) return false;
    const int status = response["status"].asInt();
    if (status < 100 || status > 599) return false;
    if (!NormalizeHarHttpVersion(response["httpVersion"].asString(), responseVersion) ||
        responseVersion != requestVersion)
        return false;
    const std::string statusText = response["statusText"].asString();
    for (char c : statusText) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 32 || b > 126) return false;
    }

    const std::string requestLine = method + " " + url + " " + requestVersion;
    if (requestLine.size() > context.Limits.MaxHttpLineBytes) {
        SetFatalLimit(error, Kind::HttpLineLimitExceeded);
        return false;
    }
    if (!BuildHarMessageHead(context, request["headers"], requestLine, true, session.Request, error)) return false;
    std::string statusLine = responseVersion + " " + std::to_string(status);
    if (!statusText.empty()) statusLine += " " + statusText;
    if (statusLine.size() > context.Limits.MaxHttpLineBytes) {
        SetFatalLimit(error, Kind::HttpLineLimitExceeded);
        return false;
    }
    if (!BuildHarMessageHead(context, response["headers"], statusLine, false, session.Response, error)) return false;

    if (request.isMember("postData")) {
        if (!ReadHarContent(context, request["postData"], session.RequestContent, session.Request.Body, error))
            return false;
    }
    if (!ReadHarContent(context, response["content"], session.ResponseContent, session.Response.Body, error))
        return false;

    static constexpr const char* kNames[kHarTimingCount] = {"blocked", "dns", "connect", "ssl",
                                                            "send",    "wait", "receive"};
    for (size_t i = 0; i < kHarTimingCount; ++i) {
        const bool ok = i < 4 ? ReadOptionalHarTiming(timings, kNames[i], session.Timings[i])
                              : ReadRequiredHarTiming(timings, kNames[i], session.Timings[i]);
        if (!ok) return false;
    }
    session.SourceOrdinal = sourceOrdinal;
    session.EntryOrdinal = entryOrdinal;
    session.Url = url;
    session.Request.Method = method;
    session.Request.Target = url;
    session.Request.Version = requestVersion;
    session.Response.Version = responseVersion;
    session.Response.StatusCode = std::to_string(status);
    session.Response.Reason = statusText;
    return true;
}

bool ImportHarFile(ImporterContext& context, std::string_view sourcePath, uint32_t sourceOrdinal,
                   ImportDiagnosticList& diagnostics, HarImportOutput& output, ImportBudget& budget) {
    output = HarImportOutput{};
    if (budget.Poll()) return false;
    const std::string name = ImportSourceDisplayName(sourcePath);
    auto fail = [&](ImportStage stage, ImportCategory category, Kind kind, uint32_t ordinal) {
        AddImportDiagnostic(diagnostics, stage, category, kind, name, ordinal);
        output = HarImportOutput{};
        return false;
    };
    try {
        std::string bytes;
        Kind readKind = Kind::None;
        if (!ReadImportFile(sourcePath, context, bytes, readKind, budget, Kind::JsonLimitExceeded)) {
            if (readKind == Kind::None) return false;  // stopped
            return fail(ImportStage::Intake, ReadFailureCategory(readKind), readKind, 0);
        }
        Kind checkKind = Kind::None;
        if (!JsonPreCheck(bytes, context.Limits, checkKind)) {
            const ImportCategory category = checkKind == Kind::JsonLimitExceeded  ? ImportCategory::Limit
                                            : checkKind == Kind::AllocationFailed ? ImportCategory::Internal
                                                                                  : ImportCategory::Format;
            return fail(ImportStage::Preflight, category, checkKind, 0);
        }
        if (budget.Poll()) return false;
        std::string_view document = bytes;
        if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);
        {
            StrictJsonScanner scanner(document);
            if (!scanner.ObjectDocument())
                return fail(ImportStage::Preflight, ImportCategory::Format, Kind::InvalidJson, 0);
        }
        if (budget.Poll()) return false;

        JsonLimits jsonLimits;
        jsonLimits.maxBytes = context.Limits.MaxTextSourceBytes;
        jsonLimits.maxDepth = context.Limits.MaxJsonDepth;
        jsonLimits.strict = true;
        auto parsed = JsonCodec::Parse(document, jsonLimits);
        if (!parsed || !parsed.value().isObject() || !parsed.value().isMember("log") ||
            !parsed.value()["log"].isObject())
            return fail(ImportStage::Parse, ImportCategory::Format, Kind::InvalidHarSource, 0);
        bytes = std::string();  // the tree holds everything from here on
        Json::Value& log = parsed.value()["log"];
        if (log.isMember("version")) {
            if (!log["version"].isString())
                return fail(ImportStage::Parse, ImportCategory::Format, Kind::InvalidHarSource, 0);
            const std::string version = log["version"].asString();
            if (version != "1.1" && version != "1.2")
                return fail(ImportStage::Parse, ImportCategory::Unsupported, Kind::UnsupportedHarVersion, 0);
        }
        if (!log.isMember("entries") || !log["entries"].isArray())
            return fail(ImportStage::Parse, ImportCategory::Format, Kind::InvalidHarSource, 0);
        Json::Value& entries = log["entries"];
        context.GuardAllocation();
        output.Sessions.reserve(std::min<size_t>(entries.size(), context.Limits.MaxSessions));
        uint64_t bodyBytes = 0;
        for (Json::ArrayIndex i = 0; i < entries.size(); ++i) {
            if (budget.Poll()) {
                output = HarImportOutput{};
                return false;
            }
            const uint32_t ordinal = i + 1;
            HarEntryError error;
            ImportedHarSession session;
            const bool ok = ParseHarEntry(context, entries[i], sourceOrdinal, ordinal, session, error);
            entries[i] = Json::Value();  // give the entry's memory back as the loop advances
            if (!ok) {
                if (error.Fatal) return fail(ImportStage::Preflight, error.Category, error.Kind, ordinal);
                AddImportDiagnostic(diagnostics, ImportStage::Parse, error.Category, error.Kind, name, ordinal);
                ++output.SkippedCount;
                continue;
            }
            if (output.Sessions.size() >= context.Limits.MaxSessions)
                return fail(ImportStage::Parse, ImportCategory::Limit, Kind::SessionLimitExceeded, ordinal);
            if (!CheckedAddWithin(bodyBytes, bodyBytes, session.Request.Body.size(), context.Limits.MaxSessionBytes) ||
                !CheckedAddWithin(bodyBytes, bodyBytes, session.Response.Body.size(), context.Limits.MaxSessionBytes))
                return fail(ImportStage::Preflight, ImportCategory::Limit, Kind::DecodedDataTooLarge, ordinal);
            context.GuardAllocation();
            output.Sessions.push_back(std::move(session));
        }
        return true;
    } catch (const std::bad_alloc&) {
        return fail(ImportStage::Parse, ImportCategory::Internal, Kind::AllocationFailed, 0);
    }
}

}  // namespace corvane
