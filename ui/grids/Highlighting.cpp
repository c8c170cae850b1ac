#include "ui/grids/Highlighting.h"

#include <chrono>
#include <cmath>

#include "rules/RequestText.h"
#include "rules/RuleRecords.h"
#include "ui/model/HttpText.h"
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

double Rounded(double number) { return std::floor(number * 1000 + 0.5) / 1000; }

// The number a text starts with, read in the C locale and rounded to three
// decimals; 0 for none.
double RoundedNumber(std::string_view text) { return Rounded(numberscan::ScanDouble(text).value_or(0.0)); }

bool IsNumberExpression(int32_t expression) {
    using Op = enum HighlightExpression;
    return expression >= static_cast<int32_t>(Op::NumberEqual) && expression <= static_cast<int32_t>(Op::NumberBetween);
}

// A numeric expression on rounded numbers.
bool CompareNumbers(double n, int32_t expression, double value1, double value2) {
    using Op = enum HighlightExpression;
    switch (static_cast<Op>(expression)) {
        case Op::NumberEqual: return n == value1;
        case Op::NumberAtMost: return n <= value1;
        case Op::NumberAtLeast: return n >= value1;
        case Op::NumberBetween: return value1 <= n && n <= value2;
        default: return false;
    }
}

// The text answers of a cell-text function, for callers without a row.
class TextFunctionCells final : public HighlightCells {
public:
    explicit TextFunctionCells(const std::function<std::string(int32_t field)>& cellText) : cellText_(cellText) {}
    std::string_view Text(int32_t field, std::string& scratch) const override {
        scratch = cellText_(field);
        return scratch;
    }

private:
    const std::function<std::string(int32_t field)>& cellText_;
};

}  // namespace

std::optional<double> HighlightCells::Number(int32_t) const { return std::nullopt; }

bool HighlightExpression(std::string_view text, int32_t expression, std::string_view val1, std::string_view val2) {
    // The enum shares the function's name; the elaborated form names the type.
    using Op = enum HighlightExpression;
    switch (static_cast<Op>(expression)) {
        case Op::EqualNoCase: return modeltext::EqualsNoCase(text, val1);
        case Op::StartsWithNoCase: return ruletext::StartsWithNoCase(text, val1);
        case Op::EndsWithNoCase: return ruletext::EndsWithNoCase(text, val1);
        case Op::ContainsNoCase: return ruletext::ContainsNoCase(text, val1);
        case Op::NumberEqual:
        case Op::NumberAtMost:
        case Op::NumberAtLeast:
        case Op::NumberBetween:
            return CompareNumbers(RoundedNumber(text), expression, RoundedNumber(val1), RoundedNumber(val2));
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

const HighlightEngine::RuleNumbers& HighlightEngine::NumbersOf(size_t place, const HighlightingRule& rule) {
    if (ruleNumbers_.size() <= place) ruleNumbers_.resize(place + 1);
    RuleNumbers& numbers = ruleNumbers_[place];
    if (!numbers.read || numbers.val1 != rule.Val1 || numbers.val2 != rule.Val2) {
        numbers.val1 = rule.Val1;
        numbers.val2 = rule.Val2;
        numbers.number1 = RoundedNumber(rule.Val1);
        numbers.number2 = RoundedNumber(rule.Val2);
        numbers.read = true;
    }
    return numbers;
}

RowStyle HighlightEngine::Evaluate(const RulesProfile* profile, const TransactionRecord& record, bool dark,
                                   const HighlightCells& cells) {
    RowStyle style{};
    if (!profile) return style;
    // The cells read so far in this row, as texts and as rounded numbers;
    // a bit a field marks which.
    static_assert(kLastGridField < 32);
    std::array<std::string_view, kLastGridField + 1> texts;
    std::array<double, kLastGridField + 1> numbers;
    uint32_t textsRead = 0;
    uint32_t numbersRead = 0;
    const auto text = [&](size_t field) {
        const uint32_t bit = 1u << field;
        if (!(textsRead & bit)) {
            texts[field] = cells.Text(static_cast<int32_t>(field), scratch_[field]);
            textsRead |= bit;
        }
        return texts[field];
    };
    const auto number = [&](size_t field) {
        const uint32_t bit = 1u << field;
        if (!(numbersRead & bit)) {
            const std::optional<double> known = cells.Number(static_cast<int32_t>(field));
            numbers[field] = known ? Rounded(*known) : RoundedNumber(text(field));
            numbersRead |= bit;
        }
        return numbers[field];
    };
    const std::vector<HighlightingRule>& rules = profile->HighlightingRules;
    for (size_t place = 0; place < rules.size(); ++place) {
        const HighlightingRule& rule = rules[place];
        if (!rule.Enabled) continue;
        if (static_cast<uint32_t>(rule.Column) > static_cast<uint32_t>(kLastGridField)) continue;
        const size_t field = static_cast<size_t>(rule.Column);
        if (rule.UseRegex) {
            const std::string& header = rule.Expression == 0 ? record.Request.HeaderText : record.Response.HeaderText;
            if (!PatternFound(rule.Val1, header)) continue;
        } else if (IsNumberExpression(rule.Expression)) {
            const RuleNumbers& values = NumbersOf(place, rule);
            if (!CompareNumbers(number(field), rule.Expression, values.number1, values.number2)) continue;
        } else if (!HighlightExpression(text(field), rule.Expression, rule.Val1, rule.Val2)) {
            continue;
        }
        const CellStyle applied{dark ? rule.DarkThemeColor : rule.WhiteThemeColor, rule.Bold == 1};
        if (rule.EntireRow) {
            for (size_t f = 1; f < style.size(); ++f) style[f] = applied;
        } else if (rule.Column > 0) {
            style[field] = applied;
        }
    }
    if (record.IsError)
        style[static_cast<size_t>(GridField::Status)] = CellStyle{kErrorTextColor, true};
    else if (HasBodyKeptAsReceived(record))
        style[static_cast<size_t>(GridField::Status)] = CellStyle{kKeptAsReceivedTextColor, true};
    return style;
}

RowStyle HighlightEngine::Evaluate(const RulesProfile* profile, const TransactionRecord& record, bool dark,
                                   const std::function<std::string(int32_t field)>& cellText) {
    return Evaluate(profile, record, dark, TextFunctionCells(cellText));
}

}  // namespace corvane
