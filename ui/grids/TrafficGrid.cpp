#include "ui/grids/TrafficGrid.h"

#include <array>

#include "rules/RuleRecords.h"
#include "ui/grids/GridText.h"
#include "ui/model/ContentClassification.h"
#include "ui/model/HttpText.h"
#include "ui/model/TransactionRecord.h"

namespace corvane {

namespace {

using A = ReportAlignment;
using C = TrafficCell;
using F = GridField;

constexpr std::array<TrafficColumnSpec, 16> kOutgoing{{
    {0, F::Marker, "", "", 15, A::Left, C::Plain, 0, false},
    {1, F::Number, "#", "", 50, A::Center, C::Number, 0, false},
    {2, F::Offset, "Offset", "Offset (s)", 60, A::Right, C::Number, 3, false},
    {3, F::Duration, "Duration", "Duration (s)", 60, A::Right, C::Number, 3, false},
    {4, F::Method, "Method", "", 80, A::Center, C::Text, 0, false},
    {5, F::Version, "Version", "", 90, A::Center, C::Text, 0, false},
    {6, F::Url, "Url", "", 360, A::Left, C::TrafficChip, 0, false},
    {7, F::Status, "Status", "", 110, A::Center, C::Text, 0, false},
    {8, F::Type, "Type", "", 160, A::Left, C::Text, 0, false},
    {9, F::Size, "Size", "Size (KB)", 60, A::Right, C::Number, 3, false},
    {10, F::Speed, "Speed", "Speed (KB/s)", 60, A::Right, C::Number, 3, false},
    {11, F::Application, "Application", "", 120, A::Left, C::Application, 0, false},
    {12, F::Domain, "Domain", "", 160, A::Left, C::Text, 0, false},
    {13, F::IpAddress, "IP Address", "", 120, A::Left, C::Text, 0, false},
    {14, F::User, "User", "", 60, A::Center, C::Text, 0, false},
    {15, F::TypeCategory, "Type Category (internal)", "", 120, A::Left, C::Text, 0, true},
}};

constexpr std::array<TrafficColumnSpec, 12> kIncoming{{
    {0, F::Marker, "", "", 15, A::Left, C::Plain, 0, false},
    {1, F::Number, "#", "", 50, A::Center, C::Number, 0, false},
    {2, F::Method, "Method", "", 80, A::Center, C::Text, 0, false},
    {3, F::Version, "Version", "", 90, A::Center, C::Text, 0, false},
    {4, F::Url, "Url", "", 360, A::Left, C::TrafficChip, 0, false},
    {5, F::Type, "Type", "", 160, A::Left, C::Text, 0, false},
    {6, F::Status, "Status", "", 110, A::Right, C::Text, 0, false},
    {7, F::Size, "Size", "", 60, A::Right, C::Number, 3, false},
    {8, F::User, "User", "", 60, A::Left, C::Text, 0, false},
    {9, F::Application, "Application", "", 120, A::Left, C::Application, 0, false},
    {10, F::IpAddress, "IP Address", "", 120, A::Left, C::Text, 0, false},
    {11, F::TypeCategory, "Type Category (internal)", "", 120, A::Left, C::Text, 0, true},
}};

const std::string kNoText;

}  // namespace

std::span<const TrafficColumnSpec> TrafficColumns(TrafficGridKind kind) {
    if (kind == TrafficGridKind::Outgoing) return kOutgoing;
    return kIncoming;
}

std::string_view TrafficTypeTable(int index) {
    if (index < 0 || index > static_cast<int>(BodyKind::NoType)) return {};
    return BodyKindKey(static_cast<BodyKind>(index));
}

int64_t TransferredSize(const HttpTransaction& t) {
    return static_cast<int64_t>(t.Request.ContentSizeRaw) + t.Request.WebSocketBytesOnWire +
           t.Response.ContentSizeRaw + t.Response.WebSocketBytesOnWire;
}

const std::string* InternPool::Intern(std::string_view text) { return &*texts_.emplace(text).first; }

const ApplicationLabel* InternPool::InternApplication(std::string_view text) {
    auto it = applications_.find(std::string(text));
    if (it == applications_.end()) it = applications_.emplace(std::string(text), SplitApplicationLabel(text)).first;
    return &it->second;
}

void InternPool::Clear() {
    texts_.clear();
    applications_.clear();
}

TransactionRow::TransactionRow(const TrafficGrid& grid, TransactionRecord& record, int64_t timeOrigin,
                               bool inConnection, InternPool& pool)
    : grid_(grid), inConnection_(inConnection) {
    entry_.id = record.Id;
    entry_.record = &record;
    entry_.row = this;
    number_ = grid.Kind() == TrafficGridKind::Outgoing ? record.ClientId : record.ServerId;
    offset_ = static_cast<double>(record.Timings.sendStart - timeOrigin) / 1000.0;
    method_ = pool.Intern(record.Method);
    user_ = pool.Intern(record.User);
    application_ = pool.InternApplication(record.App);
    domain_ = pool.Intern(record.ServerName);
    ipAddress_ = pool.Intern(record.IpAddr);
    url_ = inConnection ? GetExchangeSummary(&record) : record.Url;
}

const TrafficColumnSpec* TransactionRow::Spec(int itemIndex) const {
    const auto columns = grid_.Columns();
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= columns.size()) return nullptr;
    return &columns[static_cast<size_t>(itemIndex)];
}

CellKind TransactionRow::CellKindAt(int itemIndex) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    if (!spec) return CellKind::None;
    return spec->cell == TrafficCell::Number ? CellKind::Number : CellKind::Text;
}

double TransactionRow::Number(int itemIndex) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    if (!spec || spec->cell != TrafficCell::Number) return 0;
    const TransactionRecord& r = *entry_.record;
    switch (spec->field) {
        case GridField::Number: return number_;
        case GridField::Offset: return offset_;
        case GridField::Duration: return GetTransactionDuration(&r);
        case GridField::Size: return static_cast<double>(TransferredSize(r)) / 1024.0;
        case GridField::Speed: return GetTransactionSpeed(&r) / 1024.0;
        default: return 0;
    }
}

std::string TransactionRow::Caption(int itemIndex) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    if (!spec) return {};
    if (spec->cell == TrafficCell::Number) return gridtext::FormatFixed(Number(itemIndex), spec->decimals);
    const TransactionRecord& r = *entry_.record;
    switch (spec->field) {
        case GridField::Method: return *method_;
        case GridField::Version: return GetVersionText(&r);
        case GridField::Url: return url_;
        case GridField::Status: return GetStatusText(&r);
        case GridField::Type: return r.ResponseContentType;
        case GridField::Application: return application_->name;
        case GridField::Domain: return *domain_;
        case GridField::IpAddress: return *ipAddress_;
        case GridField::User: return *user_;
        case GridField::TypeCategory:
            return std::string(TrafficTypeTable(static_cast<int>(ClassifyBodyKind(&r))));
        default: return {};
    }
}

std::string TransactionRow::ValueText(int itemIndex) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    if (spec && spec->cell == TrafficCell::Application) return application_->fullText;
    return Caption(itemIndex);
}

std::string TransactionRow::Badge(int itemIndex) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    return spec && spec->cell == TrafficCell::Application ? application_->badge : std::string();
}

int TransactionRow::MarkerIcon() const {
    if (entry_.record->IsBookmarked) return 0;
    if (entry_.record->IsModified) return 3;
    return -1;
}

std::string TransactionRow::MarkerTooltip() const {
    if (entry_.record->IsBookmarked) return entry_.record->Comment;
    if (entry_.record->IsModified) return "This transaction was modified by Corvane";
    return "Outbound connection";
}

TrafficGrid::TrafficGrid(TrafficGridKind kind) : kind_(kind), grid_(*this) {
    for (const TrafficColumnSpec& spec : Columns()) {
        ReportColumn column;
        column.ItemIndex = spec.item;
        column.Caption = spec.caption;
        column.HeaderTooltip = spec.headerTooltip;
        column.Width = spec.width;
        grid_.Model().AddColumn(std::move(column));
    }
    grid_.ExactMatchColumns.insert(ColumnByField(GridField::TypeCategory));
    ApplyDefaultColumnLayout(0);
}

int TrafficGrid::ColumnByField(GridField field) const {
    for (const TrafficColumnSpec& spec : Columns())
        if (spec.field == field) return spec.item;
    return -1;
}

void TrafficGrid::ApplyDefaultColumnLayout(int layoutIndex) {
    ReportModel& model = grid_.Model();
    for (const TrafficColumnSpec& spec : Columns()) {
        ReportColumn* column = model.FindColumn(spec.item);
        if (!column) continue;
        column->Visible = !spec.hidden;
        column->Width = spec.width;
        column->Alignment = spec.alignment;
        column->HeaderAlignment = ReportAlignment::Center;
        column->AutoSize = false;
        column->ShowInFieldChooser = !spec.hidden;
        column->Sortable = spec.field != GridField::Marker;
    }
    const bool move = kind_ == TrafficGridKind::Incoming || layoutIndex == 0 || layoutIndex == 1;
    if (!move) return;
    for (const TrafficColumnSpec& spec : Columns()) {
        const int from = model.ColumnPosition(spec.item);
        if (from >= 0) model.MoveColumn(from, spec.item);
    }
}

bool TrafficGrid::BelongsHere(const TransactionRecord& record) const {
    return (record.IsClient != 0) == (kind_ == TrafficGridKind::Outgoing);
}

bool TrafficGrid::AddTransactionRow(TransactionRecord& record, int64_t timeOrigin) {
    if (!BelongsHere(record) || rows_.count(record.Id)) return false;
    auto row = std::make_unique<TransactionRow>(*this, record, timeOrigin, false, pool_);
    TransactionRow* added = row.get();
    grid_.Model().AddRecord(std::move(row));
    rows_.emplace(record.Id, added);
    return true;
}

bool TrafficGrid::UpdateTransactionRow(const TransactionRecord& record) {
    return BelongsHere(record) && rows_.count(record.Id) != 0;
}

bool TrafficGrid::RemoveTransactionRow(const TransactionRecord& record) {
    auto it = rows_.find(record.Id);
    if (it == rows_.end()) return false;
    TransactionRow* row = it->second;
    rows_.erase(it);
    grid_.Model().RemoveRecord(row);
    return true;
}

void TrafficGrid::ClearRows() {
    rows_.clear();
    grid_.Model().ClearRecords();
    pool_.Clear();
}

TransactionRow* TrafficGrid::FindRecord(uint32_t id) const {
    auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second;
}

const RowEntry* TrafficGrid::FindTransactionByRecord(const ReportRecord* row) const {
    const auto* transactionRow = dynamic_cast<const TransactionRow*>(row);
    if (!transactionRow) return nullptr;
    // Only rows of this grid that are still in its map answer.
    return FindRecord(transactionRow->Entry().id) == transactionRow ? &transactionRow->Entry() : nullptr;
}

std::string TrafficGrid::GetCellText(const ReportRecord* row, GridField field) const {
    const int item = ColumnByField(field);
    if (!row || item < 0) return {};
    if (const auto* transactionRow = dynamic_cast<const TransactionRow*>(row)) return transactionRow->ValueText(item);
    return row->Caption(item);
}

CellKind TrafficGrid::GetCellKind(const ReportRecord* row, GridField field) const {
    const int item = ColumnByField(field);
    return !row || item < 0 ? CellKind::None : row->CellKindAt(item);
}

void TrafficGrid::ApplyHighlighting(const TransactionRecord& record, const RulesProfile* activeProfile, bool dark) {
    TransactionRow* row = FindRecord(record.Id);
    if (!row) return;
    const RowStyle style = highlight_.Evaluate(activeProfile, record, dark, [&](int32_t field) {
        return GetCellText(row, static_cast<GridField>(field));
    });
    row->SetStyleIndex(styles_.Intern(style));
}

CellStyle TrafficGrid::GetCellStyle(const ReportRecord* row, GridField field) const {
    const auto* transactionRow = dynamic_cast<const TransactionRow*>(row);
    const int f = static_cast<int>(field);
    if (!transactionRow || f < 0 || f > kLastGridField || ColumnByField(field) < 0) return {};
    return styles_.At(transactionRow->StyleIndex())[static_cast<size_t>(f)];
}

std::string TrafficGrid::GetCellTooltip(const ReportRecord* row, GridField field) const {
    const auto* transactionRow = dynamic_cast<const TransactionRow*>(row);
    if (!transactionRow) return {};
    switch (field) {
        case GridField::Status: return GetTransactionProblemText(&transactionRow->Record());
        case GridField::Url: return transactionRow->Record().Url;
        case GridField::Marker: return transactionRow->MarkerTooltip();
        default: return {};
    }
}

}  // namespace corvane
