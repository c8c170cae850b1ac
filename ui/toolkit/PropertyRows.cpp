#include "ui/toolkit/PropertyRows.h"

#include <charconv>
#include <cmath>

#include "ui/model/TextUtil.h"
#include "ui/toolkit/TextHelpers.h"

namespace corvane {
namespace {

// One floating conversion "%[-][width][.precision](f|g|e)" with text around it.
struct FloatFormat {
    std::string prefix, suffix;
    bool leftAlign = false;
    int width = 0;
    int precision = 6;
    char conversion = 'f';
};

std::optional<FloatFormat> ParseFloatFormat(std::string_view format) {
    FloatFormat f;
    size_t i = 0;
    std::string* text = &f.prefix;
    bool seen = false;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            *text += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            *text += '%';
            i += 2;
            continue;
        }
        if (seen) return std::nullopt;  // one value, one conversion
        seen = true;
        ++i;
        if (i < format.size() && format[i] == '-') {
            f.leftAlign = true;
            ++i;
        }
        while (i < format.size() && format[i] >= '0' && format[i] <= '9' && f.width < 100)
            f.width = f.width * 10 + (format[i++] - '0');
        if (i < format.size() && format[i] == '.') {
            ++i;
            f.precision = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9' && f.precision < 100)
                f.precision = f.precision * 10 + (format[i++] - '0');
        }
        if (i >= format.size()) return std::nullopt;
        f.conversion = format[i++];
        if (f.conversion != 'f' && f.conversion != 'g' && f.conversion != 'e') return std::nullopt;
        text = &f.suffix;
    }
    if (!seen) return std::nullopt;
    return f;
}

std::string FormatDouble(const FloatFormat& f, double value) {
    char buf[512];
    std::chars_format style = f.conversion == 'f'   ? std::chars_format::fixed
                              : f.conversion == 'e' ? std::chars_format::scientific
                                                    : std::chars_format::general;
    int precision = f.precision;
    if (f.conversion == 'g' && precision == 0) precision = 1;
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, style, precision);
    std::string number = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
    if (static_cast<int>(number.size()) < f.width) {
        std::string pad(static_cast<size_t>(f.width) - number.size(), ' ');
        number = f.leftAlign ? number + pad : pad + number;
    }
    return f.prefix + number + f.suffix;
}

// "%s" replaced by the value and "%%" by "%"; a format with any other
// conversion shows the value as it is.
std::string ApplyTextFormat(std::string_view format, std::string_view value) {
    std::string out;
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (i + 1 < format.size() && format[i + 1] == 's' && !used) {
            out += value;
            used = true;
            ++i;
        } else {
            return std::string(value);
        }
    }
    return out;
}

bool Contains(const std::string& haystack, const std::string& needle) {
    return modeltext::Lower(haystack).find(needle) != std::string::npos;
}

const std::vector<std::string> kHeaderEditActions = {"APPEND", "REPLACE", "REMOVE"};

}  // namespace

std::string TextCellCaption(std::string_view caption, std::string_view format, std::string_view value,
                            bool rightAligned) {
    std::string out;
    if (!caption.empty())
        out = caption;
    else if (!format.empty() && format != "%s")
        out = ApplyTextFormat(format, value);
    else
        out = value;
    if (rightAligned) out += ' ';
    return out;
}

std::string NumberCellCaption(std::string_view caption, std::string_view format, double value, bool rightAligned) {
    std::string out;
    if (!caption.empty()) {
        out = caption;
    } else {
        std::optional<FloatFormat> f = ParseFloatFormat(format);
        out = FormatDouble(f.value_or(FloatFormat{}), value);
    }
    if (rightAligned) out += ' ';
    return out;
}

std::string CellTooltipText(std::string_view text) { return FormatTooltipText(text); }

size_t PropertyRows::Add(PropertyRow row) {
    const size_t index = rows_.size();
    if (row.parent) rows_[*row.parent].children.push_back(index);
    rows_.push_back(std::move(row));
    return index;
}

namespace {

PropertyRow MakeRow(PropertyRowKind kind, std::string_view name, std::string_view value, bool bold) {
    PropertyRow row;
    row.kind = kind;
    row.name = name;
    row.value = value;
    row.tooltip = CellTooltipText(value);
    row.bold = bold;
    return row;
}

}  // namespace

size_t PropertyRows::AddSection(std::string_view name, std::string_view value) {
    return Add(MakeRow(PropertyRowKind::Section, name, value, true));
}

size_t PropertyRows::AddRow(std::string_view name, std::string_view value, std::string_view action) {
    PropertyRow row = MakeRow(PropertyRowKind::Row, name, value, false);
    row.action = action;
    return Add(std::move(row));
}

size_t PropertyRows::AddChildRow(std::string_view name, std::string_view value, bool bold,
                                 std::optional<size_t> parent) {
    PropertyRow row = MakeRow(PropertyRowKind::Child, name, value, bold);
    if (parent && *parent < rows_.size()) row.parent = parent;
    return Add(std::move(row));
}

size_t PropertyRows::AddNumberRow(std::string_view name, int64_t value, std::optional<size_t> parent) {
    size_t index = AddChildRow(name, NumberCellCaption("", "%.0f", static_cast<double>(value), false), false, parent);
    rows_[index].kind = PropertyRowKind::Number;
    rows_[index].number = value;
    return index;
}

bool PropertyRows::FilterRow(size_t index, const std::string& needle) {
    PropertyRow& row = rows_[index];
    bool childShown = false;
    for (size_t child : row.children) childShown = FilterRow(child, needle) || childShown;
    row.visible = needle.empty() || Contains(row.name, needle) || Contains(row.value, needle) || childShown;
    return row.visible;
}

void PropertyRows::ApplyFilter(std::string_view filterText) {
    const std::string needle = modeltext::Lower(modeltext::TrimView(filterText));
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].parent) continue;
        // Sections stay with everything under them.
        FilterRow(i, rows_[i].kind == PropertyRowKind::Section ? std::string() : needle);
    }
}

void PropertyRows::AppendShown(size_t index, int depth, std::vector<ShownPropertyRow>* out) const {
    if (!rows_[index].visible) return;
    out->push_back({index, depth});
    for (size_t child : rows_[index].children) AppendShown(child, depth + 1, out);
}

std::vector<ShownPropertyRow> PropertyRows::Shown() const {
    std::vector<ShownPropertyRow> out;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind == PropertyRowKind::Section) AppendShown(i, 0, &out);
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind != PropertyRowKind::Section && !rows_[i].parent) AppendShown(i, 0, &out);
    return out;
}

bool PropertyRows::EditCell(size_t index, int column, std::string_view text) {
    if (index >= rows_.size() || rows_[index].kind != PropertyRowKind::Row) return false;
    PropertyRow& row = rows_[index];
    switch (column) {
        case 0:
            if (!IsHeaderEditAction(text)) return false;
            row.action = std::string(text);
            return true;
        case 1: row.name = std::string(text); return true;
        case 2: row.value = std::string(text); return true;
        default: return false;
    }
}

std::vector<HeaderEditRow> PropertyRows::ReadHeaderEdits() const {
    std::vector<HeaderEditRow> out;
    for (const ShownPropertyRow& shown : Shown()) {
        const PropertyRow& row = rows_[shown.row];
        if (row.kind == PropertyRowKind::Row) out.push_back({row.action, row.name, row.value});
    }
    return out;
}

const std::vector<std::string>& HeaderEditActions() { return kHeaderEditActions; }

bool IsHeaderEditAction(std::string_view action) {
    for (const std::string& a : kHeaderEditActions)
        if (a == action) return true;
    return false;
}

std::vector<PropertyColumn> PropertyGridColumns(bool editable, std::string_view nameCaption) {
    std::vector<PropertyColumn> columns;
    if (editable)
        columns.push_back({"Action", 75, false});
    else
        columns.push_back({"", 15, false});
    columns.push_back({std::string(nameCaption), 80, true});
    columns.push_back({"Value", 80, true});
    return columns;
}

CopyCellTextMenu GetCopyCellTextMenu(bool editable, const std::optional<std::string>& cellText) {
    if (editable) return {};
    return {true, cellText.has_value()};
}

bool HandleFilterBoxEscape(std::string& boxText, std::string& filterText) {
    if (boxText.empty()) return false;
    filterText.clear();
    boxText.clear();
    return true;
}

Rect GetFilterBoxRect(const Rect& headerArea, const std::vector<int>& columnWidths, size_t valueColumn,
                      const Rect& valueColumnRect) {
    Rect cell;
    if (headerArea.IsEmpty()) {
        cell = valueColumnRect;
    } else {
        if (valueColumn >= columnWidths.size()) return {};
        int left = headerArea.left;
        for (size_t i = 0; i < valueColumn; ++i) left += columnWidths[i];
        cell = {left, headerArea.top, left + columnWidths[valueColumn], headerArea.bottom};
    }
    Rect box{cell.left + 1, cell.top + 2, cell.right - 1, cell.bottom - 1};
    return box.IsEmpty() ? Rect{} : box;
}

}  // namespace corvane
