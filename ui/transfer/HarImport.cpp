#include "ui/transfer/HarImport.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "platform/text/CodePage.h"
#include "ui/transfer/ImportPreChecks.h"
#include "ui/transfer/ImportSourceFile.h"
#include "ui/transfer/ImportWorkers.h"
#include "ui/transfer/SazImport.h"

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

// Whether a number that does not fit a double is too large (rather than too
// small): the decimal order of its first non-zero digit is not negative.
bool IsLargeMagnitude(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    const size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        for (char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), INT32_MAX);
        if (negative) exponent = -exponent;
    }
    const size_t dot = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, dot);
    const size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string_view::npos)
        return static_cast<int64_t>(whole.size() - firstWhole - 1) + exponent >= 0;
    if (dot == std::string_view::npos) return false;
    const size_t firstFraction = mantissa.substr(dot + 1).find_first_not_of('0');
    if (firstFraction == std::string_view::npos) return false;
    return -static_cast<int64_t>(firstFraction + 1) + exponent >= 0;
}

// A number's value as a double: a magnitude too large for one is infinite,
// one too small is 0, as the reader of the document's numbers takes them.
double NumberText(std::string_view text) {
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc::result_out_of_range) return value;
    const bool negative = text.front() == '-';
    if (!IsLargeMagnitude(text)) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
}

enum class JsonType : uint8_t { Null, False, True, Number, String, Array, Object };

// One value of the document. Strings and numbers stay views of the document
// bytes: escapes are decoded only for what an entry reads. A document of the
// largest size may hold one value every two bytes, so a node is kept to 32
// bytes: its key is found back from its text (a key comes before its value),
// and its first child is the node after it (nodes are recorded in document
// order).
struct JsonNode {
    const char* TextStart = nullptr;
    uint32_t TextSize = 0;
    uint32_t KeyBefore = 0;  // from the key's opening quote to TextStart
    uint32_t KeySize = 0;
    uint32_t Count = 0;  // members or elements
    uint32_t Next = 0;   // the next member or element; 0: none
    JsonType Type = JsonType::Null;
    bool Escaped = false;     // the string holds escapes
    bool KeyEscaped = false;  // the member's key holds escapes

    // A string with its quotes, a number, a literal.
    std::string_view Text() const { return {TextStart, TextSize}; }
    // The member's key with its quotes.
    std::string_view Key() const { return {TextStart - KeyBefore, KeySize}; }
};
static_assert(sizeof(JsonNode) <= 32);

// Validates the document in one pass (RFC 8259 grammar, duplicate keys
// compared after decoding \u escapes) and, when given a node list, records
// every value in it.
class StrictJsonScanner {
public:
    explicit StrictJsonScanner(std::string_view doc, std::vector<JsonNode>* nodes = nullptr)
        : doc_(doc), nodes_(nodes) {}

    bool Document() {
        SkipSpace();
        uint32_t root = 0;
        if (!Value(&root)) return false;
        SkipSpace();
        return pos_ == doc_.size();
    }
    bool ObjectDocument() {
        SkipSpace();
        if (pos_ >= doc_.size() || doc_[pos_] != '{') return false;
        return Document();
    }
    // A number too large for a double was recorded.
    bool NumberOutOfRange() const { return numberOutOfRange_; }
    // Decodes the string starting at the opening quote at the scanner's
    // position, appending its UTF-8 bytes to `out`.
    bool DecodeString(std::string& out) { return String(&out, nullptr); }

private:
    void SkipSpace() {
        while (pos_ < doc_.size() && IsJsonSpace(doc_[pos_])) ++pos_;
    }
    bool Literal(std::string_view word) {
        if (doc_.compare(pos_, word.size(), word) != 0) return false;
        pos_ += word.size();
        return true;
    }
    // A node for the value starting at `start`; its text (none for a
    // container) is set once the value is read.
    uint32_t NewNode(JsonType type, size_t start) {
        nodes_->push_back(JsonNode{});
        nodes_->back().Type = type;
        nodes_->back().TextStart = doc_.data() + start;
        return static_cast<uint32_t>(nodes_->size() - 1);
    }
    // `index` receives the node made for the value, when nodes are recorded.
    bool Value(uint32_t* index) {
        if (pos_ >= doc_.size()) return false;
        const size_t start = pos_;
        JsonType type;
        bool escaped = false;
        switch (doc_[pos_]) {
            case '{': return Object(index);
            case '[': return Array(index);
            case '"':
                if (!String(nullptr, &escaped)) return false;
                type = JsonType::String;
                break;
            case 't':
                if (!Literal("true")) return false;
                type = JsonType::True;
                break;
            case 'f':
                if (!Literal("false")) return false;
                type = JsonType::False;
                break;
            case 'n':
                if (!Literal("null")) return false;
                type = JsonType::Null;
                break;
            default:
                if (!Number()) return false;
                type = JsonType::Number;
                // Only an exponent or hundreds of digits leave the range of
                // a double; such a document is refused as a whole.
                if (nodes_ && (pos_ - start > 300 || doc_.substr(start, pos_ - start).find_first_of("eE") !=
                                                          std::string_view::npos) &&
                    std::isinf(NumberText(doc_.substr(start, pos_ - start))))
                    numberOutOfRange_ = true;
                break;
        }
        if (nodes_) {
            *index = NewNode(type, start);
            JsonNode& node = (*nodes_)[*index];
            node.TextSize = static_cast<uint32_t>(pos_ - start);
            node.Escaped = escaped;
        }
        return true;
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
    // A string; with `decoded` its UTF-8 bytes after unescaping are appended.
    // `escaped` learns whether it holds escapes.
    bool String(std::string* decoded, bool* escaped) {
        ++pos_;  // the opening quote
        while (pos_ < doc_.size()) {
            // The pre-check has proven the bytes valid UTF-8, and a byte of a
            // multi-byte sequence is never a quote, a backslash or a control.
            const size_t runStart = pos_;
            // Eight bytes at a time while none of them is special.
            while (doc_.size() - pos_ >= 8) {
                uint64_t word;
                std::memcpy(&word, doc_.data() + pos_, sizeof word);
                if (HasJsonStringStop(word)) break;
                pos_ += 8;
            }
            while (pos_ < doc_.size()) {
                const unsigned char b = static_cast<unsigned char>(doc_[pos_]);
                if (b == '"' || b == '\\' || b < 0x20) break;
                ++pos_;
            }
            if (decoded) decoded->append(doc_.substr(runStart, pos_ - runStart));
            if (pos_ >= doc_.size()) return false;
            const unsigned char c = static_cast<unsigned char>(doc_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return false;
            if (escaped) *escaped = true;
            if (++pos_ >= doc_.size()) return false;
            const char e = doc_[pos_++];
            char32_t unescaped;
            switch (e) {
                case '"': unescaped = '"'; break;
                case '/': unescaped = '/'; break;
                case '\\': unescaped = '\\'; break;
                case 'b': unescaped = '\b'; break;
                case 'f': unescaped = '\f'; break;
                case 'n': unescaped = '\n'; break;
                case 'r': unescaped = '\r'; break;
                case 't': unescaped = '\t'; break;
                case 'u': {
                    uint32_t unit;
                    // \u0000 is a NUL like any other character: a body
                    // holding one keeps it as a byte.
                    if (!Hex4(unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        uint32_t low;
                        if (doc_.compare(pos_, 2, "\\u") != 0) return false;
                        pos_ += 2;
                        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    unescaped = unit;
                    break;
                }
                default: return false;
            }
            if (decoded) AppendUtf8(*decoded, static_cast<uint32_t>(unescaped));
        }
        return false;
    }
    // Links `child` after `last` (or as the first child of `parent`).
    void Link(uint32_t parent, uint32_t& last, uint32_t child) {
        // The first child is recorded right after its parent.
        if (last != 0) (*nodes_)[last].Next = child;
        last = child;
        ++(*nodes_)[parent].Count;
    }
    bool Array(uint32_t* index) {
        ++pos_;
        uint32_t self = 0, last = 0;
        if (nodes_) self = *index = NewNode(JsonType::Array, pos_ - 1);
        SkipSpace();
        if (pos_ < doc_.size() && doc_[pos_] == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            SkipSpace();
            uint32_t child = 0;
            if (!Value(&child)) return false;
            if (nodes_) Link(self, last, child);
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
    bool Object(uint32_t* index) {
        ++pos_;
        uint32_t self = 0, last = 0;
        if (nodes_) self = *index = NewNode(JsonType::Object, pos_ - 1);
        // The keys of the objects still open share one stack; a key without
        // escapes is compared as its bytes (UTF-8 keeps code point order), an
        // escaped one after decoding.
        const size_t base = keys_.size();
        SkipSpace();
        if (pos_ < doc_.size() && doc_[pos_] == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            SkipSpace();
            if (pos_ >= doc_.size() || doc_[pos_] != '"') return false;
            const size_t keyStart = pos_;
            bool keyEscaped = false;
            if (!String(nullptr, &keyEscaped)) return false;
            const std::string_view key = doc_.substr(keyStart, pos_ - keyStart);
            if (keyEscaped) {
                std::string& decoded = decodedKeys_.emplace_back();
                StrictJsonScanner again(key);
                if (!again.DecodeString(decoded)) return false;
                keys_.push_back(decoded);
            } else {
                keys_.push_back(key.substr(1, key.size() - 2));
            }
            SkipSpace();
            if (pos_ >= doc_.size() || doc_[pos_] != ':') return false;
            ++pos_;
            SkipSpace();
            uint32_t child = 0;
            if (!Value(&child)) return false;
            if (nodes_) {
                JsonNode& member = (*nodes_)[child];
                member.KeyBefore = static_cast<uint32_t>(member.TextStart - key.data());
                member.KeySize = static_cast<uint32_t>(key.size());
                member.KeyEscaped = keyEscaped;
                Link(self, last, child);
            }
            SkipSpace();
            if (pos_ >= doc_.size()) return false;
            if (doc_[pos_] == '}') {
                ++pos_;
                break;
            }
            if (doc_[pos_] != ',') return false;
            ++pos_;
        }
        const auto first = keys_.begin() + static_cast<std::ptrdiff_t>(base);
        std::sort(first, keys_.end());
        const bool unique = std::adjacent_find(first, keys_.end()) == keys_.end();
        keys_.resize(base);
        return unique;
    }

    std::string_view doc_;
    std::vector<JsonNode>* nodes_;
    size_t pos_ = 0;
    std::vector<std::string_view> keys_;
    std::deque<std::string> decodedKeys_;
    bool numberOutOfRange_ = false;
};

// The recorded document and what the entry readers ask of it.
class JsonTree {
public:
    enum class Outcome { Ok, InvalidJson, NumberOutOfRange };
    // `maxValues` bounds the values the document may hold (the pre-check has
    // counted them against it): room for all of them is taken at once, so the
    // record never moves while it grows. Pages not written to stay unused.
    Outcome Parse(std::string_view document, uint64_t maxValues) {
        nodes_.clear();
        // Every value but the last takes at least two bytes with its separator.
        nodes_.reserve(static_cast<size_t>(std::min<uint64_t>(maxValues, document.size() / 2 + 1)));
        StrictJsonScanner scanner(document, &nodes_);
        if (!scanner.ObjectDocument()) return Outcome::InvalidJson;
        return scanner.NumberOutOfRange() ? Outcome::NumberOutOfRange : Outcome::Ok;
    }
    const JsonNode& Root() const { return nodes_.front(); }
    const JsonNode* Next(const JsonNode& node) const { return node.Next ? &nodes_[node.Next] : nullptr; }
    const JsonNode* FirstChild(const JsonNode& node) const {
        return node.Count > 0 ? &node + 1 : nullptr;
    }
    const JsonNode* Member(const JsonNode& object, std::string_view name) const {
        if (object.Type != JsonType::Object) return nullptr;
        for (const JsonNode* m = FirstChild(object); m; m = Next(*m)) {
            if (!m->KeyEscaped) {
                if (m->Key().substr(1, m->KeySize - 2) == name) return m;
                continue;
            }
            std::string decoded;
            if (StrictJsonScanner(m->Key()).DecodeString(decoded) && decoded == name) return m;
        }
        return nullptr;
    }
    // The member when it is there and has the type.
    const JsonNode* Member(const JsonNode& object, std::string_view name, JsonType type) const {
        const JsonNode* m = Member(object, name);
        return m && m->Type == type ? m : nullptr;
    }

private:
    std::vector<JsonNode> nodes_;
};

// The decoded bytes of a string node.
bool StringValue(const JsonNode& node, std::string& out) {
    out.clear();
    if (node.Type != JsonType::String) return false;
    if (!node.Escaped) {
        out.assign(node.Text().substr(1, node.TextSize - 2));
        return true;
    }
    return StrictJsonScanner(node.Text()).DecodeString(out);
}

bool NumberValue(const JsonNode& node, double& value) {
    if (node.Type != JsonType::Number) return false;
    value = NumberText(node.Text());
    return true;
}

// A number that is a whole value within the range of int.
bool IntValue(const JsonNode& node, int& value) {
    double d;
    if (!NumberValue(node, d) || !std::isfinite(d) || d != std::floor(d) || d < INT_MIN || d > INT_MAX) return false;
    value = static_cast<int>(d);
    return true;
}

bool IsTokenName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), IsHttpTokenChar);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool ReadOptionalHarTiming(const JsonTree& tree, const JsonNode& timings, std::string_view name, HarTiming& timing) {
    const JsonNode* v = tree.Member(timings, name);
    if (!v) return true;
    double d;
    if (!NumberValue(*v, d) || !std::isfinite(d)) return false;
    if (d == -1) return true;
    if (d < 0) return false;
    timing = {1, d};
    return true;
}

bool ReadRequiredHarTiming(const JsonTree& tree, const JsonNode& timings, std::string_view name, HarTiming& timing) {
    const JsonNode* v = tree.Member(timings, name);
    if (!v) return false;
    double d;
    if (!NumberValue(*v, d) || !std::isfinite(d) || d < 0) return false;
    timing = {1, d};
    return true;
}

void SetFatalLimit(HarEntryError& error, Kind kind) { error = {ImportCategory::Limit, kind, true}; }

// What an entry passes when a limit refuses it, with the limit's figure.
std::string EntryLimitText(Kind kind, const ImportLimits& l) {
    switch (kind) {
        case Kind::HttpLineLimitExceeded: return "has a line longer than " + ImportLimitBytes(l.MaxHttpLineBytes);
        case Kind::HttpHeaderLimitExceeded: return "has a head larger than " + ImportLimitBytes(l.MaxHttpHeadBytes);
        case Kind::HttpFieldCountExceeded:
            return "has more than " + ImportLimitCount(l.MaxHttpHeaderFields) + " header fields";
        case Kind::DecodedDataTooLarge: return "has a body larger than " + ImportLimitBytes(l.MaxSessionBytes);
        default: return std::string("passes a limit (") + ImportDiagnosticKindName(static_cast<uint32_t>(kind)) + ")";
    }
}

// Header names and values as views: of the document where they hold no
// escapes, else of their decoded copies in `decoded`.
using HeaderPairs = std::vector<std::pair<std::string_view, std::string_view>>;

bool StringView(const JsonNode& node, std::deque<std::string>& decoded, std::string_view& out) {
    if (node.Type != JsonType::String) return false;
    if (!node.Escaped) {
        out = node.Text().substr(1, node.TextSize - 2);
        return true;
    }
    std::string& copy = decoded.emplace_back();
    if (!StringValue(node, copy)) return false;
    out = copy;
    return true;
}

bool ConvertHarHeaders(const JsonTree& tree, const JsonNode& headers, bool isRequest, HeaderPairs& pairs,
                       std::deque<std::string>& decoded) {
    pairs.clear();
    pairs.reserve(headers.Count + 1);
    std::string_view authority;
    bool haveHost = false;
    for (const JsonNode* h = tree.FirstChild(headers); h; h = tree.Next(*h)) {
        const JsonNode* nameNode = tree.Member(*h, "name", JsonType::String);
        const JsonNode* valueNode = tree.Member(*h, "value", JsonType::String);
        std::string_view name, value;
        if (!nameNode || !valueNode || !StringView(*nameNode, decoded, name) || !StringView(*valueNode, decoded, value))
            return false;
        if (name.empty()) return false;
        for (char c : value) {
            const unsigned char b = static_cast<unsigned char>(c);
            if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
        }
        const bool pseudo = name.front() == ':';
        if (!IsTokenName(pseudo ? name.substr(1) : name)) return false;
        if (pseudo) {
            if (isRequest && EqualsIgnoreAsciiCase(name, ":authority")) authority = value;
            continue;
        }
        if (EqualsIgnoreAsciiCase(name, "host")) haveHost = true;
        pairs.emplace_back(name, value);
    }
    if (!authority.empty() && !haveHost) pairs.insert(pairs.begin(), {"host", authority});
    return true;
}

bool BuildHarMessageHead(ImporterContext& context, const JsonTree& tree, const JsonNode& headers,
                         const std::string& startLine, bool isRequest, ParsedHttpMessage& message,
                         HarEntryError& error) {
    const ImportLimits& l = context.Limits;
    if (headers.Count > l.MaxHttpHeaderFields) {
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
    HeaderPairs pairs;
    std::deque<std::string> decoded;
    if (!ConvertHarHeaders(tree, headers, isRequest, pairs, decoded)) return false;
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
    message.Fields.reserve(pairs.size());
    for (const auto& [name, value] : pairs) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
        ImportedHeaderField& field = message.Fields.emplace_back();
        field.Name.assign(name);
        field.Value.reserve(value.size() + 1);
        field.Value.append(" ").append(value);
    }
    head += "\r\n";
    message.HeadBytes = std::move(head);
    message.StartLine = startLine;
    message.IsResponse = isRequest ? 0 : 1;
    return true;
}

bool ReadHarContent(ImporterContext& context, const JsonTree& tree, const JsonNode& object, HarContentKind& kind,
                    std::string& body, HarEntryError& error) {
    if (object.Type != JsonType::Object) return false;
    kind = HarContentKind::None;
    body.clear();
    const JsonNode* textNode = tree.Member(object, "text");
    if (!textNode) return true;
    if (textNode->Type != JsonType::String) return false;
    const uint64_t maxBytes = context.Limits.MaxSessionBytes;
    if (const JsonNode* encoding = tree.Member(object, "encoding")) {
        std::string encodingName;
        if (!StringValue(*encoding, encodingName) || encodingName != "base64") {
            error = {ImportCategory::Unsupported, Kind::UnsupportedHarEncoding, false};
            return false;
        }
        std::string unescaped;
        std::string_view text = textNode->Text().substr(1, textNode->TextSize - 2);
        if (textNode->Escaped) {
            context.GuardAllocation();
            if (!StringValue(*textNode, unescaped)) return false;
            text = unescaped;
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
    // Unescaping never makes a text longer, so the raw length bounds it.
    const size_t rawLength = textNode->TextSize - 2;
    if (!textNode->Escaped && rawLength > maxBytes) {
        error = {ImportCategory::Limit, Kind::DecodedDataTooLarge, true};
        return false;
    }
    context.GuardAllocation();
    body.reserve(std::min<uint64_t>(rawLength, maxBytes));
    if (!StringValue(*textNode, body)) return false;
    if (body.size() > maxBytes) {
        body.clear();
        error = {ImportCategory::Limit, Kind::DecodedDataTooLarge, true};
        return false;
    }
    kind = HarContentKind::Text;
    return true;
}

bool ParseHarEntry(ImporterContext& context, const JsonTree& tree, const JsonNode& entry, uint32_t sourceOrdinal,
                   uint32_t entryOrdinal, ImportedHarSession& session, HarEntryError& error) {
    if (entry.Type != JsonType::Object) return false;
    const JsonNode* request = tree.Member(entry, "request", JsonType::Object);
    const JsonNode* response = tree.Member(entry, "response", JsonType::Object);
    const JsonNode* timings = tree.Member(entry, "timings", JsonType::Object);
    if (!request || !response || !timings) return false;
    const JsonNode* methodNode = tree.Member(*request, "method", JsonType::String);
    const JsonNode* urlNode = tree.Member(*request, "url", JsonType::String);
    const JsonNode* requestVersionNode = tree.Member(*request, "httpVersion", JsonType::String);
    const JsonNode* requestHeaders = tree.Member(*request, "headers", JsonType::Array);
    if (!methodNode || !urlNode || !requestVersionNode || !requestHeaders) return false;
    const JsonNode* statusNode = tree.Member(*response, "status");
    const JsonNode* statusTextNode = tree.Member(*response, "statusText", JsonType::String);
    const JsonNode* responseVersionNode = tree.Member(*response, "httpVersion", JsonType::String);
    const JsonNode* responseHeaders = tree.Member(*response, "headers", JsonType::Array);
    const JsonNode* content = tree.Member(*response, "content", JsonType::Object);
    int status = 0;
    if (!statusNode || !IntValue(*statusNode, status) || !statusTextNode || !responseVersionNode ||
        !responseHeaders || !content)
        return false;

    std::string method, url, versionText;
    if (!StringValue(*methodNode, method) || !IsTokenName(method)) return false;
    if (!StringValue(*urlNode, url)) return false;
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
    if (!StringValue(*requestVersionNode, versionText) || !NormalizeHarHttpVersion(versionText, requestVersion))
        return false;
    if (status < 100 || status > 599) return false;
    if (!StringValue(*responseVersionNode, versionText) || !NormalizeHarHttpVersion(versionText, responseVersion) ||
        responseVersion != requestVersion)
        return false;
    std::string statusText;
    if (!StringValue(*statusTextNode, statusText)) return false;
    for (char c : statusText) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 32 || b > 126) return false;
    }

    std::string requestLine;
    requestLine.reserve(method.size() + url.size() + requestVersion.size() + 2);
    requestLine.append(method).append(" ").append(url).append(" ").append(requestVersion);
    if (requestLine.size() > context.Limits.MaxHttpLineBytes) {
        SetFatalLimit(error, Kind::HttpLineLimitExceeded);
        return false;
    }
    if (!BuildHarMessageHead(context, tree, *requestHeaders, requestLine, true, session.Request, error)) return false;
    std::string statusLine = responseVersion + " " + std::to_string(status);
    if (!statusText.empty()) statusLine.append(" ").append(statusText);
    if (statusLine.size() > context.Limits.MaxHttpLineBytes) {
        SetFatalLimit(error, Kind::HttpLineLimitExceeded);
        return false;
    }
    if (!BuildHarMessageHead(context, tree, *responseHeaders, statusLine, false, session.Response, error)) return false;

    if (const JsonNode* postData = tree.Member(*request, "postData")) {
        if (!ReadHarContent(context, tree, *postData, session.RequestContent, session.Request.Body, error))
            return false;
    }
    if (!ReadHarContent(context, tree, *content, session.ResponseContent, session.Response.Body, error))
        return false;

    static constexpr std::string_view kNames[kHarTimingCount] = {"blocked", "dns", "connect", "ssl",
                                                                 "send",    "wait", "receive"};
    for (size_t i = 0; i < kHarTimingCount; ++i) {
        const bool ok = i < 4 ? ReadOptionalHarTiming(tree, *timings, kNames[i], session.Timings[i])
                              : ReadRequiredHarTiming(tree, *timings, kNames[i], session.Timings[i]);
        if (!ok) return false;
    }
    session.SourceOrdinal = sourceOrdinal;
    session.EntryOrdinal = entryOrdinal;
    session.Request.Method = std::move(method);
    session.Request.Target = url;
    session.Request.Version = requestVersion;
    session.Url = std::move(url);
    session.Response.Version = std::move(responseVersion);
    session.Response.StatusCode = std::to_string(status);
    session.Response.Reason = std::move(statusText);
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
    // A limit that refuses the file is named to the user with its figure.
    auto failLimit = [&](ImportStage stage, Kind kind, uint32_t ordinal, const std::string& what) {
        NoteFailureDetail(diagnostics, name + " was not imported: " + what + ", the most one import takes.");
        return fail(stage, ImportCategory::Limit, kind, ordinal);
    };
    const ImportLimits& limits = context.Limits;
    try {
        std::string bytes;
        Kind readKind = Kind::None;
        if (!ReadImportFile(sourcePath, context, bytes, readKind, budget, Kind::JsonLimitExceeded)) {
            if (readKind == Kind::None) return false;  // stopped
            if (readKind == Kind::JsonLimitExceeded)
                return failLimit(ImportStage::Intake, readKind, 0,
                                 "it is larger than " + ImportLimitBytes(limits.MaxTextSourceBytes));
            return fail(ImportStage::Intake, ReadFailureCategory(readKind), readKind, 0);
        }
        Kind checkKind = Kind::None;
        std::string limitText;
        if (!JsonPreCheck(bytes, limits, checkKind, &limitText)) {
            if (checkKind == Kind::JsonLimitExceeded)
                return failLimit(ImportStage::Preflight, checkKind, 0, "it " + limitText);
            const ImportCategory category =
                checkKind == Kind::AllocationFailed ? ImportCategory::Internal : ImportCategory::Format;
            return fail(ImportStage::Preflight, category, checkKind, 0);
        }
        if (budget.Poll()) return false;
        std::string_view document = bytes;
        if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);
        // One strict pass checks the grammar and records the values the
        // entries are read from; they stay views of `bytes`.
        JsonTree tree;
        context.GuardAllocation();
        switch (tree.Parse(document, context.Limits.MaxJsonValues)) {
            case JsonTree::Outcome::Ok: break;
            case JsonTree::Outcome::InvalidJson:
                return fail(ImportStage::Preflight, ImportCategory::Format, Kind::InvalidJson, 0);
            case JsonTree::Outcome::NumberOutOfRange:
                return fail(ImportStage::Parse, ImportCategory::Format, Kind::InvalidHarSource, 0);
        }
        if (budget.Poll()) return false;

        const JsonNode* log = tree.Member(tree.Root(), "log", JsonType::Object);
        if (!log) return fail(ImportStage::Parse, ImportCategory::Format, Kind::InvalidHarSource, 0);
        if (const JsonNode* versionNode = tree.Member(*log, "version")) {
            std::string version;
            if (!StringValue(*versionNode, version))
                return fail(ImportStage::Parse, ImportCategory::Format, Kind::InvalidHarSource, 0);
            if (version != "1.1" && version != "1.2")
                return fail(ImportStage::Parse, ImportCategory::Unsupported, Kind::UnsupportedHarVersion, 0);
        }
        const JsonNode* entries = tree.Member(*log, "entries", JsonType::Array);
        if (!entries) return fail(ImportStage::Parse, ImportCategory::Format, Kind::InvalidHarSource, 0);
        context.GuardAllocation();
        output.Sessions.reserve(std::min<size_t>(entries->Count, context.Limits.MaxSessions));
        std::vector<const JsonNode*> entryNodes;
        entryNodes.reserve(entries->Count);
        for (const JsonNode* entry = tree.FirstChild(*entries); entry; entry = tree.Next(*entry))
            entryNodes.push_back(entry);
        // Entries of a large document are converted ahead on worker threads;
        // the loop below takes them in order and alone reports, counts,
        // checks limits and keeps.
        struct EntryWork {
            bool DoneAhead = false;
            bool OutOfMemory = false;
            bool Parsed = false;
            HarEntryError Error;
            ImportedHarSession Session;
        };
        const uint32_t workers = HarEntryWorkerCount(context, entryNodes.size(), document.size());
        std::vector<EntryWork> ahead;
        if (workers > 1) ahead.resize(entryNodes.size());
        const auto parseAhead = [&](uint32_t, size_t index) {
            if (budget.StopRequested()) return;
            EntryWork& work = ahead[index];
            try {
                work.Parsed = ParseHarEntry(context, tree, *entryNodes[index], sourceOrdinal,
                                            static_cast<uint32_t>(index + 1), work.Session, work.Error);
            } catch (const std::bad_alloc&) {
                work.OutOfMemory = true;
            }
            work.DoneAhead = true;
        };
        uint64_t bodyBytes = 0;
        const auto take = [&](size_t index) {
            if (budget.Poll()) {
                output = HarImportOutput{};
                return false;
            }
            const uint32_t ordinal = static_cast<uint32_t>(index + 1);
            EntryWork here;
            EntryWork& work = ahead.empty() ? here : ahead[index];
            if (work.OutOfMemory) throw std::bad_alloc();
            if (!work.DoneAhead)
                work.Parsed = ParseHarEntry(context, tree, *entryNodes[index], sourceOrdinal, ordinal, work.Session,
                                            work.Error);
            if (!work.Parsed) {
                const HarEntryError& error = work.Error;
                if (error.Fatal && error.Category == ImportCategory::Limit)
                    return failLimit(ImportStage::Preflight, error.Kind, ordinal,
                                     "entry " + std::to_string(ordinal) + " " + EntryLimitText(error.Kind, limits));
                if (error.Fatal) return fail(ImportStage::Preflight, error.Category, error.Kind, ordinal);
                AddImportDiagnostic(diagnostics, ImportStage::Parse, error.Category, error.Kind, name, ordinal);
                ++output.SkippedCount;
                return true;
            }
            ImportedHarSession& session = work.Session;
            if (output.Sessions.size() >= limits.MaxSessions)
                return failLimit(ImportStage::Parse, Kind::SessionLimitExceeded, ordinal,
                                 "it holds more than " + ImportLimitCount(limits.MaxSessions) + " entries");
            if (!CheckedAddWithin(bodyBytes, bodyBytes, session.Request.Body.size(), limits.MaxSessionBytes) ||
                !CheckedAddWithin(bodyBytes, bodyBytes, session.Response.Body.size(), limits.MaxSessionBytes))
                return failLimit(ImportStage::Preflight, Kind::DecodedDataTooLarge, ordinal,
                                 "its bodies up to entry " + std::to_string(ordinal) + " come to more than " +
                                     ImportLimitBytes(limits.MaxSessionBytes));
            context.GuardAllocation();
            output.Sessions.push_back(std::move(session));
            return true;
        };
        if (!RunAhead(entryNodes.size(), workers, parseAhead, take)) return false;
        return true;
    } catch (const std::bad_alloc&) {
        return fail(ImportStage::Parse, ImportCategory::Internal, Kind::AllocationFailed, 0);
    }
}

}  // namespace corvane
