#include "ui/grids/PropertyGrid.h"

#include <memory>

#include "ui/model/TextUtil.h"

namespace corvane {

CellKind PropertyRecord::CellKindAt(int itemIndex) const {
    if (itemIndex < kPropertyActionItem || itemIndex > kPropertyValueItem) return CellKind::None;
    if (itemIndex == kPropertyValueItem && kind_ == PropertyRowKind::Number) return CellKind::Number;
    return CellKind::Text;
}

bool PropertyRecord::RightAligned(int itemIndex) const {
    const ReportColumn* column = columns_.FindColumn(itemIndex);
    return column && column->Alignment == ReportAlignment::Right;
}

std::string PropertyRecord::Caption(int itemIndex) const {
    switch (CellKindAt(itemIndex)) {
        case CellKind::Number: return number_.Caption(RightAligned(itemIndex));
        case CellKind::Text: return Text(itemIndex).Caption(RightAligned(itemIndex));
        case CellKind::None: break;
    }
    return {};
}

double PropertyRecord::Number(int itemIndex) const {
    return CellKindAt(itemIndex) == CellKind::Number ? number_.value : 0;
}

PropertyGrid::PropertyGrid(bool editable, std::string_view nameCaption, LayoutObserver& observer)
    : editable_(editable), grid_(observer) {
    const std::vector<PropertyColumn> columns = PropertyGridColumns(editable, nameCaption);
    for (size_t i = 0; i < columns.size(); ++i) {
        ReportColumn column;
        column.ItemIndex = static_cast<int>(i);
        column.Caption = columns[i].caption;
        column.Width = columns[i].width;
        column.AutoSize = columns[i].autoSize;
        // The table keeps the order its owner gave.
        column.Sortable = false;
        column.ShowInFieldChooser = false;
        Model().AddColumn(std::move(column));
    }
    valueCaption_ = columns.back().caption;
}

PropertyRecord& PropertyGrid::Add(PropertyRowKind kind, std::string_view name, std::string_view value,
                                  std::optional<Record> parent) {
    auto owned = std::make_unique<PropertyRecord>(Model(), kind);
    PropertyRecord& record = *owned;
    record.Text(kPropertyNameItem).value = name;
    record.Text(kPropertyValueItem).value = value;
    record.Text(kPropertyValueItem).tooltip = value;
    if (kind == PropertyRowKind::Section) {
        Model().AddHeaderRecord(std::move(owned));
    } else {
        Model().AddRecord(std::move(owned), parent ? RecordOf(*parent) : nullptr);
    }
    records_.push_back(&record);
    return record;
}

PropertyGrid::Record PropertyGrid::AddSection(std::string_view name, std::string_view value) {
    Add(PropertyRowKind::Section, name, value, std::nullopt);
    return records_.size() - 1;
}

PropertyGrid::Record PropertyGrid::AddRow(std::string_view name, std::string_view value, std::string_view action) {
    Add(PropertyRowKind::Row, name, value, std::nullopt).Text(kPropertyActionItem).value = action;
    return records_.size() - 1;
}

PropertyGrid::Record PropertyGrid::AddChildRow(std::string_view name, std::string_view value, bool bold,
                                               std::optional<Record> parent) {
    Add(PropertyRowKind::Child, name, value, parent).nameBold = bold;
    return records_.size() - 1;
}

PropertyGrid::Record PropertyGrid::AddNumberRow(std::string_view name, int64_t value, std::optional<Record> parent) {
    PropertyRecord& record = Add(PropertyRowKind::Number, name, {}, parent);
    record.NumberCell().value = static_cast<double>(value);
    record.Text(kPropertyValueItem).tooltip = record.Caption(kPropertyValueItem);
    return records_.size() - 1;
}

PropertyRecord* PropertyGrid::RecordOf(Record record) const {
    if (record >= records_.size()) return nullptr;
    PropertyRecord* found = records_[record];
    // Sections are pinned and take no children.
    return found->Kind() == PropertyRowKind::Section ? nullptr : found;
}

void PropertyGrid::Clear() {
    records_.clear();
    Model().ClearRecords();
    Model().ClearPinnedRecords();
}

void PropertyGrid::SetTreeDisplay(bool tree) { Model().SetTreeColumn(tree ? kPropertyNameItem : -1); }

void PropertyGrid::ApplyFilter(std::string_view filterText) {
    // The report's own test already ignores ASCII case over the shown
    // captions and keeps the parents of what it shows; pinned sections are
    // never filtered.
    Model().SetFilterText(std::string(modeltext::TrimView(filterText)));
    grid_.Populate();
}

bool PropertyGrid::CanEdit(const ReportRecord& record, int itemIndex, std::vector<std::string>* choices) const {
    const auto* row = dynamic_cast<const PropertyRecord*>(&record);
    if (!editable_ || !row || row->Kind() != PropertyRowKind::Row) return false;
    if (itemIndex < kPropertyActionItem || itemIndex > kPropertyValueItem) return false;
    if (choices) {
        choices->clear();
        if (itemIndex == kPropertyActionItem) *choices = HeaderEditActions();
    }
    return true;
}

bool PropertyGrid::EditCell(ReportRecord& record, int itemIndex, std::string_view text) {
    if (!CanEdit(record, itemIndex, nullptr)) return false;
    if (itemIndex == kPropertyActionItem && !IsHeaderEditAction(text)) return false;
    auto& row = static_cast<PropertyRecord&>(record);
    ReportTextCell& cell = row.Text(itemIndex);
    cell.value = text;
    if (itemIndex == kPropertyValueItem) cell.tooltip = text;
    Model().MarkRecordChanged(&row);
    return true;
}

std::vector<HeaderEditRow> PropertyGrid::ReadHeaderEdits() const {
    std::vector<HeaderEditRow> out;
    for (const auto& record : Model().Records()) {
        const auto* row = dynamic_cast<const PropertyRecord*>(record.get());
        if (!row || row->Kind() != PropertyRowKind::Row) continue;
        out.push_back({row->Text(kPropertyActionItem).value, row->Text(kPropertyNameItem).value,
                       row->Text(kPropertyValueItem).value});
    }
    return out;
}

CellStyle PropertyGrid::Look(const ReportRecord& record, int itemIndex) const {
    const auto* row = dynamic_cast<const PropertyRecord*>(&record);
    if (!row) return {};
    CellStyle style;
    if (row->Kind() == PropertyRowKind::Section)
        style.bold = itemIndex == kPropertyNameItem || itemIndex == kPropertyValueItem;
    else
        style.bold = row->nameBold && itemIndex == kPropertyNameItem;
    return style;
}

std::string PropertyGrid::Tooltip(const ReportRecord& record, int itemIndex) const {
    const auto* row = dynamic_cast<const PropertyRecord*>(&record);
    if (!row || itemIndex != kPropertyValueItem) return {};
    return row->Text(kPropertyValueItem).tooltip;
}

void PropertyGrid::SetValueCaptionShown(bool shown) {
    if (ReportColumn* column = Model().FindColumn(kPropertyValueItem))
        column->Caption = shown ? valueCaption_ : std::string();
}

}  // namespace corvane
