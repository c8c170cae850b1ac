#include "ui/grids/TrafficGrid.h"

#include <algorithm>
#include <array>

#include "rules/RuleRecords.h"
#include "ui/grids/GridText.h"
#include "ui/model/ContentClassification.h"
#include "ui/model/HttpText.h"
#include "ui/model/TransactionRecord.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/toolkit/AppTheme.h"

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

std::array<int8_t, kLastGridField + 1> ItemsOfFields(TrafficGridKind kind) {
    std::array<int8_t, kLastGridField + 1> items;
    items.fill(-1);
    for (const TrafficColumnSpec& spec : TrafficColumns(kind)) {
        const auto field = static_cast<size_t>(spec.field);
        // The first column of a field answers, as a search of the table would.
        if (field < items.size() && items[field] < 0) items[field] = static_cast<int8_t>(spec.item);
    }
    return items;
}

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

const std::string* InternPool::Intern(std::string_view text) {
    auto it = texts_.find(text);
    if (it == texts_.end()) it = texts_.emplace(text).first;
    return &*it;
}

const ApplicationLabel* InternPool::InternApplication(std::string_view text) {
    auto it = applications_.find(text);
    if (it == applications_.end()) it = applications_.emplace(std::string(text), SplitApplicationLabel(text)).first;
    return &it->second;
}

const FrozenTexts* InternPool::InternFrozen(const TransactionRecord& record) {
    const FrozenTexts texts{Intern(record.Method), Intern(record.User), InternApplication(record.App),
                            Intern(record.ServerName), Intern(record.IpAddr)};
    return &*combinations_.insert(texts).first;
}

size_t InternPool::FrozenHash::operator()(const FrozenTexts& t) const {
    size_t h = 0;
    for (const void* p : {static_cast<const void*>(t.method), static_cast<const void*>(t.user),
                          static_cast<const void*>(t.application), static_cast<const void*>(t.domain),
                          static_cast<const void*>(t.ipAddress)})
        h = (h ^ std::hash<const void*>{}(p)) * 0x100000001B3ull;
    return h;
}

void InternPool::Clear() {
    combinations_.clear();
    texts_.clear();
    applications_.clear();
}

const TrafficColumnSpec* FindTrafficColumn(TrafficGridKind kind, int itemIndex) {
    const auto columns = TrafficColumns(kind);
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= columns.size()) return nullptr;
    return &columns[static_cast<size_t>(itemIndex)];
}

// A million rows: each row's heap block is 96 bytes while the object fits in 88.
static_assert(sizeof(TransactionRow) <= 88, "a transaction row outgrew its heap block");

TransactionRow::TransactionRow(const TrafficGrid& grid, TransactionRecord& record, int64_t timeOrigin,
                               bool inConnection, InternPool& pool)
    : kind_(grid.Kind()), inConnection_(inConnection) {
    entry_.id = record.Id;
    entry_.record = &record;
    entry_.row = this;
    number_ = grid.Kind() == TrafficGridKind::Outgoing ? record.ClientId : record.ServerId;
    // A row without a start time has no offset to show: 0, not the origin
    // counted backwards.
    offset_ = record.Timings.sendStart == 0 ? 0.0 : static_cast<double>(record.Timings.sendStart - timeOrigin) / 1000.0;
    frozen_ = pool.InternFrozen(record);
}

const TrafficColumnSpec* TrafficGrid::ColumnSpec(int itemIndex) const { return FindTrafficColumn(kind_, itemIndex); }

const TrafficColumnSpec* TransactionRow::Spec(int itemIndex) const { return FindTrafficColumn(kind_, itemIndex); }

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

double TransactionRow::ShownNumber(const TrafficColumnSpec& spec, bool& floor) const {
    floor = false;
    const TransactionRecord& r = *entry_.record;
    if (spec.field == GridField::Speed && r.Timings.sendStart != 0 && r.Timings.recvEnd == r.Timings.sendStart) {
        // Sent and answered within one tick of the millisecond clock: the
        // speed cannot be measured, only that it was above the bytes moved
        // in one tick. "0.000" would read as the slowest transfer of all (and
        // the default "at most 5" rule would colour it), so the cell shows
        // that floor with a "+".
        const int64_t bytes = static_cast<int64_t>(r.Request.HeaderText.size()) + r.Request.ContentSizeRaw +
                              r.Request.WebSocketBytesOnWire + static_cast<int64_t>(r.Response.HeaderText.size()) +
                              r.Response.ContentSizeRaw + r.Response.WebSocketBytesOnWire;
        if (bytes > 0) {
            floor = true;
            return static_cast<double>(bytes) * 1000.0 / 1024.0;
        }
    }
    return Number(spec.item);
}

std::optional<double> TransactionRow::CaptionNumber(int itemIndex) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    if (!spec || spec->cell != TrafficCell::Number) return std::nullopt;
    bool floor = false;
    // The "+" after a floor ends the number the caption starts with.
    return gridtext::FixedValue(ShownNumber(*spec, floor), spec->decimals);
}

std::string TransactionRow::Caption(int itemIndex) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    if (!spec) return {};
    const TransactionRecord& r = *entry_.record;
    if (spec->cell == TrafficCell::Number) {
        bool floor = false;
        const double shown = ShownNumber(*spec, floor);
        std::string text = gridtext::FormatFixed(shown, spec->decimals);
        if (floor) text += '+';
        return text;
    }
    switch (spec->field) {
        case GridField::Method: return *frozen_->method;
        case GridField::Version: return GetVersionText(&r);
        case GridField::Url: return inConnection_ ? GetExchangeSummary(&r) : r.Url;
        case GridField::Status: return GetStatusText(&r);
        case GridField::Type: return r.ResponseContentType;
        case GridField::Application: return frozen_->application->name;
        case GridField::Domain: return *frozen_->domain;
        case GridField::IpAddress: return *frozen_->ipAddress;
        case GridField::User: return *frozen_->user;
        case GridField::TypeCategory:
            return std::string(TrafficTypeTable(static_cast<int>(ClassifyBodyKind(&r))));
        default: return {};
    }
}

std::string_view TransactionRow::CaptionView(int itemIndex, std::string& scratch) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    if (spec && spec->cell != TrafficCell::Number) {
        const TransactionRecord& r = *entry_.record;
        switch (spec->field) {
            case GridField::Method: return *frozen_->method;
            case GridField::Url:
                if (!inConnection_) return r.Url;
                break;
            case GridField::Type: return r.ResponseContentType;
            case GridField::Application: return frozen_->application->name;
            case GridField::Domain: return *frozen_->domain;
            case GridField::IpAddress: return *frozen_->ipAddress;
            case GridField::User: return *frozen_->user;
            default: break;
        }
    }
    scratch = Caption(itemIndex);
    return scratch;
}

bool TransactionRow::PrefetchCell(int itemIndex, int step) const {
    if (step == 0) {
        __builtin_prefetch(entry_.record);
        __builtin_prefetch(frozen_);
        return true;
    }
    if (step != 1) return false;
    // The texts CaptionView answers in place.
    const TrafficColumnSpec* spec = Spec(itemIndex);
    if (!spec || spec->cell == TrafficCell::Number) return false;
    const TransactionRecord& r = *entry_.record;
    switch (spec->field) {
        case GridField::Url:
            if (!inConnection_) __builtin_prefetch(r.Url.data());
            break;
        case GridField::Type: __builtin_prefetch(r.ResponseContentType.data()); break;
        case GridField::Method: __builtin_prefetch(frozen_->method); break;
        case GridField::Domain: __builtin_prefetch(frozen_->domain); break;
        default: break;
    }
    return false;
}

std::string TransactionRow::ValueText(int itemIndex) const {
    std::string scratch;
    return std::string(ValueTextView(itemIndex, scratch));
}

std::string_view TransactionRow::ValueTextView(int itemIndex, std::string& scratch) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    if (spec && spec->cell == TrafficCell::Application) return frozen_->application->fullText;
    return CaptionView(itemIndex, scratch);
}

std::string TransactionRow::Badge(int itemIndex) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    return spec && spec->cell == TrafficCell::Application ? frozen_->application->badge : std::string();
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

TrafficGrid::TrafficGrid(TrafficGridKind kind) : kind_(kind), itemOfField_(ItemsOfFields(kind)), grid_(*this) {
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
    const auto f = static_cast<uint32_t>(field);
    return f < itemOfField_.size() ? itemOfField_[f] : -1;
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

bool TrafficGrid::PlacedInConnection(const TransactionRecord& record) const {
    return connectionTreeMode_ && record.ConnectionId != 0 && record.ProtocolVersion >= 20;
}

ConnectionRow* TrafficGrid::FindConnectionRow(uint32_t connectionId) const {
    auto it = connections_.find(connectionId);
    return it == connections_.end() ? nullptr : it->second;
}

bool TrafficGrid::AddTransactionRow(TransactionRecord& record, int64_t timeOrigin) {
    if (!BelongsHere(record)) return false;
    // Ids mostly arrive in increasing order: one past the last row has none.
    if (!rows_.empty() && rows_.back()->Entry().id >= record.Id && FindRecord(record.Id)) return false;
    const bool inConnection = PlacedInConnection(record);
    ReportRecord* parent = nullptr;
    if (inConnection) {
        ConnectionRow* connection = FindConnectionRow(record.ConnectionId);
        if (!connection) {
            connection = static_cast<ConnectionRow*>(
                &grid_.Model().AddRecord(std::make_unique<ConnectionRow>(*this, record.ConnectionId)));
            connection->SetExpanded(true);
            connections_.emplace(record.ConnectionId, connection);
        }
        parent = connection;
        grid_.Model().SetTreeColumn(ColumnByField(GridField::Url));
    }
    auto row = std::make_unique<TransactionRow>(*this, record, timeOrigin, inConnection, pool_);
    TransactionRow* added = row.get();
    grid_.Model().AddRecord(std::move(row), parent);
    if (rows_.empty() || rows_.back()->Entry().id < record.Id) {
        rows_.push_back(added);
    } else {
        auto at = std::lower_bound(rows_.begin(), rows_.end(), record.Id,
                                   [](const TransactionRow* r, uint32_t id) { return r->Entry().id < id; });
        rows_.insert(at, added);
    }
    AddToConnectionAggregate(record, true);
    return true;
}

void TrafficGrid::AddToConnectionAggregate(const TransactionRecord& record, bool makeFirst) {
    if (!PlacedInConnection(record)) return;
    ConnectionRow* connection = FindConnectionRow(record.ConnectionId);
    if (!connection) return;
    if (!makeFirst && !connection->First()) return;
    connection->Widen(record);
    grid_.Model().MarkRecordChanged(connection);
}

bool TrafficGrid::UpdateTransactionRow(const TransactionRecord& record) {
    if (!BelongsHere(record)) return false;
    TransactionRow* row = FindRecord(record.Id);
    if (!row) return false;
    grid_.Model().MarkRecordChanged(row);
    AddToConnectionAggregate(record, false);
    return true;
}

bool TrafficGrid::RemoveTransactionRow(const TransactionRecord& record) {
    auto it = FindRow(record.Id);
    if (it == rows_.end()) return false;
    TransactionRow* row = *it;
    auto* connection = dynamic_cast<ConnectionRow*>(row->Parent());
    rows_.erase(it);
    grid_.Model().RemoveRecord(row);
    if (!connection) return true;
    if (!connection->HasChildren()) {
        // The last exchange went: the connection is forgotten, and a later
        // exchange on the same id makes a new parent.
        connections_.erase(connection->ConnectionId());
        grid_.Model().RemoveRecord(connection);
        return true;
    }
    connection->ResetAggregate();
    for (const auto& child : connection->Children()) {
        if (const RowEntry* entry = FindTransactionByRecord(child.get())) connection->Widen(*entry->record);
    }
    grid_.Model().MarkRecordChanged(connection);
    return true;
}

void TrafficGrid::ClearRows() {
    rows_.clear();
    connections_.clear();
    grid_.Model().SetTreeColumn(-1);
    grid_.Model().ClearRecords();
    pool_.Clear();
}

TrafficGrid::RowList::const_iterator TrafficGrid::FindRow(uint32_t id) const {
    // The row just added is the one most often asked for: its highlighting
    // follows at once.
    if (!rows_.empty() && rows_.back()->Entry().id == id) return std::prev(rows_.end());
    auto it = std::lower_bound(rows_.begin(), rows_.end(), id,
                               [](const TransactionRow* r, uint32_t wanted) { return r->Entry().id < wanted; });
    return it != rows_.end() && (*it)->Entry().id == id ? it : rows_.end();
}

TransactionRow* TrafficGrid::FindRecord(uint32_t id) const {
    auto it = FindRow(id);
    return it == rows_.end() ? nullptr : *it;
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

namespace {

// A transaction row's cells as the highlighting rules read them: the texts
// GetCellText answers, and number cells as numbers.
class RowCells final : public HighlightCells {
public:
    RowCells(const TrafficGrid& grid, const TransactionRow& row) : grid_(grid), row_(row) {}

    std::string_view Text(int32_t field, std::string& scratch) const override {
        const int item = grid_.ColumnByField(static_cast<GridField>(field));
        return item < 0 ? std::string_view() : row_.ValueTextView(item, scratch);
    }

    std::optional<double> Number(int32_t field) const override {
        const int item = grid_.ColumnByField(static_cast<GridField>(field));
        return item < 0 ? std::nullopt : row_.CaptionNumber(item);
    }

private:
    const TrafficGrid& grid_;
    const TransactionRow& row_;
};

}  // namespace

void TrafficGrid::ApplyHighlighting(const TransactionRecord& record, const RulesProfile* activeProfile, bool dark) {
    TransactionRow* row = FindRecord(record.Id);
    if (!row) return;
    const RowStyle style = highlight_.Evaluate(activeProfile, record, dark, RowCells(*this, *row));
    row->SetStyleIndex(styles_.Intern(style));
}

void TrafficGrid::ApplyHighlighting(const TransactionRecord& record) {
    ApplyHighlighting(record, RulesStore::Instance().Catalog.ActiveProfile(), GetAppTheme() == kThemeDark);
}

CellStyle TrafficGrid::GetCellStyle(const ReportRecord* row, GridField field) const {
    if (dynamic_cast<const ConnectionRow*>(row))
        return field == GridField::Url && ColumnByField(field) >= 0 ? CellStyle{kDefaultTextColor, true} : CellStyle{};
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
        // Every other cell of a row whose body was not captured whole (or
        // not decoded) says so: a bold size alone tells nothing.
        default: return GetRowCaptureNote(transactionRow->Record());
    }
}

const TrafficColumnSpec* ConnectionRow::Spec(int itemIndex) const { return grid_.ColumnSpec(itemIndex); }

CellKind ConnectionRow::CellKindAt(int itemIndex) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    if (!spec) return CellKind::None;
    return spec->field == GridField::Duration ? CellKind::Number : CellKind::Text;
}

double ConnectionRow::Number(int itemIndex) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    return spec && spec->field == GridField::Duration ? SpanSeconds() : 0;
}

std::string ConnectionRow::Caption(int itemIndex) const {
    const TrafficColumnSpec* spec = Spec(itemIndex);
    if (!spec) return {};
    if (spec->field == GridField::Duration) return gridtext::FormatFixed(SpanSeconds(), spec->decimals);
    if (!first_) return {};
    switch (spec->field) {
        case GridField::Version: return GetVersionText(first_);
        case GridField::Url: return GetConnectionText(first_);
        case GridField::Application: return SplitApplicationLabel(first_->App).name;
        case GridField::Domain: return first_->ServerName;
        case GridField::IpAddress: return first_->IpAddr;
        case GridField::User: return first_->User;
        case GridField::TypeCategory:
            return std::string(TrafficTypeTable(static_cast<int>(ClassifyBodyKind(first_))));
        default: return {};  // plain, empty
    }
}

double ConnectionRow::SpanSeconds() const {
    if (!hasTimes_ || latestEnd_ <= earliestStart_) return 0;
    return static_cast<double>(latestEnd_ - earliestStart_) / 1000.0;
}

void ConnectionRow::ResetAggregate() {
    first_ = nullptr;
    earliestStart_ = 0;
    latestEnd_ = 0;
    hasTimes_ = false;
}

void ConnectionRow::Widen(const TransactionRecord& record) {
    if (!first_) first_ = &record;
    const int64_t start = record.Timings.sendStart;
    const int64_t end = record.Timings.recvEnd;
    if (start > 0 && (!hasTimes_ || start < earliestStart_)) earliestStart_ = start;
    if (end > latestEnd_) latestEnd_ = end;
    if (start > 0 || end > 0) hasTimes_ = true;
}

void TrafficGrid::CollectRowEntries(const ReportRecord* row, std::vector<const RowEntry*>& list,
                                    std::unordered_set<const RowEntry*>& seen) const {
    if (!row) return;
    for (const auto& child : row->Children()) CollectRowEntries(child.get(), list, seen);
    const RowEntry* entry = FindTransactionByRecord(row);
    if (entry && seen.insert(entry).second) list.push_back(entry);
}

std::vector<const RowEntry*> TrafficGrid::GetSelectedTransactions() const {
    std::vector<const RowEntry*> list;
    std::unordered_set<const RowEntry*> seen;
    for (const ReportRecord* row : grid_.Model().SelectedRecords()) CollectRowEntries(row, list, seen);
    if (list.empty()) {
        if (const RowEntry* focused = FindTransactionByRecord(grid_.Model().FocusedRecord())) list.push_back(focused);
    }
    return list;
}

std::vector<const RowEntry*> TrafficGrid::GetAllTransactions() const {
    std::vector<const RowEntry*> list;
    std::unordered_set<const RowEntry*> seen;
    for (const ShownRow& row : grid_.Model().ShownRows()) CollectRowEntries(row.Record, list, seen);
    return list;
}

bool TrafficGrid::GetTransactionNextToSelection(uint32_t& id) const {
    id = 0;
    const ReportModel& model = grid_.Model();
    const ReportRecord* focused = model.FocusedRecord();
    const bool useFocus = model.SelectedCount() == 0;
    if (useFocus && !focused) return false;
    auto isSelected = [&](const ReportRecord* r) { return useFocus ? r == focused : model.IsSelected(r); };
    const RowEntry* before = nullptr;
    bool passedSelection = false;
    for (const ShownRow& row : model.ShownRows()) {
        if (isSelected(row.Record)) {
            passedSelection = true;
            continue;
        }
        const RowEntry* entry = FindTransactionByRecord(row.Record);
        if (!entry) continue;
        if (!passedSelection) {
            before = entry;
            continue;
        }
        id = before ? before->id : entry->id;
        return true;
    }
    if (!passedSelection || !before) return false;
    id = before->id;
    return true;
}

void TrafficGrid::SelectTransactions(const std::vector<uint32_t>& ids) {
    std::vector<ReportRecord*> rows;
    for (uint32_t id : ids) {
        TransactionRow* row = FindRecord(id);
        if (row && grid_.Model().FindShownRow(row) >= 0) rows.push_back(row);
    }
    grid_.SetSelectedRows(rows);
}

void TrafficGrid::FocusRow(ReportRecord* row) {
    if (!row) return;
    bool expanded = false;
    for (ReportRecord* r = row; r; r = r->Parent()) {
        if (!r->IsExpanded()) {
            r->SetExpanded(true);
            expanded = true;
        }
    }
    ReportModel& model = grid_.Model();
    if (expanded || model.FindShownRow(row) < 0) grid_.Populate();
    if (model.FindShownRow(row) < 0) return;
    model.SetFocusedRecord(row);
    model.SetSelection({row});
    // A Shift+click after this extends from the row that holds the focus.
    model.SetAnchorRecord(row);
}

const RowEntry* TrafficGrid::GetFocusedTransaction() {
    anchor_ = 0;
    const RowEntry* entry = FindTransactionByRecord(grid_.Model().FocusedRecord());
    if (entry) anchor_ = entry->id;
    return entry;
}

void TrafficGrid::Repopulate(const std::vector<uint32_t>* ids) {
    std::vector<uint32_t> remembered;
    for (const RowEntry* entry : GetSelectedTransactions()) remembered.push_back(entry->id);
    const int top = grid_.Model().TopRowIndex();
    grid_.Populate();
    const std::vector<uint32_t>& chosen = ids ? *ids : remembered;
    if (!chosen.empty()) SelectTransactions(chosen);
    grid_.Model().SetTopRowIndex(top);
}

void TrafficGrid::StartRefreshTimer(uint32_t ms) {
    if (timerArmed_ || !timer_) return;
    timerArmed_ = true;
    timer_->Start(ms);
}

void TrafficGrid::OnRefreshTimer() {
    timerArmed_ = false;
    if (visible_)
        RefreshRows(false);
    else
        refreshPending_ = true;
}

void TrafficGrid::SetVisible(bool visible) {
    visible_ = visible;
    if (visible && refreshPending_) {
        refreshPending_ = false;
        RefreshRows(true);
    }
}

void TrafficGrid::RefreshIfVisible() {
    if (!visible_) {
        refreshPending_ = true;
        return;
    }
    if (!grid_.HasActiveFilter() || frozen_)
        grid_.AdjustLayout();
    else
        Repopulate();
}

void TrafficGrid::RefreshRows(bool forced) {
    const uint32_t anchor = anchor_;
    anchor_ = 0;
    const bool quiet = frozen_ && !forced;
    // Rows only reach the shown rows through a population here; without a
    // filter that is the re-sort in place, with one the full re-population.
    if (quiet)
        grid_.AdjustLayout();
    else
        Repopulate();
    if (anchor != 0) {
        const int index = grid_.Model().FindShownRow(FindRecord(anchor));
        if (index >= 0) grid_.Model().SetTopRowIndex(index);
    }
}

void TrafficGrid::SetFrozen(bool frozen) {
    frozen_ = frozen;
    grid_.SetFrozen(frozen);
}

}  // namespace corvane
