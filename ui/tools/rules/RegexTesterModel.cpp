#include "ui/tools/rules/RegexTesterModel.h"

#include <algorithm>

#include "ui/views/converter/DataConverter.h"

namespace corvane {

namespace {

std::string_view Capped(std::string_view text) { return text.substr(0, std::min(text.size(), kTesterInputCap)); }

std::string Prepared(const TesterText& text) {
    if (text.Captured) return std::string(Capped(text.Text));
    return UnescapeControlSequences(Capped(text.Text));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const std::vector<std::string>& TesterSourceCaptions() {
    static const std::vector<std::string> captions{"Request Headers", "Request Content", "Response Headers",
                                                   "Response Content", "Custom Text"};
    return captions;
}

TesterText TesterSourceText(TesterSource source, const TesterTransactionTexts* transaction,
                            std::string_view typedText) {
    if (!transaction || source == TesterSource::CustomText) return {std::string(typedText), false};
    switch (source) {
        case TesterSource::RequestHeaders: return {transaction->RequestHeaders, true};
        case TesterSource::RequestContent: return {transaction->RequestBody, true};
        case TesterSource::ResponseHeaders: return {transaction->ResponseHeaders, true};
        default: return {transaction->ResponseBody, true};
    }
}

TesterSearchResult RunTesterSearch(std::string_view pattern, const TesterText& text) {
    TesterSearchResult result;
    const std::string unescapedPattern = UnescapeControlSequences(pattern);
    const std::string subject = Prepared(text);
    if (unescapedPattern.empty() || subject.empty()) return result;
    const RegexMatcher matcher(unescapedPattern, true);
    switch (matcher.Find(subject)) {
        case RegexMatcher::Outcome::Match:
            result.Found = true;
            result.Label = "Search Result: Found";
            break;
        case RegexMatcher::Outcome::InvalidPattern: result.Label = kTesterInvalidLabel; break;
        default: result.Label = "Search Result: Not Found"; break;
    }
    return result;
}

std::string RunTesterReplace(std::string_view pattern, std::string_view replacement, const TesterText& text) {
    const std::string unescapedPattern = UnescapeControlSequences(pattern);
    const std::string unescapedReplacement = UnescapeControlSequences(replacement);
    const std::string subject = Prepared(text);
    if (unescapedPattern.empty() || unescapedReplacement.empty() || subject.empty()) return {};
    const RegexMatcher matcher(unescapedPattern, true);
    if (!matcher.IsValid()) return kTesterInvalidOutput;
    return ReplaceAllMatches(matcher, subject, unescapedReplacement);
}

std::string ExpandEcmaReplacement(std::string_view replacement, std::string_view subject,
                                  const std::vector<RegexMatcher::Span>& groups) {
    std::string out;
    const RegexMatcher::Span whole = groups.empty() ? RegexMatcher::Span{} : groups[0];
    auto group = [&](size_t n) -> std::string_view {
        if (n >= groups.size() || !groups[n].matched) return {};
        return subject.substr(groups[n].begin, groups[n].end - groups[n].begin);
    };
    for (size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        if (c != '$' || i + 1 >= replacement.size()) {
            out += c;
            continue;
        }
        const char next = replacement[i + 1];
        if (next == '$') {
            out += '$';
            ++i;
        } else if (next == '&') {
            out += group(0);
            ++i;
        } else if (next == '`') {
            out += subject.substr(0, whole.begin);
            ++i;
        } else if (next == '\'') {
            out += subject.substr(std::min(whole.end, subject.size()));
            ++i;
        } else if (IsDigit(next)) {
            // Two digits when they name a group, else one; "$0" and a group
            // the pattern lacks stay as written.
            const size_t one = static_cast<size_t>(next - '0');
            const bool hasSecond = i + 2 < replacement.size() && IsDigit(replacement[i + 2]);
            const size_t two = hasSecond ? one * 10 + static_cast<size_t>(replacement[i + 2] - '0') : 0;
            if (hasSecond && two >= 1 && two < groups.size()) {
                out += group(two);
                i += 2;
            } else if (one >= 1 && one < groups.size()) {
                out += group(one);
                ++i;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::string ReplaceAllMatches(const RegexMatcher& matcher, std::string_view subject, std::string_view replacement,
                              std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::string out;
    std::vector<RegexMatcher::Span> groups;
    size_t copied = 0;  // subject bytes already in `out`
    size_t start = 0;
    while (start <= subject.size()) {
        if (matcher.FindAt(subject, start, &groups) != RegexMatcher::Outcome::Match || groups.empty()) break;
        const RegexMatcher::Span whole = groups[0];
        out.append(subject.substr(copied, whole.begin - copied));
        out += ExpandEcmaReplacement(replacement, subject, groups);
        copied = whole.end;
        start = whole.end;
        if (whole.end == whole.begin) {
            // An empty match keeps the character it stood before, whole: a
            // step of one byte would put the next replacement inside a UTF-8
            // sequence.
            size_t next = whole.begin + 1;
            while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
            if (whole.begin < subject.size()) {
                next = std::min(next, subject.size());
                out.append(subject.substr(whole.begin, next - whole.begin));
                copied = next;
            }
            start = next;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    if (copied < subject.size()) out.append(subject.substr(copied));
    return out;
}

}  // namespace corvane
