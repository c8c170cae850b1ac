#include "rules/RequestText.h"

#include <vector>

#include "rules/RuleIdentity.h"

namespace corvane::ruletext {

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool ContainsNoCase(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return true;
    if (pattern.size() > text.size()) return false;
    for (size_t i = 0; i + pattern.size() <= text.size(); ++i)
        if (EqualsNoCase(text.substr(i, pattern.size()), pattern)) return true;
    return false;
}

bool ParseRequestLine(std::string_view headerText, RequestLine& out) {
    out = {};
    const size_t lf = headerText.find('\n');
    if (lf == std::string_view::npos || lf == 0) return false;
    std::string_view line = headerText.substr(0, lf);
    while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    std::vector<std::string_view> tokens;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        if (end > pos) tokens.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    if (tokens.size() < 3) return false;
    out.method = tokens.front();
    out.version = tokens.back();
    out.target = tokens[1];
    for (size_t i = 2; i + 1 < tokens.size(); ++i) {
        out.target += ' ';
        out.target += tokens[i];
    }
    return true;
}

std::string GetHeaderValue(std::string_view headerText, std::string_view lowerNameWithColon) {
    if (lowerNameWithColon.empty()) return {};
    const size_t needle = lowerNameWithColon.size() + 1;  // LF + name
    for (size_t i = 0; i + needle <= headerText.size(); ++i) {
        if (static_cast<unsigned char>(headerText[i]) >= 0x80) return {};
        if (headerText[i] != '\n') continue;
        bool match = true;
        for (size_t k = 0; k < lowerNameWithColon.size(); ++k) {
            const char c = headerText[i + 1 + k];
            if (static_cast<unsigned char>(c) >= 0x80) return {};
            if (Lower(c) != lowerNameWithColon[k]) {
                match = false;
                break;
            }
        }
        if (!match) continue;
        size_t begin = i + needle;
        while (begin < headerText.size() && headerText[begin] == ' ') ++begin;
        const size_t lf = headerText.find('\n', begin);
        if (lf == std::string_view::npos) return {};
        size_t end = lf;
        if (end > begin && headerText[end - 1] == '\r') --end;
        return std::string(headerText.substr(begin, end - begin));
    }
    return {};
}

std::string_view HeaderLines(std::string_view headerText) {
    const size_t lf = headerText.find('\n');
    return lf == std::string_view::npos ? std::string_view() : headerText.substr(lf);
}

std::string BuildRequestUrl(std::string_view headerText, bool isTls) {
    RequestLine line;
    if (!ParseRequestLine(headerText, line)) return {};
    std::string url = line.target;
    // The Host line is looked for after the request line: a target of raw
    // UTF-8 (a path typed with accents) must not hide the host.
    if (!url.empty() && url.front() == '/') url = GetHeaderValue(HeaderLines(headerText), "host:") + url;
    if (!StartsWithNoCase(url, "https://") && !StartsWithNoCase(url, "http://"))
        url = (isTls ? "https://" : "http://") + url;
    return url;
}

}  // namespace corvane::ruletext
