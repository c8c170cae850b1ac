#include "ui/grids/ReportModel.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <tuple>
#include <unordered_map>

#include "ui/grids/GridText.h"
#include "ui/model/TextUtil.h"

namespace corvane {

namespace {

constexpr size_t kDirtyRoomKept = 1 << 14;
// Changed records are looked for in the sorted order by binary searches
// while there are fewer than one per this many records in it; more are found
// by one pass over it, which then costs less.
constexpr size_t kRecordsPerSearchedChange = 512;
// The block of folded texts a text sort reserves per record at first.
constexpr size_t kTextBytesReservedPerRecord = 64;
// More changed records than a page holds many times over: past that a view
// repaints everything anyway, so they are no longer listed.
constexpr size_t kChangedRecordsKept = 4096;

}  // namespace

const std::vector<std::unique_ptr<ReportRecord>>& ReportRecord::Children() const {
    static const std::vector<std::unique_ptr<ReportRecord>> kNone;
    return children_ ? *children_ : kNone;
}

uint32_t ReportRecord::Depth() const {
    uint32_t depth = 0;
    for (const ReportRecord* r = parent_; r; r = r->parent_) ++depth;
    return depth;
}

std::vector<std::unique_ptr<ReportRecord>>& ReportRecord::ChildList() {
    if (!children_) children_ = std::make_unique<std::vector<std::unique_ptr<ReportRecord>>>();
    return *children_;
}

ValueRecord::ValueRecord(std::vector<std::string> texts) {
    for (size_t i = 0; i < texts.size(); ++i) SetText(static_cast<int>(i), std::move(texts[i]));
}

ValueRecord::Cell& ValueRecord::At(int itemIndex) {
    if (static_cast<size_t>(itemIndex) >= cells_.size()) cells_.resize(static_cast<size_t>(itemIndex) + 1);
    return cells_[static_cast<size_t>(itemIndex)];
}

void ValueRecord::SetText(int itemIndex, std::string text) {
    if (itemIndex < 0) return;
    Cell& cell = At(itemIndex);
    cell.Kind = CellKind::Text;
    cell.Text = std::move(text);
}

void ValueRecord::SetNumber(int itemIndex, double value, int decimals) {
    if (itemIndex < 0) return;
    Cell& cell = At(itemIndex);
    cell.Kind = CellKind::Number;
    cell.Value = value;
    cell.Decimals = decimals;
}

CellKind ValueRecord::CellKindAt(int itemIndex) const {
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= cells_.size()) return CellKind::None;
    return cells_[static_cast<size_t>(itemIndex)].Kind;
}

std::string ValueRecord::Caption(int itemIndex) const {
    switch (CellKindAt(itemIndex)) {
        case CellKind::Text: return cells_[static_cast<size_t>(itemIndex)].Text;
        case CellKind::Number: {
            const Cell& cell = cells_[static_cast<size_t>(itemIndex)];
            return gridtext::FormatFixed(cell.Value, cell.Decimals);
        }
        case CellKind::None: break;
    }
    return {};
}

double ValueRecord::Number(int itemIndex) const {
    return CellKindAt(itemIndex) == CellKind::Number ? cells_[static_cast<size_t>(itemIndex)].Value : 0;
}

ReportColumn& ReportModel::AddColumn(ReportColumn column) {
    columns_.push_back(std::move(column));
    return columns_.back();
}

int ReportModel::ColumnPosition(int itemIndex) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].ItemIndex == itemIndex) return static_cast<int>(i);
    return -1;
}

ReportColumn* ReportModel::FindColumn(int itemIndex) {
    const int pos = ColumnPosition(itemIndex);
    return pos < 0 ? nullptr : &columns_[static_cast<size_t>(pos)];
}

const ReportColumn* ReportModel::FindColumn(int itemIndex) const {
    const int pos = ColumnPosition(itemIndex);
    return pos < 0 ? nullptr : &columns_[static_cast<size_t>(pos)];
}

bool ReportModel::MoveColumn(int from, int to) {
    const int n = static_cast<int>(columns_.size());
    if (from < 0 || from >= n || to < 0 || to >= n) return false;
    ReportColumn column = std::move(columns_[static_cast<size_t>(from)]);
    columns_.erase(columns_.begin() + from);
    columns_.insert(columns_.begin() + to, std::move(column));
    return true;
}

ReportRecord& ReportModel::AddRecord(std::unique_ptr<ReportRecord> record, ReportRecord* parent) {
    ReportRecord& added = *record;
    added.parent_ = parent;
    added.shownIndex_ = -1;
    added.sequence_ = nextSequence_++;
    if (parent) hasChildren_ = true;
    added.inSortedOrder_ = false;
    (parent ? parent->ChildList() : records_).push_back(std::move(record));
    MarkDirty(&added);
    return added;
}

void ReportModel::MarkDirty(ReportRecord* record) {
    if (record->dirty_) return;
    record->dirty_ = true;
    dirty_.push_back(record);
}

void ReportModel::MarkRecordChanged(ReportRecord* record) {
    if (!record) return;
    MarkDirty(record);
    if (record->repaint_ || changedOverflow_) return;
    if (changed_.size() >= kChangedRecordsKept) {
        changedOverflow_ = true;
        for (ReportRecord* r : changed_) r->repaint_ = false;
        changed_.clear();
        return;
    }
    record->repaint_ = true;
    changed_.push_back(record);
}

bool ReportModel::IsRecordRepaintDue(const ReportRecord* record) const {
    return changedOverflow_ || (record && record->repaint_);
}

bool ReportModel::TakeChangedRecords(std::vector<const ReportRecord*>& out) {
    out.assign(changed_.begin(), changed_.end());
    for (ReportRecord* r : changed_) r->repaint_ = false;
    changed_.clear();
    const bool listed = !changedOverflow_;
    changedOverflow_ = false;
    return listed;
}

void ReportModel::Forget(ReportRecord* record) {
    selected_.erase(record);
    if (focused_ == record) focused_ = nullptr;
    if (anchor_ == record) anchor_ = nullptr;
    if (record->dirty_) std::erase(dirty_, record);
    if (record->repaint_) std::erase(changed_, record);
    for (const auto& child : record->Children()) Forget(child.get());
}

void ReportModel::ForEachRecord(const std::function<void(ReportRecord&)>& visit) const {
    std::vector<ReportRecord*> stack;
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        ReportRecord* record = stack.back();
        stack.pop_back();
        visit(*record);
        const auto& children = record->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
}

ReportRecord& ReportModel::AddHeaderRecord(std::unique_ptr<ReportRecord> record) {
    headerRecords_.push_back(std::move(record));
    Changed();
    return *headerRecords_.back();
}

ReportRecord& ReportModel::AddFooterRecord(std::unique_ptr<ReportRecord> record) {
    footerRecords_.push_back(std::move(record));
    Changed();
    return *footerRecords_.back();
}

void ReportModel::ClearPinnedRecords() {
    headerRecords_.clear();
    footerRecords_.clear();
    Changed();
}

namespace {

// A formatted number shows digits, a sign, a point, "inf" or "nan": a text
// with any other byte is never inside one, and the number cells need no
// formatting to tell.
bool FormattedNumberCanHold(std::string_view text) {
    for (char c : text) {
        const char lower = modeltext::LowerChar(c);
        if (!((lower >= '0' && lower <= '9') || lower == '.' || lower == '-' || lower == 'i' || lower == 'n' ||
              lower == 'f' || lower == 'a'))
            return false;
    }
    return true;
}

// The same answer as ruletext::ContainsNoCase: the first byte is looked for
// in either case, and only there is the rest compared.
bool ContainsFolded(std::string_view hay, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > hay.size()) return false;
    const char lower = modeltext::LowerChar(needle[0]);
    const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A') : lower;
    const size_t last = hay.size() - needle.size();
    for (size_t i = 0; i <= last; ++i) {
        if (hay[i] != lower && hay[i] != upper) continue;
        size_t k = 1;
        while (k < needle.size() && modeltext::LowerChar(hay[i + k]) == modeltext::LowerChar(needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

}  // namespace

bool ReportModel::FilterTextHides(const ReportRecord& record, std::string_view text) const {
    if (text.empty()) return false;
    const bool numbersCanHold = FormattedNumberCanHold(text);
    std::string scratch;
    for (const ReportColumn& column : columns_) {
        if (!column.Visible) continue;
        if (!numbersCanHold && record.CellKindAt(column.ItemIndex) == CellKind::Number) continue;
        if (ContainsFolded(record.CaptionView(column.ItemIndex, scratch), text)) return false;
    }
    return true;
}

bool ReportModel::IsHidden(const ReportRecord& record) const { return record.hidden_; }

namespace {

bool ComputeHidden(const ReportRecord& record, const ReportRecordFilter* hook, const std::string& filterText,
                   const ReportModel& model) {
    if (hook) return hook->IsRecordHidden(record, filterText);
    return record.IsFiltered() || model.FilterTextHides(record);
}

}  // namespace

bool ReportModel::FilterInputsChanged() {
    std::vector<uint64_t> columns;
    columns.reserve(columns_.size());
    for (const ReportColumn& c : columns_)
        columns.push_back((static_cast<uint64_t>(static_cast<uint32_t>(c.ItemIndex)) << 2) |
                          (c.Visible ? 2u : 0u) | (c.Filterable ? 1u : 0u));
    const uint64_t revision = recordFilter_ ? recordFilter_->FilterRevision() : 0;
    const bool changed = columns != cachedColumns_ || filterText_ != cachedFilterText_ ||
                         recordFilter_ != cachedFilter_ || revision != cachedFilterRevision_;
    if (changed) {
        cachedColumns_ = std::move(columns);
        cachedFilterText_ = filterText_;
        cachedFilter_ = recordFilter_;
        cachedFilterRevision_ = revision;
    }
    return changed;
}

bool ReportModel::AnyShown(const ReportRecord& record) const {
    if (!IsHidden(record)) return true;
    for (const auto& child : record.Children())
        if (AnyShown(*child)) return true;
    return false;
}

namespace {

struct SortCell {
    bool isNumber = false;
    double number = 0;
    std::string folded;
};

SortCell MakeSortCell(const ReportRecord& record, int itemIndex) {
    SortCell cell;
    if (record.CellKindAt(itemIndex) == CellKind::Number) {
        cell.isNumber = true;
        cell.number = record.Number(itemIndex);
    } else {
        // Folded in place: one text per record, not two.
        cell.folded = record.Caption(itemIndex);
        for (char& c : cell.folded) c = modeltext::LowerChar(c);
    }
    return cell;
}

// Numbers before texts; numbers by value, texts by their folded bytes.
int CompareSortCells(const SortCell& a, const SortCell& b) {
    if (a.isNumber != b.isNumber) return a.isNumber ? -1 : 1;
    if (a.isNumber) return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
    const int c = a.folded.compare(b.folded);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The first key inline: the usual one-column sort allocates nothing more.
struct SortKeys {
    SortCell first;
    std::vector<SortCell> rest;
};

SortKeys MakeSortKeys(const ReportRecord& record, const std::vector<ReportSortKey>& keys) {
    SortKeys out;
    out.first = MakeSortCell(record, keys[0].ItemIndex);
    for (size_t i = 1; i < keys.size(); ++i) out.rest.push_back(MakeSortCell(record, keys[i].ItemIndex));
    return out;
}

// Negative when a sorts first; the sort's direction applied per key.
int CompareSortKeys(const SortKeys& a, const SortKeys& b, const std::vector<ReportSortKey>& keys) {
    int c = CompareSortCells(a.first, b.first);
    if (c != 0) return keys[0].Ascending ? c : -c;
    for (size_t i = 1; i < keys.size(); ++i) {
        c = CompareSortCells(a.rest[i - 1], b.rest[i - 1]);
        if (c != 0) return keys[i].Ascending ? c : -c;
    }
    return 0;
}

// The record's cell against a made key, as CompareSortCells would order
// them, reading the record's text where it holds it instead of copying it.
int CompareCellToKey(const ReportRecord& record, int itemIndex, const SortCell& key, std::string& scratch) {
    const bool isNumber = record.CellKindAt(itemIndex) == CellKind::Number;
    if (isNumber != key.isNumber) return isNumber ? -1 : 1;
    if (isNumber) {
        const double value = record.Number(itemIndex);
        return value < key.number ? -1 : (key.number < value ? 1 : 0);
    }
    const std::string_view text = record.CaptionView(itemIndex, scratch);
    const size_t n = std::min(text.size(), key.folded.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(modeltext::LowerChar(text[i]));
        const auto y = static_cast<unsigned char>(key.folded[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return text.size() < key.folded.size() ? -1 : (text.size() > key.folded.size() ? 1 : 0);
}

int CompareRecordToKeys(const ReportRecord& record, const SortKeys& keys, const std::vector<ReportSortKey>& order,
                        std::string& scratch) {
    int c = CompareCellToKey(record, order[0].ItemIndex, keys.first, scratch);
    if (c != 0) return order[0].Ascending ? c : -c;
    for (size_t i = 1; i < order.size(); ++i) {
        c = CompareCellToKey(record, order[i].ItemIndex, keys.rest[i - 1], scratch);
        if (c != 0) return order[i].Ascending ? c : -c;
    }
    return 0;
}

struct Keyed {
    ReportRecord* record;
    uint64_t sequence;
    SortKeys keys;
};

}  // namespace

namespace {

// Answers "is this one of a few records?" for every entry of a long list:
// a small bit table rejects almost every pointer before the exact search.
class PointerSet {
public:
    explicit PointerSet(std::vector<const ReportRecord*> members) : members_(std::move(members)), bits_(kWords, 0) {
        std::sort(members_.begin(), members_.end());
        for (const ReportRecord* r : members_) bits_[Slot(r) / 64] |= uint64_t{1} << (Slot(r) % 64);
    }
    bool Contains(const ReportRecord* r) const {
        const size_t slot = Slot(r);
        if ((bits_[slot / 64] & (uint64_t{1} << (slot % 64))) == 0) return false;
        return std::binary_search(members_.begin(), members_.end(), r);
    }

private:
    static constexpr size_t kWords = 1024;  // 65,536 bits, 8 KB: stays in the cache
    static size_t Slot(const ReportRecord* r) {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(r) >> 4) * 0x9E3779B97F4A7C15ull >> 48);
    }
    std::vector<const ReportRecord*> members_;
    std::vector<uint64_t> bits_;
};

// Asks for the sort cells of the records to be fetched, each level for all
// of them at once, so that their reads wait side by side.
void PrefetchSortCells(const std::vector<const ReportRecord*>& records, int itemIndex) {
    for (const ReportRecord* r : records) __builtin_prefetch(r);
    for (int step = 0, more = 1; more; ++step) {
        more = 0;
        for (const ReportRecord* r : records)
            if (r->PrefetchCell(itemIndex, step)) more = 1;
    }
}

// Entries of `entries` (ascending by place) at the places in `leaving`
// (ascending) left the order: they are dropped, and the places after them
// close up.
template <class Entry>
void DropLeaving(std::vector<Entry>& entries, const std::vector<size_t>& leaving) {
    if (leaving.empty()) return;
    size_t k = 0;
    size_t write = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        while (k < leaving.size() && leaving[k] < e.place) ++k;
        if (k < leaving.size() && leaving[k] == e.place) continue;
        e.place -= k;
        if (write != i) entries[write] = std::move(e);
        ++write;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(write), entries.end());
}

// New entries went in before the places `at` (ascending, repeats for
// several before the same entry): the entries after them move down.
template <class Entry>
void MakeRoom(std::vector<Entry>& entries, const std::vector<size_t>& at) {
    if (at.empty()) return;
    size_t k = 0;
    for (Entry& e : entries) {
        while (k < at.size() && at[k] <= e.place) ++k;
        e.place += k;
    }
}

// Entries of the sorted order between fences: a new row's search first
// narrows to the stretch between two fences, comparing copies of their keys
// that stay in the cache tick after tick, and reads the scattered records
// only inside that stretch.
constexpr size_t kFenceSpacing = 64;
// Where recently merged records landed is kept for this many merges, at most
// this many records: responses arrive for rows added a moment before, and
// those rows are then found where they are instead of being searched for.
constexpr uint64_t kLandedMergesKept = 16;
constexpr size_t kLandedKept = 1 << 15;

}  // namespace

class ReportModel::OrderIndex {
public:
    struct Fence {
        size_t place;
        const ReportRecord* record;
        uint64_t sequence;
        SortKeys keys;
    };
    struct Landed {
        size_t place;
        const ReportRecord* record;
        uint64_t merge;
    };

    void Clear() {
        fences_.clear();
        landed_.clear();
    }

    void Remove(const std::vector<size_t>& leaving) {
        DropLeaving(fences_, leaving);
        DropLeaving(landed_, leaving);
    }

    void Insert(const std::vector<size_t>& at) {
        MakeRoom(fences_, at);
        MakeRoom(landed_, at);
    }

    // A fence on a record whose cells changed holds keys that may no longer
    // be the record's.
    void DropFencesOn(const std::vector<const ReportRecord*>& records) {
        if (records.empty() || fences_.empty()) return;
        const PointerSet changed(records);
        std::erase_if(fences_, [&](const Fence& f) { return changed.Contains(f.record); });
    }

    // The records merged in at `places` (ascending) landed there.
    void NoteLanded(const std::vector<size_t>& places, const std::vector<ReportRecord*>& records) {
        ++merges_;
        const size_t old = landed_.size();
        for (size_t k = 0; k < places.size(); ++k) landed_.push_back({places[k], records[k], merges_});
        std::inplace_merge(landed_.begin(), landed_.begin() + static_cast<std::ptrdiff_t>(old), landed_.end(),
                           [](const Landed& a, const Landed& b) { return a.place < b.place; });
        std::erase_if(landed_, [&](const Landed& e) { return e.merge + kLandedMergesKept <= merges_; });
        if (landed_.size() > kLandedKept)
            std::erase_if(landed_, [&](const Landed& e) { return e.merge != merges_; });
    }

    // The places of those of `wanted` that are found where they landed; the
    // others go to `rest`.
    void FindLanded(const std::vector<SortedEntry>& order, const std::vector<const ReportRecord*>& wanted,
                    std::vector<size_t>& at, std::vector<const ReportRecord*>& rest) const {
        if (landed_.empty()) {
            rest = wanted;
            return;
        }
        const PointerSet set(wanted);
        std::vector<const ReportRecord*> found;
        for (const Landed& e : landed_) {
            if (!set.Contains(e.record) || e.place >= order.size() || order[e.place].Record() != e.record) continue;
            at.push_back(e.place);
            found.push_back(e.record);
        }
        std::sort(found.begin(), found.end());
        for (const ReportRecord* r : wanted)
            if (!std::binary_search(found.begin(), found.end(), r)) rest.push_back(r);
    }

    // Fences over every stretch of the order that has grown past twice the
    // spacing, the whole order at first.
    void FillGaps(const std::vector<SortedEntry>& order, const std::vector<ReportSortKey>& sortKeys) {
        size_t longest = 0;
        size_t start = 0;
        for (const Fence& f : fences_) {
            longest = std::max(longest, f.place - start);
            start = f.place + 1;
        }
        if (std::max(longest, order.size() - start) <= 2 * kFenceSpacing) return;
        std::vector<Fence> out;
        out.reserve(order.size() / kFenceSpacing + 1);
        auto fill = [&](size_t from, size_t to) {  // the stretch [from, to) between fences
            if (to - from <= 2 * kFenceSpacing) return;
            for (size_t p = from + kFenceSpacing - 1; p + 1 < to; p += kFenceSpacing) {
                const ReportRecord& r = *order[p].Record();
                out.push_back({p, &r, r.sequence_, MakeSortKeys(r, sortKeys)});
            }
        };
        size_t from = 0;
        for (Fence& f : fences_) {
            fill(from, f.place);
            from = f.place + 1;
            out.push_back(std::move(f));
        }
        fill(from, order.size());
        fences_ = std::move(out);
    }

    // The stretch [lo, hi) of the order where the first entry that does not
    // come before (keys, sequence) lies.
    std::pair<size_t, size_t> Narrow(const SortKeys& keys, uint64_t sequence, const std::vector<ReportSortKey>& sortKeys,
                                     size_t size) const {
        const auto at = std::partition_point(fences_.begin(), fences_.end(), [&](const Fence& f) {
            const int c = CompareSortKeys(f.keys, keys, sortKeys);
            return c != 0 ? c < 0 : f.sequence < sequence;
        });
        const size_t lo = at == fences_.begin() ? 0 : std::prev(at)->place + 1;
        const size_t hi = at == fences_.end() ? size : at->place;
        return {lo, hi};
    }

private:
    std::vector<Fence> fences_;
    std::vector<Landed> landed_;
    uint64_t merges_ = 0;
};

ReportModel::ReportModel() : orderIndex_(std::make_unique<OrderIndex>()) {}

ReportModel::~ReportModel() = default;

bool ReportModel::RemoveRecord(ReportRecord* record) {
    if (!record) return false;
    auto& level = record->parent_ ? record->parent_->ChildList() : records_;
    auto it = std::find_if(level.begin(), level.end(), [&](const auto& r) { return r.get() == record; });
    if (it == level.end()) return false;
    Forget(record);
    // Its shown rows (the record and the descendants under it) leave at once,
    // so no shown row ever points to a freed record.
    if (FindShownRow(record) >= 0) {
        const size_t first = static_cast<size_t>(record->shownIndex_);
        size_t last = first + 1;
        const uint32_t depth = record->Depth();
        while (last < shown_.size() && shown_[last]->Depth() > depth) ++last;
        shown_.erase(shown_.begin() + static_cast<std::ptrdiff_t>(first),
                     shown_.begin() + static_cast<std::ptrdiff_t>(last));
        for (size_t i = first; i < shown_.size(); ++i) shown_[i]->shownIndex_ = static_cast<int32_t>(i);
        if (topRow_ >= static_cast<int>(shown_.size())) topRow_ = std::max(0, static_cast<int>(shown_.size()) - 1);
    }
    if (record->inSortedOrder_) {
        const auto entry = std::find_if(sortedTop_.begin(), sortedTop_.end(),
                                        [&](const SortedEntry& e) { return e.Record() == record; });
        if (entry != sortedTop_.end()) {
            orderIndex_->Remove({static_cast<size_t>(entry - sortedTop_.begin())});
            sortedTop_.erase(entry);
        }
    }
    level.erase(it);
    Changed();
    return true;
}

void ReportModel::ClearRecords() {
    shown_.clear();
    indexesStale_ = false;
    hasChildren_ = false;
    dirty_.clear();
    for (ReportRecord* r : changed_) r->repaint_ = false;
    changed_.clear();
    changedOverflow_ = false;
    sortedTop_.clear();
    orderIndex_->Clear();
    selected_.clear();
    focused_ = nullptr;
    anchor_ = nullptr;
    topRow_ = 0;
    records_.clear();
    Changed();
}

// Records with equal keys keep their insertion order, so the order is the
// same whether it was sorted at once or merged piece by piece.
void ReportModel::SortInPlace(std::vector<ReportRecord*>& records) const {
    if (sortKeys_.empty() || records.size() < 2) return;
    // Keys are made once per record, not once per comparison.
    std::vector<Keyed> keyed;
    keyed.reserve(records.size());
    for (ReportRecord* r : records) keyed.push_back({r, r->sequence_, MakeSortKeys(*r, sortKeys_)});
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        const int c = CompareSortKeys(a.keys, b.keys, sortKeys_);
        return c != 0 ? c < 0 : a.sequence < b.sequence;
    });
    for (size_t i = 0; i < keyed.size(); ++i) records[i] = keyed[i].record;
}

// The whole top level in order. Each record is visited once, in the order
// the records were added, for its keys and its verdict; a sort on one number
// column compares plain values.
void ReportModel::SortTopLevel() {
    sortedTop_.clear();
    orderIndex_->Clear();
    // Room for the rows that ticks merge in later, so that the first of them
    // does not move the whole order to fresh memory. Room is only address
    // space until rows fill it.
    sortedTop_.reserve(records_.size() + records_.size() / 2);
    if (sortKeys_.size() == 1 && !records_.empty()) {
        const int item = sortKeys_[0].ItemIndex;
        const bool ascending = sortKeys_[0].Ascending;
        // One kind of cell in the whole column: its plain values are compared.
        // The column is read in one pass in insertion order, so a record's
        // place stands for its sequence in the ties; each key carries its
        // entry, so the sorted order is written without going back to the
        // records.
        const CellKind kind = records_.front()->CellKindAt(item);
        bool sameKind = true;
        if (kind == CellKind::Number) {
            struct NumberKeyed {
                double value;
                size_t place;
                SortedEntry entry;
            };
            std::vector<NumberKeyed> keyed;
            keyed.reserve(records_.size());
            for (size_t i = 0; i < records_.size() && sameKind; ++i) {
                ReportRecord& r = *records_[i];
                sameKind = r.CellKindAt(item) == CellKind::Number;
                keyed.push_back({r.Number(item), i, {&r, r.hidden_}});
            }
            if (sameKind) {
                std::sort(keyed.begin(), keyed.end(), [ascending](const NumberKeyed& a, const NumberKeyed& b) {
                    if (a.value < b.value) return ascending;
                    if (b.value < a.value) return !ascending;
                    return a.place < b.place;
                });
                for (const auto& r : records_) r->inSortedOrder_ = true;
                for (const NumberKeyed& k : keyed) sortedTop_.push_back(k.entry);
                return;
            }
        } else {
            sameKind = std::all_of(records_.begin(), records_.end(),
                                   [&](const auto& r) { return r->CellKindAt(item) != CellKind::Number; });
        }
        if (sameKind) {
            SortTextColumn(item, ascending);
            return;
        }
    }
    for (ReportRecord* r : SortedLevel(records_)) {
        r->inSortedOrder_ = true;
        sortedTop_.push_back({r, r->hidden_});
    }
}

// The folded texts of the column go into one block of bytes, with no string
// per record. Keys are sorted by eight bytes at a time: first the eight after
// the prefix every text shares, then, within each run of keys whose bytes so
// far are equal, the eight after the prefix that run shares, until a run's
// texts have all ended. Texts that share long beginnings (one host's URLs)
// are then ordered by whole integers instead of one string comparison per
// step of the sort. A text that ends reads as zero bytes from there, so
// equal padded texts are ordered by their lengths (the shorter is the
// prefix) and then by their places.
void ReportModel::SortTextColumn(int item, bool ascending) {
    struct TextKeyed {
        uint64_t head;  // big-endian, so that integer order is byte order
        size_t offset;
        size_t length;
        size_t place;
        SortedEntry entry;
    };
    std::vector<TextKeyed> keyed;
    keyed.reserve(records_.size());
    std::string texts;
    // Room for a typical text per record at once: growing the block by
    // doubling would copy it and touch fresh pages twice over; unused room
    // is only address space.
    texts.reserve(records_.size() * kTextBytesReservedPerRecord);
    std::string scratch;
    for (size_t i = 0; i < records_.size(); ++i) {
        ReportRecord& r = *records_[i];
        const std::string_view caption = r.CaptionView(item, scratch);
        const size_t offset = texts.size();
        texts.resize(offset + caption.size());
        for (size_t k = 0; k < caption.size(); ++k) texts[offset + k] = modeltext::LowerChar(caption[k]);
        keyed.push_back({0, offset, caption.size(), i, {&r, r.hidden_}});
        r.inSortedOrder_ = true;
    }
    const auto byteAt = [&](const TextKeyed& k, size_t at) -> unsigned {
        return at < k.length ? static_cast<unsigned char>(texts[k.offset + at]) : 0u;
    };
    const auto headLess = [ascending](const TextKeyed& a, const TextKeyed& b) {
        if (a.head != b.head) return ascending ? a.head < b.head : a.head > b.head;
        return a.place < b.place;
    };
    const auto lengthLess = [ascending](const TextKeyed& a, const TextKeyed& b) {
        if (a.length != b.length) return ascending ? a.length < b.length : a.length > b.length;
        return a.place < b.place;
    };
    struct Run {
        size_t begin, end, from;  // keys [begin, end) whose padded texts agree before `from`
    };
    std::vector<Run> runs;
    if (keyed.size() > 1) runs.push_back({0, keyed.size(), 0});
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        const auto first = keyed.begin() + static_cast<std::ptrdiff_t>(run.begin);
        const auto last = keyed.begin() + static_cast<std::ptrdiff_t>(run.end);
        size_t longest = 0;
        for (auto k = first; k != last; ++k) longest = std::max(longest, k->length);
        if (longest <= run.from) {
            std::sort(first, last, lengthLess);
            continue;
        }
        // The bytes every text of the run shares from `from` on are skipped.
        size_t shared = longest - run.from;
        for (auto k = first + 1; k != last && shared > 0; ++k) {
            size_t n = 0;
            while (n < shared && byteAt(*k, run.from + n) == byteAt(*first, run.from + n)) ++n;
            shared = n;
        }
        const size_t from = run.from + shared;
        for (auto k = first; k != last; ++k) {
            uint64_t head = 0;
            for (size_t b = 0; b < 8; ++b) head = (head << 8) | byteAt(*k, from + b);
            k->head = head;
        }
        std::sort(first, last, headLess);
        for (auto k = first; k != last;) {
            auto same = k + 1;
            while (same != last && same->head == k->head) ++same;
            if (same - k > 1)
                runs.push_back({static_cast<size_t>(k - keyed.begin()), static_cast<size_t>(same - keyed.begin()),
                                from + 8});
            k = same;
        }
    }
    for (const TextKeyed& k : keyed) sortedTop_.push_back(k.entry);
}

std::vector<ReportRecord*> ReportModel::SortedLevel(const std::vector<std::unique_ptr<ReportRecord>>& level) const {
    std::vector<ReportRecord*> out;
    out.reserve(level.size());
    for (const auto& r : level) out.push_back(r.get());
    SortInPlace(out);
    return out;
}


// Where the changed records sit in the order, ascending. A few are looked
// for by binary searches on their present keys (a record whose keys did not
// change is found where it is); many, or one that its keys moved, are found
// by one pass over the order.
std::vector<size_t> ReportModel::LocateInOrder(const std::vector<const ReportRecord*>& records) const {
    std::vector<size_t> at;
    std::vector<const ReportRecord*> placed;
    orderIndex_->FindLanded(sortedTop_, records, at, placed);
    if (placed.empty()) {
        std::sort(at.begin(), at.end());
        return at;
    }
    if (placed.size() <= std::max<size_t>(16, sortedTop_.size() / kRecordsPerSearchedChange)) {
        const std::vector<size_t> found = SearchOrder(placed);
        bool all = true;
        for (size_t k = 0; k < placed.size() && all; ++k)
            all = found[k] < sortedTop_.size() && sortedTop_[found[k]].Record() == placed[k];
        if (all) {
            at.insert(at.end(), found.begin(), found.end());
            std::sort(at.begin(), at.end());
            return at;
        }
    }
    at.clear();
    const PointerSet wanted(records);
    for (size_t i = 0; i < sortedTop_.size(); ++i)
        if (wanted.Contains(sortedTop_[i].Record())) at.push_back(i);
    return at;
}

// For each record, the first place in the order that does not come before
// it. The searches run side by side, one step of each in turn: every step
// reads records scattered through memory, and steps of different searches
// wait for their reads at the same time instead of one after another.
std::vector<size_t> ReportModel::SearchOrder(const std::vector<const ReportRecord*>& records) const {
    struct Search {
        SortKeys keys;
        uint64_t sequence;
        size_t lo;
        size_t hi;
    };
    std::vector<Search> searches;
    searches.reserve(records.size());
    for (const ReportRecord* r : records) {
        Search s{MakeSortKeys(*r, sortKeys_), r->sequence_, 0, 0};
        std::tie(s.lo, s.hi) = orderIndex_->Narrow(s.keys, s.sequence, sortKeys_, sortedTop_.size());
        searches.push_back(std::move(s));
    }
    std::string scratch;
    for (bool active = true; active;) {
        active = false;
        for (const Search& s : searches)
            if (s.lo < s.hi) {
                const SortedEntry& e = sortedTop_[s.lo + (s.hi - s.lo) / 2];
                __builtin_prefetch(&e);
                active = true;
            }
        if (!active) break;
        for (const Search& s : searches)
            if (s.lo < s.hi) __builtin_prefetch(sortedTop_[s.lo + (s.hi - s.lo) / 2].Record());
        const int item = sortKeys_.front().ItemIndex;
        for (int step = 0, more = 1; more; ++step) {
            more = 0;
            for (const Search& s : searches)
                if (s.lo < s.hi && sortedTop_[s.lo + (s.hi - s.lo) / 2].Record()->PrefetchCell(item, step)) more = 1;
        }
        for (Search& s : searches) {
            if (s.lo >= s.hi) continue;
            const size_t mid = s.lo + (s.hi - s.lo) / 2;
            const ReportRecord& probe = *sortedTop_[mid].Record();
            const int c = CompareRecordToKeys(probe, s.keys, sortKeys_, scratch);
            if (c != 0 ? c < 0 : probe.sequence_ < s.sequence)
                s.lo = mid + 1;
            else
                s.hi = mid;
        }
    }
    std::vector<size_t> out;
    out.reserve(searches.size());
    for (const Search& s : searches) out.push_back(s.lo);
    return out;
}

bool ReportModel::RefreshTopOrder(bool sortChanged, bool filterChanged) {
    insertedAt_.clear();
    onlyInserted_ = false;
    if (sortKeys_.empty()) {
        for (const SortedEntry& e : sortedTop_) e.Record()->inSortedOrder_ = false;
        sortedTop_.clear();
        orderIndex_->Clear();
        return true;
    }
    if (sortChanged) {
        SortTopLevel();
        orderIndex_->FillGaps(sortedTop_, sortKeys_);
        return true;
    }
    if (filterChanged)
        for (SortedEntry& e : sortedTop_) e.SetHidden(e.Record()->hidden_);
    bool changed = filterChanged;
    bool shownRowsChanged = filterChanged;  // a row left the order or changed its verdict
    // New and changed top-level records leave the order and are merged back
    // in: their keys are made once, the others' only along binary searches.
    std::vector<ReportRecord*> moved;
    std::vector<const ReportRecord*> placed;
    for (ReportRecord* r : dirty_) {
        if (r->parent_) continue;
        if (r->inSortedOrder_)
            placed.push_back(r);
        else
            moved.push_back(r);
    }
    if (!placed.empty()) {
        const std::vector<size_t> at = LocateInOrder(placed);
        {
            // The checks below read each changed record and its neighbours,
            // scattered through memory: their cells are asked for at once.
            std::vector<const ReportRecord*> read;
            read.reserve(at.size() * 3);
            for (const size_t i : at)
                for (size_t j = i == 0 ? 0 : i - 1; j <= i + 1 && j < sortedTop_.size(); ++j)
                    read.push_back(sortedTop_[j].Record());
            PrefetchSortCells(read, sortKeys_.front().ItemIndex);
        }
        // A run of changed records whose keys still fall in order, among
        // themselves and between the unchanged records around the run, keeps
        // its place (most changes touch other cells than the sorted one).
        std::string scratch;
        auto inOrder = [&](const ReportRecord& first, const ReportRecord& second, const SortKeys& secondKeys) {
            const int c = CompareRecordToKeys(first, secondKeys, sortKeys_, scratch);
            return c != 0 ? c < 0 : first.sequence_ < second.sequence_;
        };
        std::vector<size_t> leaving;
        for (size_t k = 0; k < at.size();) {
            size_t end = k + 1;
            while (end < at.size() && at[end] == at[end - 1] + 1) ++end;
            const size_t first = at[k], last = at[end - 1];
            bool fits = true;
            for (size_t i = first; i <= last && fits; ++i) {
                const ReportRecord& r = *sortedTop_[i].Record();
                fits = i == 0 || inOrder(*sortedTop_[i - 1].Record(), r, MakeSortKeys(r, sortKeys_));
            }
            if (fits && last + 1 < sortedTop_.size()) {
                const ReportRecord& r = *sortedTop_[last].Record();
                fits = !inOrder(*sortedTop_[last + 1].Record(), r, MakeSortKeys(r, sortKeys_));
            }
            for (size_t i = first; i <= last; ++i) {
                ReportRecord* r = sortedTop_[i].Record();
                if (!fits) {
                    leaving.push_back(i);
                    moved.push_back(r);
                } else if (sortedTop_[i].Hidden() != r->hidden_) {
                    sortedTop_[i].SetHidden(r->hidden_);
                    changed = shownRowsChanged = true;
                }
            }
            k = end;
        }
        if (!leaving.empty()) {
            // Closed up in one pass from the first leaver; the rest stays put.
            size_t write = leaving.front();
            size_t next = 0;
            for (size_t i = leaving.front(); i < sortedTop_.size(); ++i) {
                if (next < leaving.size() && leaving[next] == i) {
                    sortedTop_[i].Record()->inSortedOrder_ = false;
                    ++next;
                    continue;
                }
                sortedTop_[write++] = sortedTop_[i];
            }
            sortedTop_.resize(write);
            orderIndex_->Remove(leaving);
            changed = shownRowsChanged = true;
        }
        orderIndex_->DropFencesOn(placed);
    }
    if (moved.empty()) {
        orderIndex_->FillGaps(sortedTop_, sortKeys_);
        return changed;
    }
    SortInPlace(moved);
    // Where each goes: a binary search over the whole order, where only the
    // moved record's keys are made; the probed records are compared where
    // they hold their cells, with nothing copied or kept.
    const size_t old = sortedTop_.size();
    const std::vector<size_t> positions = SearchOrder({moved.begin(), moved.end()});
    // Merged in place from the back: each block moves once, and no second
    // array of the whole order is made.
    sortedTop_.resize(old + moved.size());
    std::vector<size_t> landed(moved.size());
    size_t src = old;
    size_t dst = old + moved.size();
    for (size_t k = moved.size(); k-- > 0;) {
        const size_t p = positions[k];
        std::move_backward(sortedTop_.begin() + static_cast<std::ptrdiff_t>(p),
                           sortedTop_.begin() + static_cast<std::ptrdiff_t>(src),
                           sortedTop_.begin() + static_cast<std::ptrdiff_t>(dst));
        dst -= src - p;
        src = p;
        sortedTop_[--dst] = {moved[k], moved[k]->hidden_};
        landed[k] = dst;
        moved[k]->inSortedOrder_ = true;
    }
    orderIndex_->Insert(positions);
    orderIndex_->NoteLanded(landed, moved);
    orderIndex_->FillGaps(sortedTop_, sortKeys_);
    if (!shownRowsChanged) {
        // Only new entries came in: the shown rows can take them in place.
        insertedAt_ = std::move(landed);
        onlyInserted_ = true;
    }
    return true;
}

// The shown rows of a flat sorted body after RefreshTopOrder only inserted
// entries: the shown ones among them go into the rows at their places, and
// the rows in between move once, instead of the rows being made again from
// the whole order. The records in `wanted` (their indexes valid before)
// get their new indexes; every other index is stale.
void ReportModel::InsertIntoShown(const std::vector<ReportRecord*>& wanted) {
    std::vector<size_t> shownAt;  // final shown index of each shown new row
    std::vector<ReportRecord*> rows;
    size_t hiddenBefore = 0;
    size_t i = 0;
    for (const size_t p : insertedAt_) {
        for (; i < p; ++i) hiddenBefore += sortedTop_[i].Hidden() ? 1 : 0;
        if (sortedTop_[p].Hidden()) continue;
        shownAt.push_back(p - hiddenBefore);
        rows.push_back(sortedTop_[p].Record());
    }
    if (rows.empty()) return;
    // Where each wanted record moves: one place down per new row before it.
    std::vector<size_t> oldPlaces(shownAt.size());
    for (size_t k = 0; k < shownAt.size(); ++k) oldPlaces[k] = shownAt[k] - k;
    std::vector<int32_t> moves;
    moves.reserve(wanted.size());
    for (const ReportRecord* r : wanted) {
        const auto place = static_cast<size_t>(r->shownIndex_);
        const auto shift = static_cast<size_t>(std::upper_bound(oldPlaces.begin(), oldPlaces.end(), place) - oldPlaces.begin());
        moves.push_back(static_cast<int32_t>(place + shift));
    }
    const size_t old = shown_.size();
    shown_.resize(old + rows.size());
    size_t src = old;
    size_t dst = shown_.size();
    for (size_t k = rows.size(); k-- > 0;) {
        const size_t oldPlace = oldPlaces[k];  // where it goes among the earlier rows
        std::move_backward(shown_.begin() + static_cast<std::ptrdiff_t>(oldPlace),
                           shown_.begin() + static_cast<std::ptrdiff_t>(src),
                           shown_.begin() + static_cast<std::ptrdiff_t>(dst));
        dst -= src - oldPlace;
        src = oldPlace;
        shown_[--dst] = rows[k];
        rows[k]->shownIndex_ = static_cast<int32_t>(dst);
    }
    for (size_t k = 0; k < wanted.size(); ++k) const_cast<ReportRecord*>(wanted[k])->shownIndex_ = moves[k];
    indexesStale_ = true;
}

void ReportModel::Reindex() const {
    for (size_t i = 0; i < shown_.size(); ++i) shown_[i]->shownIndex_ = static_cast<int32_t>(i);
    indexesStale_ = false;
}

void ReportModel::IndexOnly(const std::vector<const ReportRecord*>& records) {
    // Many records: one pass over them all costs no more than the search.
    if (records.size() > 4096) {
        Reindex();
        return;
    }
    for (const ReportRecord* r : records) const_cast<ReportRecord*>(r)->shownIndex_ = -1;
    const PointerSet wanted(records);
    for (size_t i = 0; i < shown_.size(); ++i)
        if (wanted.Contains(shown_[i])) shown_[i]->shownIndex_ = static_cast<int32_t>(i);
}

bool ReportModel::AddShown(ReportRecord& record) {
    const size_t mark = shown_.size();
    record.shownIndex_ = static_cast<int32_t>(mark);
    shown_.push_back(&record);
    const bool hidden = IsHidden(record);
    bool anyChild = false;
    if (record.expanded_) {
        if (record.HasChildren())
            for (ReportRecord* child : SortedLevel(record.Children())) anyChild |= AddShown(*child);
    } else if (hidden) {
        for (const auto& child : record.Children()) {
            if (AnyShown(*child)) {
                anyChild = true;
                break;
            }
        }
    }
    if (hidden && !anyChild) {
        shown_.resize(mark);
        return false;
    }
    return true;
}

void ReportModel::Populate() {
    const ReportRecord* topRecord =
        topRow_ >= 0 && static_cast<size_t>(topRow_) < shown_.size() ? shown_[static_cast<size_t>(topRow_)]
                                                                       : nullptr;
    // Verdicts are kept between populates; only new and changed records are
    // tested again, unless what the filters look at changed.
    const bool full = fullPopulate_ || !cacheValid_;
    const bool filterChanged = FilterInputsChanged() || full;
    std::vector<std::pair<ReportRecord*, bool>> verdicts;  // dirty records with their earlier verdict
    if (filterChanged) {
        ForEachRecord([&](ReportRecord& r) { r.hidden_ = ComputeHidden(r, recordFilter_, filterText_, *this); });
    } else {
        verdicts.reserve(dirty_.size());
        for (ReportRecord* r : dirty_) {
            verdicts.emplace_back(r, bool{r->hidden_});
            r->hidden_ = ComputeHidden(*r, recordFilter_, filterText_, *this);
        }
    }
    const bool sortChanged = full || sortKeys_ != cachedSortKeys_;
    cachedSortKeys_ = sortKeys_;
    const bool orderChanged = RefreshTopOrder(sortChanged, filterChanged);
    for (ReportRecord* r : dirty_) r->dirty_ = false;
    // After a bulk load the list held every record; its room is given back
    // instead of being kept for ticks that add a few hundred.
    if (dirty_.capacity() > kDirtyRoomKept)
        std::vector<ReportRecord*>().swap(dirty_);
    else
        dirty_.clear();
    cacheValid_ = true;

    const bool appendable = shownAppendable_ && !filterChanged && !sortChanged && !hasChildren_ && sortKeys_.empty();
    // A flat sorted body whose order and verdicts stand keeps its rows: the
    // changed records all kept their places and their verdicts.
    const bool flatSorted = !filterChanged && !sortChanged && !hasChildren_ && !sortKeys_.empty();
    const bool standing = flatSorted && !orderChanged;
    // Only new entries joined the order the shown rows were made from.
    const bool growing = flatSorted && orderChanged && onlyInserted_ && shownFromOrder_;
    if ((standing && indexesStale_) || growing) {
        // The rows stand or only take new ones, but the lookups below may ask
        // for records whose indexes were never written: those few are found
        // in one pass instead of renumbering every row.
        // The top row's record is the one at the top row index.
        if (topRecord) const_cast<ReportRecord*>(topRecord)->shownIndex_ = topRow_;
        std::vector<const ReportRecord*> unknown;
        std::vector<ReportRecord*> known;
        auto unindexed = [&](const ReportRecord* r) {
            const int32_t i = r->shownIndex_;
            return i < 0 || static_cast<size_t>(i) >= shown_.size() || shown_[static_cast<size_t>(i)] != r;
        };
        auto sort = [&](const ReportRecord* r) {
            if (unindexed(r))
                unknown.push_back(r);
            else
                known.push_back(const_cast<ReportRecord*>(r));
        };
        for (const ReportRecord* r : selected_) sort(r);
        if (focused_) sort(focused_);
        if (topRecord) sort(topRecord);
        if (growing) InsertIntoShown(known);
        if (!unknown.empty()) IndexOnly(unknown);
    }
    if (!standing && !growing && (!appendable || !TryAppendShown(verdicts))) {
        // A record's index is trusted only while the shown row there is its
        // own, so stale indexes need no clearing pass over the rows.
        shown_.clear();
        indexesStale_ = false;
        if (sortKeys_.empty()) {
            for (const auto& record : records_) AddShown(*record);
        } else if (!hasChildren_) {
            // Flat and sorted: the rows come from the order and its verdicts
            // alone; the records are visited only for the lookups below.
            // Room grows by half at a time: the rows are made again at
            // ticks that add a few hundred, and an exact reservation would
            // move them all to fresh memory every time. The order's own
            // room, kept for the ticks after a sort, is taken at once, so
            // that the rows do not move in one of those ticks either.
            if (shown_.capacity() < sortedTop_.size())
                shown_.reserve(std::max(sortedTop_.size(), shown_.capacity() + shown_.capacity() / 2));
            shown_.reserve(sortedTop_.capacity());
            for (const SortedEntry& e : sortedTop_)
                if (!e.Hidden()) shown_.push_back(e.Record());
            indexesStale_ = true;
            std::vector<const ReportRecord*> wanted(selected_.begin(), selected_.end());
            if (focused_) wanted.push_back(focused_);
            if (topRecord) wanted.push_back(topRecord);
            IndexOnly(wanted);
        } else {
            for (const SortedEntry& e : sortedTop_) AddShown(*e.Record());
        }
    }
    shownAppendable_ = !hasChildren_ && sortKeys_.empty();
    shownFromOrder_ = !hasChildren_ && !sortKeys_.empty();
    firstUnpopulated_ = nextSequence_;

    for (auto it = selected_.begin(); it != selected_.end();) {
        if (FindShownRow(*it) < 0)
            it = selected_.erase(it);
        else
            ++it;
    }
    if (focused_ && FindShownRow(focused_) < 0) focused_ = nullptr;
    if (const int top = FindShownRow(topRecord); top >= 0)
        topRow_ = top;
    else
        topRow_ = std::clamp(topRow_, 0, std::max(0, static_cast<int>(shown_.size()) - 1));
    Changed();
}

// In a flat, unsorted body new records come last in insertion order and
// records seen before keep their places: while none of those changed its
// verdict, the shown rows only grow at the end.
bool ReportModel::TryAppendShown(const std::vector<std::pair<ReportRecord*, bool>>& verdicts) {
    // Records enter the dirty list when added, so new ones come in insertion order.
    std::vector<ReportRecord*> appended;
    for (const auto& [record, wasHidden] : verdicts) {
        if (record->sequence_ >= firstUnpopulated_) {
            if (!record->hidden_) appended.push_back(record);
        } else if (record->hidden_ != wasHidden) {
            return false;
        }
    }
    for (ReportRecord* record : appended) {
        record->shownIndex_ = static_cast<int32_t>(shown_.size());
        shown_.push_back(record);
    }
    return true;
}

int ReportModel::FindShownRow(const ReportRecord* record) const {
    if (!record) return -1;
    // A record of another model, or one removed, never matches a stale index.
    auto matches = [&] {
        const int32_t i = record->shownIndex_;
        return i >= 0 && static_cast<size_t>(i) < shown_.size() && shown_[static_cast<size_t>(i)] == record;
    };
    if (matches()) return record->shownIndex_;
    if (!indexesStale_) return -1;
    Reindex();
    return matches() ? record->shownIndex_ : -1;
}

void ReportModel::SelectRecord(ReportRecord* record, bool addToSelection) {
    if (!addToSelection) selected_.clear();
    if (FindShownRow(record) >= 0) selected_.insert(record);
    Changed();
}

void ReportModel::SetSelection(const std::vector<ReportRecord*>& records) {
    selected_.clear();
    for (ReportRecord* r : records)
        if (FindShownRow(r) >= 0) selected_.insert(r);
    Changed();
}

void ReportModel::ClearSelection() {
    selected_.clear();
    Changed();
}

std::vector<ReportRecord*> ReportModel::SelectedRecords() const {
    std::vector<ReportRecord*> out;
    out.reserve(selected_.size());
    for (const ReportRecord* r : selected_) out.push_back(const_cast<ReportRecord*>(r));
    std::sort(out.begin(), out.end(),
              [](const ReportRecord* a, const ReportRecord* b) { return a->shownIndex_ < b->shownIndex_; });
    return out;
}

void ReportModel::SetFocusedRecord(ReportRecord* record) {
    focused_ = FindShownRow(record) >= 0 ? record : nullptr;
    Changed();
}

void ReportModel::SetTopRowIndex(int index) {
    topRow_ = std::clamp(index, 0, std::max(0, static_cast<int>(shown_.size()) - 1));
    Changed();
}

void ReportModel::EndUpdate() {
    if (updateLock_ == 0) return;
    if (--updateLock_ == 0 && changePending_) {
        changePending_ = false;
        if (listener_) listener_();
    }
}

void ReportModel::Changed() {
    ++generation_;
    if (updateLock_ > 0) {
        changePending_ = true;
        return;
    }
    if (listener_) listener_();
}

std::string ReportModel::CopySelectedRowsText() const {
    std::string out;
    for (const ReportRecord* record : SelectedRecords()) {
        bool first = true;
        for (const ReportColumn& column : columns_) {
            if (!column.Visible) continue;
            if (!first) out += '\t';
            first = false;
            std::string caption = record->Caption(column.ItemIndex);
            for (char& c : caption)
                if (c == '\t' || c == '\r' || c == '\n') c = ' ';
            out += caption;
        }
        out += '\n';
    }
    return out;
}

std::vector<int> FitWidthsToSpan(const std::vector<int>& widths, int span, int minWidth) {
    const int64_t count = static_cast<int64_t>(widths.size());
    if (count == 0 || span < count * minWidth) return widths;
    int64_t total = 0;
    for (int w : widths) total += std::max(w, 1);
    std::vector<int> out(widths.size());
    int64_t used = 0;
    for (size_t i = 0; i + 1 < widths.size(); ++i) {
        // What is left must still hold the columns after this one.
        const int64_t later = (count - 1 - static_cast<int64_t>(i)) * minWidth;
        int64_t w = static_cast<int64_t>(std::max(widths[i], 1)) * span / total;
        w = std::clamp<int64_t>(w, minWidth, span - used - later);
        out[i] = static_cast<int>(w);
        used += w;
    }
    out.back() = static_cast<int>(span - used);
    return out;
}

std::vector<int> ResizeColumnWithinSpan(const std::vector<int>& widths, size_t column, int width, int span,
                                        int minWidth) {
    const size_t count = widths.size();
    if (column >= count) return FitWidthsToSpan(widths, span, minWidth);
    int64_t before = 0;
    for (size_t i = 0; i < column; ++i) before += widths[i];
    const int64_t after = static_cast<int64_t>(count - 1 - column);
    // The column and those after it need their least widths beside the ones
    // before it.
    if (before + (after + 1) * minWidth > span) return FitWidthsToSpan(widths, span, minWidth);
    std::vector<int> out(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(column));
    const int64_t room = span - before;
    const int64_t own = after == 0 ? room : std::clamp<int64_t>(width, minWidth, room - after * minWidth);
    out.push_back(static_cast<int>(own));
    const std::vector<int> tail(widths.begin() + static_cast<std::ptrdiff_t>(column) + 1, widths.end());
    const std::vector<int> fitted = FitWidthsToSpan(tail, static_cast<int>(room - own), minWidth);
    out.insert(out.end(), fitted.begin(), fitted.end());
    return out;
}

}  // namespace corvane
