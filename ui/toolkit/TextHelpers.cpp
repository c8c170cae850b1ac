#include "ui/toolkit/TextHelpers.h"

#include <algorithm>

#include "ui/model/TextUtil.h"

namespace corvane {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool BytesMatch(unsigned char a, unsigned char b, bool caseSensitive) {
    if (a >= 0x80) return false;
    if (caseSensitive) return a == b;
    return modeltext::LowerChar(static_cast<char>(a)) == modeltext::LowerChar(static_cast<char>(b));
}

bool LessNoCase(const std::string& a, const std::string& b) {
    return modeltext::Lower(a) < modeltext::Lower(b);
}

std::vector<std::string> UniqueNoCase(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    std::vector<std::string> seen;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        std::string folded = modeltext::Lower(name);
        if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
        seen.push_back(std::move(folded));
        out.push_back(name);
    }
    return out;
}

}  // namespace

int64_t FindTextInBuffer(std::string_view data, std::string_view needle, int64_t start, int64_t end1, int64_t end2,
                         bool caseSensitive) {
    if (data.data() == nullptr || needle.empty()) return -1;
    int64_t limit = std::min({end1, end2, static_cast<int64_t>(data.size())});
    int64_t n = static_cast<int64_t>(needle.size());
    for (int64_t p = std::max<int64_t>(start, 0); p + n <= limit; ++p) {
        int64_t i = 0;
        while (i < n && BytesMatch(static_cast<unsigned char>(data[p + i]), static_cast<unsigned char>(needle[i]),
                                   caseSensitive))
            ++i;
        if (i == n) return p;
    }
    return -1;
}

std::vector<std::string> UniqueNamesSortedNoCase(const std::vector<std::string>& primary,
                                                 const std::vector<std::string>& secondary) {
    std::vector<std::string> names = UniqueNoCase(primary);
    if (!names.empty()) {
        std::stable_sort(names.begin(), names.end(), LessNoCase);
        return names;
    }
    return UniqueNoCase(secondary);
}

size_t Utf8SequenceLength(std::string_view text, size_t pos) {
    if (pos >= text.size()) return 0;
    unsigned char lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0xC0) return 1;
    size_t len = 1;
    while (len < 4 && pos + len < text.size() && IsContinuation(static_cast<unsigned char>(text[pos + len]))) ++len;
    return len;
}

size_t Utf8CutPoint(std::string_view text, size_t limit) {
    if (limit >= text.size()) return text.size();
    while (limit > 0 && IsContinuation(static_cast<unsigned char>(text[limit]))) --limit;
    return limit;
}

std::string FormatTooltipText(std::string_view text) {
    if (text.empty()) return {};
    std::string cut;
    if (text.size() > kTooltipMaxBytes) {
        cut.assign(text.substr(0, Utf8CutPoint(text, kTooltipMaxBytes)));
        cut += "...";
        text = cut;
    }
    std::string out;
    out.reserve(text.size() + text.size() / kTooltipLineBytes + 1);
    size_t line = 0;
    for (size_t pos = 0; pos < text.size();) {
        char c = text[pos];
        if (c == '\r' || c == '\n') {
            out += c;
            line = 0;
            ++pos;
            continue;
        }
        size_t len = Utf8SequenceLength(text, pos);
        if (line > 0 && line + len > kTooltipLineBytes) {
            out += '\n';
            line = 0;
        }
        out.append(text.substr(pos, len));
        line += len;
        pos += len;
    }
    return out;
}

int GetThinScrollBarWidth(int systemScrollBarWidth) {
    return systemScrollBarWidth >= 14 ? systemScrollBarWidth - 4 : 10;
}

}  // namespace corvane
