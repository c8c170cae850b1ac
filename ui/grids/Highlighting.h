#pragma once
// Row highlighting: the rules of the active profile colour one cell of a row,
// or the whole row, when a cell's text satisfies a comparison or a pattern is
// found in the request's or the response's raw header; a failed transaction's
// status cell is red and bold. Patterns run through the rules' budgeted
// matcher with a budget that fits the UI thread; a pattern that does not
// compile, or whose search uses up its budget, is remembered as failed and
// never matches until the cache is cleared.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rules/GridField.h"
#include "ui/grids/CellStyle.h"
#include "rules/RegexMatcher.h"

namespace corvane {

struct HighlightingRule;
struct RulesProfile;
struct TransactionRecord;


// One style per GridField number (index 0 is unused).
using RowStyle = std::array<CellStyle, kLastGridField + 1>;

// Rows hold an index into this table instead of a style per cell; index 0 is
// the all-default style. Few distinct styles exist, however many rows.
class RowStyleTable {
public:
    RowStyleTable();
    uint32_t Intern(const RowStyle& style);
    const RowStyle& At(uint32_t index) const;
    size_t Size() const { return styles_.size(); }

private:
    struct Hash {
        size_t operator()(const RowStyle& s) const;
    };
    std::vector<RowStyle> styles_;
    std::unordered_map<RowStyle, uint32_t, Hash> index_;
};

// 1 when the cell text satisfies the comparison (0 equals, 1 starts with,
// 2 ends with, 3 contains, all ignoring ASCII case; 4 to 7 compare the
// numbers the texts start with, read in the C locale and rounded to three
// decimals, 0 for none: equal, at most, at least, between); any other
// expression never holds.
bool HighlightExpression(std::string_view text, int32_t expression, std::string_view val1, std::string_view val2);

// A search budget a UI thread can afford on every row of a large session.
RegexMatcher::Limits UiRegexLimits();

// The cells of one row as the rules read them, by GridField number.
class HighlightCells {
public:
    // The cell's text, empty when the grid has no such column; `scratch`
    // holds it where the row keeps no copy.
    virtual std::string_view Text(int32_t field, std::string& scratch) const = 0;
    // The number a numeric comparison reads from that text, where the row
    // knows it without making the text; else nothing, and the text is read.
    virtual std::optional<double> Number(int32_t field) const;

protected:
    ~HighlightCells() = default;
};

class HighlightEngine {
public:
    explicit HighlightEngine(const RegexMatcher::Limits& limits = UiRegexLimits());

    // The styles the rules give the row. Without a profile the row gets
    // default styles and no error colour. Each cell is read at most once,
    // however many rules look at it.
    RowStyle Evaluate(const RulesProfile* profile, const TransactionRecord& record, bool dark,
                      const HighlightCells& cells);
    // The same with `cellText` answering a GridField's cell text (empty when
    // the grid has no such column).
    RowStyle Evaluate(const RulesProfile* profile, const TransactionRecord& record, bool dark,
                      const std::function<std::string(int32_t field)>& cellText);

    void ClearRegexCache() { cache_.clear(); }
    size_t CachedPatternCount() const { return cache_.size(); }
    // How many patterns were compiled since construction (tests check reuse).
    uint64_t CompileCount() const { return compiles_; }

private:
    // A numeric rule's values as numbers, with the texts they were read from.
    struct RuleNumbers {
        std::string val1;
        std::string val2;
        double number1 = 0;
        double number2 = 0;
        bool read = false;
    };

    bool PatternFound(const std::string& pattern, std::string_view subject);
    // The numbers of the rule at that place in the profile's list, read
    // again whenever its texts are not the ones they were read from.
    const RuleNumbers& NumbersOf(size_t place, const HighlightingRule& rule);

    RegexMatcher::Limits limits_;
    // Kept between rows: rules are read on every row, and the texts a row
    // makes keep their room for the next.
    std::vector<RuleNumbers> ruleNumbers_;
    std::array<std::string, kLastGridField + 1> scratch_;
    // Null: the pattern failed (did not compile or used up a budget).
    std::map<std::string, std::unique_ptr<RegexMatcher>> cache_;
    uint64_t compiles_ = 0;
};

}  // namespace corvane
