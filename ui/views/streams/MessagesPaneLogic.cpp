#include "ui/views/streams/MessagesPaneLogic.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "ui/model/TextUtil.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/streams/StreamViews.h"

namespace corvane {
namespace {

// `needle` is already lower case.
bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    const char first = needle.front();
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        if (modeltext::LowerChar(haystack[i]) != first) continue;
        size_t j = 1;
        while (j < needle.size() && modeltext::LowerChar(haystack[i + j]) == needle[j]) ++j;
        if (j == needle.size()) return true;
    }
    return false;
}

bool AnyLineContains(const std::vector<PropertyLine>& lines, std::string_view needle) {
    for (const PropertyLine& l : lines)
        if (ContainsNoCase(l.Value, needle)) return true;
    return false;
}

bool SearchMatches(const TransactionRecord* record, const std::string& kind, const StreamRow& row,
                   std::string_view needle) {
    if (ContainsNoCase(row.PreviewText, needle) || ContainsNoCase(row.TypeText, needle)) return true;
    if (!row.Ready) {
        if (std::optional<RowDetails> made = MakeRowDetailsForSearch(record, kind, row))
            return ContainsNoCase(made->Texts.Formatted, needle) || ContainsNoCase(made->Texts.Raw, needle) ||
                   AnyLineContains(made->Lines, needle);
    }
    const StreamRowTexts& texts = RowDisplayTexts(row);
    if (ContainsNoCase(texts.Formatted, needle) || ContainsNoCase(texts.Raw, needle)) return true;
    return AnyLineContains(RowDisplayLines(kind, row), needle);
}

}  // namespace

bool RowPassesFilter(const TransactionRecord* record, const std::string& kind, const StreamRow& row,
                     const StreamFilter& filter) {
    if (!filter.Type.empty() && filter.Type != row.TypeText) return false;
    if (filter.Direction == kDirectionSent && row.Direction != kDirectionSent) return false;
    if (filter.Direction == kDirectionReceived && row.Direction != kDirectionReceived) return false;
    const std::string needle = modeltext::Lower(modeltext::TrimView(filter.Search));
    return needle.empty() || SearchMatches(record, kind, row, needle);
}

std::vector<std::string> MergeUniqueStrings(const std::vector<std::string>& known,
                                            const std::vector<std::string>& incoming, size_t limit) {
    std::vector<std::string> merged(known.begin(), known.begin() + static_cast<ptrdiff_t>(std::min(known.size(), limit)));
    for (const std::string& s : incoming) {
        if (merged.size() >= limit) break;
        if (s.empty() || std::find(merged.begin(), merged.end(), s) != merged.end()) continue;
        merged.push_back(s);
    }
    return merged;
}

TypeFilterModel::Outcome TypeFilterModel::Refresh(const StreamView& view, bool restart) {
    if (restart) collected_ = 0;
    std::vector<std::string> incoming;
    for (size_t i = std::min(collected_, view.Rows.size()); i < view.Rows.size(); ++i)
        incoming.push_back(view.Rows[i].TypeText);
    collected_ = view.Rows.size();
    std::vector<std::string> merged =
        MergeUniqueStrings(restart ? std::vector<std::string>() : known_, incoming, kMaxTypeFilterEntries);
    Outcome outcome;
    if (merged == known_) return outcome;
    known_ = std::move(merged);
    outcome.Refilled = true;
    if (!selected_.empty() && std::find(known_.begin(), known_.end(), selected_) == known_.end()) {
        selected_.clear();
        outcome.SelectionLost = true;
    }
    return outcome;
}

std::vector<std::string> TypeFilterModel::Items() const {
    std::vector<std::string> items{kAllTypes};
    items.insert(items.end(), known_.begin(), known_.end());
    return items;
}

std::string GetPlaceholderText(const StreamView& view, size_t visibleRows) {
    if (view.Kind.empty()) return "Select a WebSocket, SSE or gRPC stream to see its messages.";
    if (view.Rows.empty()) {
        if (view.Kind == kKindWebSocket) {
            for (const PropertyLine& l : view.StreamLines)
                if (l.Name == kWebSocketNotKeptLine)
                    return "No messages were kept on this WebSocket connection: " + l.Value + ".";
            return "No messages were captured on this WebSocket connection.";
        }
        if (view.Kind == kKindSse) {
            for (const PropertyLine& l : view.StreamLines)
                if (l.Name == kSseNotKeptLine) return "No events were kept on this SSE stream: " + l.Value + ".";
            return "No events were captured on this SSE stream.";
        }
        if (view.Kind == kKindGrpc) return "No messages were captured for this gRPC call.";
        return "No messages were captured.";
    }
    if (visibleRows == 0) return "No messages match the current filter.";
    return {};
}

const char* CategoryCaption(const std::string& kind, int category) {
    static constexpr const char* kWebSocket[] = {"Frame", "Sent", "Received", "Frame"};
    static constexpr const char* kSse[] = {"General", "Request", "Event", "General"};
    static constexpr const char* kGrpc[] = {"Call", "Request", "Response", "Trailers"};
    if (category < 0 || category > 3) category = 0;
    if (kind == kKindGrpc) return kGrpc[category];
    if (kind == kKindSse) return kSse[category];
    return kWebSocket[category];
}

std::vector<DetailsCategory> BuildDetailsGrid(const StreamView& view, const StreamRow* row) {
    std::vector<PropertyLine> rowLines = row ? RowDisplayLines(view.Kind, *row) : std::vector<PropertyLine>();
    std::vector<PropertyLine> all;
    if (view.Kind == kKindGrpc) {
        // A message's general lines belong to its side of the call.
        for (PropertyLine& l : rowLines)
            if (l.Category == kCategoryGeneral)
                l.Category = row->Direction == kDirectionSent || row->Direction == kDirectionReceived ? row->Direction
                                                                                                       : 0;
        for (const PropertyLine& l : view.StreamLines)
            if (l.Category == kCategoryGeneral) all.push_back(l);
        all.insert(all.end(), rowLines.begin(), rowLines.end());
        for (const PropertyLine& l : view.StreamLines)
            if (l.Category != kCategoryGeneral) all.push_back(l);
    } else {
        all = view.StreamLines;
        all.insert(all.end(), rowLines.begin(), rowLines.end());
    }
    std::vector<DetailsCategory> grid;
    for (int category = 0; category <= 3; ++category) {
        DetailsCategory group;
        for (const PropertyLine& l : all) {
            const int c = l.Category < 0 || l.Category > 3 ? 0 : l.Category;
            if (c == category) group.Lines.push_back(l);
        }
        if (group.Lines.empty()) continue;
        group.Caption = CategoryCaption(view.Kind, category);
        grid.push_back(std::move(group));
    }
    return grid;
}

MessageEditorText ChooseEditorText(const StreamView& view, const StreamRow* row, int tab, size_t visibleRows) {
    MessageEditorText out;
    if (row) {
        const StreamRowTexts& texts = RowDisplayTexts(*row);
        if (tab == kTabRawText) {
            out.Text = texts.Raw;
        } else if (tab == kTabHex) {
            out.Text = texts.Hex;
        } else if (!row->Ready && view.Kind == kKindWebSocket) {
            // Until its frame is decoded a WebSocket row shows its preview.
            out.Text = row->PreviewText;
        } else {
            out.Text = texts.Formatted;
            out.Json = texts.Json != 0;
        }
        out.Content = true;
        return out;
    }
    out.Text = GetPlaceholderText(view, visibleRows);
    out.Clear = out.Text.empty();
    return out;
}

int ChooseTab(int currentTab, bool userChoseTab, const StreamRow& row) {
    const int preferred = row.Details ? row.Details->PreferredTab : row.PreferredTab;
    if (!userChoseTab && preferred != -1) return preferred;
    return currentTab;
}

ApplyViewAction DecideApplyView(bool sameRecord, const StreamView& shown, const StreamView& fresh,
                                bool selectedRowBuilt) {
    if (!sameRecord || fresh.Kind != shown.Kind || fresh.Rows.size() < shown.Rows.size()) return ApplyViewAction::Load;
    if (fresh.Rows.size() > shown.Rows.size()) return ApplyViewAction::Append;
    if (fresh.Kind == kKindWebSocket && selectedRowBuilt && AreRowsEqual(fresh, shown)) return ApplyViewAction::Keep;
    return ApplyViewAction::ReplaceRows;
}

PaneLayout ComputePaneLayout(const PaneLayoutInput& in) {
    constexpr int kMargin = 6;
    constexpr int kFilterRowHeight = 22;
    PaneLayout out;
    const int left = kMargin;
    const int top = 0;
    const int width = in.ClientWidth - 2 * kMargin;
    const int height = in.ClientHeight - kMargin;
    if (width < 1 || height < 1) return out;
    out.Valid = true;
    // Each combo is as wide as its longest choice, so no choice shows cut.
    // Only a pane too narrow for both beside the smallest search box narrows
    // them, each by its share, down to a floor where a choice still reads.
    constexpr int kTypeWidthWithRoom = 90;
    constexpr int kMinTypeWidth = 60, kMinDirectionWidth = 76, kMinSearchWidth = 40;
    int typeWidth = std::max(in.TypeComboWidth, kTypeWidthWithRoom);
    int directionWidth = std::max(in.DirectionComboWidth, kMinDirectionWidth);
    const int room = width - 8 - kMinSearchWidth;
    if (typeWidth + directionWidth > room) {
        const int64_t wanted = int64_t{typeWidth} + directionWidth;
        const int64_t share = std::max(room, 0);
        typeWidth = std::max(static_cast<int>(typeWidth * share / wanted), kMinTypeWidth);
        directionWidth = std::max(static_cast<int>(directionWidth * share / wanted), kMinDirectionWidth);
    }
    out.TypeCombo = {left, top, typeWidth, kFilterRowHeight};
    out.DirectionCombo = {left + typeWidth + 4, top, directionWidth, kFilterRowHeight};
    const int searchOffset = typeWidth + directionWidth + 8;
    out.Search = {left + searchOffset, top, std::max(width - searchOffset, kMinSearchWidth), kFilterRowHeight};

    const int bodyTop = top + kFilterRowHeight + kMargin;
    const int available = top + height - bodyTop;
    if (available < 1) return out;
    out.PlaceBody = true;
    const int detailsHeight = std::max(available * 45 / 100, 150);
    const int gridShare = available - detailsHeight;
    const int gridHeight = gridShare >= 134 ? gridShare - 4 : std::max(std::min(available - 4, 130), 1);
    out.Grid = {left, bodyTop, width, gridHeight};
    if (in.ScrollBarVisible) {
        const bool narrow = in.SystemScrollBarWidth < 14;
        out.Grid.Width -= narrow ? 11 : in.SystemScrollBarWidth - 3;
        out.ScrollBar = {out.Grid.X + out.Grid.Width + 1, bodyTop, narrow ? 10 : in.SystemScrollBarWidth - 4,
                         gridHeight};
    }
    const int tabsTop = bodyTop + gridHeight + 4;
    out.Tabs = {left, tabsTop, width, top + height - tabsTop};
    return out;
}

PaneRefreshCoalescer::Action PaneRefreshCoalescer::OnSelected(TransactionRecord* record, bool isStream,
                                                              TransactionRecord* shown, bool windowExists) {
    if (!record || !isStream) {
        Cancel();
        return Action::Clear;
    }
    if (record != shown) {
        Cancel();
        return Action::ShowNow;
    }
    if (!windowExists) return Action::None;
    pending_ = record;
    pendingSet_ = true;
    if (timerArmed_) return Action::None;
    timerArmed_ = true;
    return Action::ArmTimer;
}

TransactionRecord* PaneRefreshCoalescer::OnTimer(TransactionRecord* shown) {
    timerArmed_ = false;
    if (!pendingSet_) return nullptr;
    TransactionRecord* record = pending_;
    pending_ = nullptr;
    pendingSet_ = false;
    return record == shown ? record : nullptr;
}

void PaneRefreshCoalescer::Cancel() {
    timerArmed_ = false;
    pending_ = nullptr;
    pendingSet_ = false;
}

}  // namespace corvane
