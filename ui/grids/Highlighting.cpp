#include "ui/grids/Highlighting.h"

#include <chrono>
#include <cmath>

#include "rules/RequestText.h"
#include "rules/RuleRecords.h"
#include "ui/model/TextUtil.h"
#include "ui/model/TransactionRecord.h"
#include "ui/toolkit/NumberScan.h"

namespace corvane {

RowStyleTable::RowStyleTable() {
    styles_.push_back(RowStyle{});
    index_.emplace(RowStyle{}, 0);
}

size_t RowStyleTable::Hash::operator()(const RowStyle& s) const {
    size_t h = 1469598103934665603ull;
    for (const CellStyle& c : s) {
        h = (h ^ static_cast<uint32_t>(c.color)) * 1099511628211ull;
        h = (h ^ static_cast<size_t>(c.bold)) * 1099511628211ull;
    }
    return h;
}

uint32_t RowStyleTable::Intern(const RowStyle& style) {
    auto it = index_.find(style);
    if (it != index_.end()) return it->second;
    const uint32_t index = static_cast<uint32_t>(styles_.size());
    styles_.push_back(style);
    index_.emplace(style, index);
    return index;
}

const RowStyle& RowStyleTable::At(uint32_t index) const {
    return index < styles_.size() ? styles_[index] : styles_[0];
}

namespace {

double RoundedNumber(std::string_view text) {
    return std::floor(numberscan::ScanDouble(text).value_or(0.0) * 1000 + 0.5) / 1000;
}

}  // namespace

bool HighlightExpression(std::string_view text, int32_t expression, std::string_view val1, std::string_view val2) {
    // The enum shares the function's name; the elaborated form names the type.
    using Op = enum HighlightExpression;
    switch (static_cast<Op>(expression)) {
        case Op::EqualNoCase: return modeltext::EqualsNoCase(text, val1);
        case Op::StartsWithNoCase: return ruletext::StartsWithNoCase(text, val1);
        case Op::EndsWithNoCase: return ruletext::EndsWithNoCase(text, val1);
        case Op::ContainsNoCase: return ruletext::ContainsNoCase(text, val1);
        case Op::NumberEqual: return RoundedNumber(text) == RoundedNumber(val1);
        case Op::NumberAtMost: return RoundedNumber(text) <= RoundedNumber(val1);
        case Op::NumberAtLeast: return RoundedNumber(text) >= RoundedNumber(val1);
        case Op::NumberBetween: {
            const double n = RoundedNumber(text);
            return RoundedNumber(val1) <= n && n <= RoundedNumber(val2);
        }
    }
    return false;
}

RegexMatcher::Limits UiRegexLimits() {
    RegexMatcher::Limits limits;
    // A header search on the UI thread must stay far below a frame; the
    // capture threads' budget is larger. Ordinary patterns take microseconds.
    limits.matchLimit = 200'000;
    limits.depthLimit = 10'000;
    limits.heapLimitKiB = 4 * 1024;
    limits.searchTimeLimit = std::chrono::microseconds(5'000);
    return limits;
}

HighlightEngine::HighlightEngine(const RegexMatcher::Limits& limits) : limits_(limits) {}

bool HighlightEngine::PatternFound(const std::string& pattern, std::string_view subject) {
    auto it = cache_.find(pattern);
    if (it == cache_.end()) {
        ++compiles_;
        auto matcher = std::make_unique<RegexMatcher>(pattern, true, limits_);
        if (!matcher->IsValid()) matcher.reset();
        it = cache_.emplace(pattern, std::move(matcher)).first;
    }
    if (!it->second) return false;
    switch (it->second->Find(subject)) {
        case RegexMatcher::Outcome::Match: return true;
        case RegexMatcher::Outcome::NoMatch: return false;
        case RegexMatcher::Outcome::InvalidPattern:
        case RegexMatcher::Outcome::LimitHit: break;
    }
    // A pattern that exhausts the budget once would do it on every row.
    it->second.reset();
    return false;
}

RowStyle HighlightEngine::Evaluate(const RulesProfile* profile, const TransactionRecord& record, bool dark,
                                   const std::function<std::string(int32_t field)>& cellText) {
    RowStyle style{};
    if (!profile) return style;
    for (const HighlightingRule& rule : profile->HighlightingRules) {
        if (!rule.Enabled) continue;
        if (static_cast<uint32_t>(rule.Column) > static_cast<uint32_t>(kLastGridField)) continue;
        if (rule.UseRegex) {
            const std::string& header = rule.Expression == 0 ? record.Request.HeaderText : record.Response.HeaderText;
            if (!PatternFound(rule.Val1, header)) continue;
        } else if (!HighlightExpression(cellText(rule.Column), rule.Expression, rule.Val1, rule.Val2)) {
            continue;
        }
        const CellStyle applied{dark ? rule.DarkThemeColor : rule.WhiteThemeColor, rule.Bold == 1};
        if (rule.EntireRow) {
            for (size_t field = 1; field < style.size(); ++field) style[field] = applied;
        } else if (rule.Column > 0) {
            style[static_cast<size_t>(rule.Column)] = applied;
        }
    }
    if (record.IsError) style[static_cast<size_t>(GridField::Status)] = CellStyle{kErrorTextColor, true};
    return style;
}

}  // namespace corvane
