#include "service/assembly/HeaderText.h"

#include <cctype>
#include <climits>

#include "platform/capturekit/KitObject.h"
#include "platform/capturekit/KitTypes.h"
#include "platform/capturekit/PFHeader.h"

namespace corvane {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first line without its line end; false when there is no LF or the
// text starts with one.
bool FirstLine(std::string_view text, std::string& line) {
    size_t lf = text.find('\n');
    if (lf == std::string_view::npos || lf == 0) return false;
    std::string_view first = text.substr(0, lf);
    if (first.back() == '\r') first.remove_suffix(1);
    line.assign(first);
    TrimRight(line);
    size_t start = 0;
    while (start < line.size() && IsSpace(line[start])) ++start;
    line.erase(0, start);
    return true;
}

std::string Join(const std::vector<std::string>& tokens, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (i > from) out.push_back(' ');
        out += tokens[i];
    }
    return out;
}

// atoi without its undefined overflow: leading white space, a sign, digits;
// the value saturates at the int range.
int SafeAtoi(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The text of a kit stream up to its first zero byte.
std::string ReadStreamText(const kit::KitStream* stream) {
    if (!stream || stream->size() == 0) return {};
    std::string text = stream->readAll();
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// Lines with their line ends kept; a last line without LF is a line too.
std::vector<std::string_view> SplitLinesKeepEnds(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

bool StartsNoCase(std::string_view text, std::string_view lowerPrefix) {
    return MatchNoCaseAt(text, 0, lowerPrefix);
}

}  // namespace

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

// EqualsNoCase is the rules library's (the same ASCII fold): one definition per program.

void TrimRight(std::string& text) {
    while (!text.empty() && IsSpace(text.back())) text.pop_back();
}

RequestLine ParseRequestLine(std::string_view headerText) {
    RequestLine result;
    std::string line;
    if (!FirstLine(headerText, line)) return result;
    std::vector<std::string> tokens = SplitTokens(line, " ");
    if (tokens.size() < 3) return result;
    result.method = tokens.front();
    result.version = tokens.back();
    result.target = Join(tokens, 1, tokens.size() - 1);
    result.ok = true;
    return result;
}

StatusLine ParseStatusLine(std::string_view headerText) {
    StatusLine result;
    std::string line;
    if (!FirstLine(headerText, line)) return result;
    std::vector<std::string> tokens = SplitTokens(line, " ");
    if (tokens.size() < 2) return result;
    result.version = tokens[0];
    result.statusCode = tokens[1];
    result.reason = Join(tokens, 2, tokens.size());
    result.ok = true;
    return result;
}

std::string GetStatusCode(std::string_view headerText) {
    StatusLine line = ParseStatusLine(headerText);
    return line.ok ? line.statusCode : std::string();
}

std::string BuildRequestUrl(std::string_view headerText, bool isTls) {
    RequestLine line = ParseRequestLine(headerText);
    if (!line.ok) return {};
    std::string url = line.target;
    // The Host line is looked for after the request line: a target of raw
    // UTF-8 (a path typed with accents) must not hide the host.
    if (!url.empty() && url.front() == '/') url = GetHeaderValue(ruletext::HeaderLines(headerText), "host:") + url;
    if (!StartsNoCase(url, "https://") && !StartsNoCase(url, "http://")) url = (isTls ? "https://" : "http://") + url;
    return url;
}

int64_t FindNoCaseFrom(std::string_view text, std::string_view lowerPattern, size_t start, bool& asciiOnly) {
    asciiOnly = true;
    if (text.data() == nullptr || lowerPattern.empty()) return -1;
    const size_t n = lowerPattern.size();
    for (size_t pos = start; pos + n <= text.size(); ++pos) {
        size_t i = 0;
        for (; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(text[pos + i]);
            if (c >= 0x80) {
                asciiOnly = false;
                break;
            }
            if (static_cast<char>(std::tolower(c)) != lowerPattern[i]) break;
        }
        if (i == n) return static_cast<int64_t>(pos);
    }
    return -1;
}

int64_t FindNoCase(std::string_view text, std::string_view lowerPattern) {
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    bool asciiOnly = true;
    return FindNoCaseFrom(text, lowerPattern, 0, asciiOnly);
}

bool MatchNoCaseAt(std::string_view text, size_t position, std::string_view lowerName) {
    if (position > text.size() || text.size() - position < lowerName.size()) return false;
    for (size_t i = 0; i < lowerName.size(); ++i)
        if (LowerAscii(text[position + i]) != lowerName[i]) return false;
    return true;
}

std::string GetHeaderValueAnyLine(std::string_view text, std::string_view name) {
    std::string withLead = "\n";
    withLead += text;
    return GetHeaderValue(withLead, ToLowerAscii(name));
}

namespace {
int64_t FindNameColon(std::string_view text, std::string_view name) {
    std::string pattern = ToLowerAscii(name);
    pattern.push_back(':');
    bool asciiOnly = true;
    return FindNoCaseFrom(text, pattern, 0, asciiOnly);
}
}  // namespace

bool HasHeader(std::string_view headerText, std::string_view name) {
    if (headerText.empty() || name.empty()) return false;
    return FindNameColon(headerText, name) >= 0;
}

std::string RemoveHeaderLine(std::string_view headerText, std::string_view name) {
    if (headerText.empty() || name.empty()) return std::string(headerText);
    int64_t found = FindNameColon(headerText, name);
    if (found < 0) return std::string(headerText);
    size_t lf = headerText.find('\n', static_cast<size_t>(found));
    if (lf == std::string_view::npos) return std::string(headerText);
    std::string out(headerText.substr(0, static_cast<size_t>(found)));
    out += headerText.substr(lf + 1);
    return out;
}

std::string ReadHeaderStreamText(const kit::KitObject* object) {
    if (!object) return {};
    return ReadStreamText(object->stream(kit::kStreamHeaders));
}

std::string GetKitHttpHeaderText(const kit::KitObject* object) {
    if (!object) return {};
    if (object->type() != kit::kObjectHttpRequest && object->type() != kit::kObjectHttpResponse) return {};
    std::string text = ReadStreamText(object->stream(kit::kStreamStartLine));
    text += ReadStreamText(object->stream(kit::kStreamHeaders));
    return NormalizeKitHeaderText(text);
}

int32_t GetKitStreamId(const kit::KitObject* object) {
    if (!object) return 0;
    std::string text = ReadStreamText(object->stream(kit::kStreamStartLine));
    if (text.empty()) return 0;
    static constexpr std::string_view kMarker = "x-exhdr-streamid:";
    if (StartsNoCase(text, kMarker)) return SafeAtoi(std::string_view(text).substr(kMarker.size()));
    std::string value = GetHeaderValue(text, kMarker);
    return value.empty() ? 0 : SafeAtoi(value);
}

std::string NormalizeKitHeaderText(std::string_view headerText) {
    static constexpr std::string_view kMarkerPrefix = "x-exhdr-";
    static constexpr std::string_view kCarried = "x-exhdr-transfer-encoding";
    static constexpr std::string_view kReal = "transfer-encoding";
    std::vector<std::string_view> lines = SplitLinesKeepEnds(headerText);
    if (lines.empty()) return {};

    bool hasReal = false;
    size_t restore = 0;  // index of the line to restore; 0 = none (the first line never is one)
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (StartsNoCase(line, kReal) && line.size() > kReal.size() && line[kReal.size()] == ':') hasReal = true;
        if (StartsNoCase(line, kCarried) && line.size() > kCarried.size() && line[kCarried.size()] == ':')
            restore = i;
    }
    if (hasReal) restore = 0;

    std::string out(lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (i == restore) {
            out += "Transfer-Encoding";
            out += line.substr(kCarried.size());
        } else if (!StartsNoCase(line, kMarkerPrefix)) {
            out += line;
        }
    }
    return out;
}

std::vector<std::pair<size_t, size_t>> SplitHeaderBlocks(std::string_view text) {
    std::vector<std::pair<size_t, size_t>> blocks;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t sep = text.find("\r\n\r\n", pos);
        size_t sepLength = 4;
        if (sep == std::string_view::npos) {
            sep = text.find("\n\n", pos);
            sepLength = 2;
        }
        size_t end = sep == std::string_view::npos ? text.size() : sep;
        if (end > pos) blocks.emplace_back(pos, end);
        if (sep == std::string_view::npos) break;
        pos = sep + sepLength;
    }
    return blocks;
}

std::string GetBlockHeaderValue(std::string_view block, std::string_view name) {
    if (block.empty() || name.empty()) return {};
    kit::ProtocolFilters::PFHeader header;
    if (!header.parse(block)) return {};
    const auto* field = header.findFirstField(name);
    return field ? field->value : std::string();
}

std::vector<std::string> SplitTokens(std::string_view text, std::string_view delimiters) {
    std::vector<std::string> tokens;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of(delimiters, pos);
        if (end == std::string_view::npos) end = text.size();
        if (end > pos) tokens.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return tokens;
}

bool ParseDigits(std::string_view text, int& value) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = SafeAtoi(text);
    return true;
}

}  // namespace corvane
