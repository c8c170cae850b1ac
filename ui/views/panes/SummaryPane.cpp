#include "ui/views/panes/SummaryPane.h"

#include <wx/propgrid/propgrid.h>

#include "ui/model/HttpText.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/core/ImageProbe.h"
#include "ui/views/analysis/SummaryModel.h"
#include "ui/views/panes/PaneWidgets.h"

namespace corvane {

namespace {

panes::DetailsGroup ToGroup(const SummaryCategory& category) {
    panes::DetailsGroup group{category.Caption, {}, {}};
    for (const SummaryItem& item : category.Items) group.Lines.emplace_back(item.Caption, item.Value);
    for (const SummaryCategory& child : category.Children) group.Children.push_back(ToGroup(child));
    return group;
}

void Fill(wxPropertyGrid* grid, const std::vector<SummaryCategory>& categories) {
    std::vector<panes::DetailsGroup> groups;
    for (const SummaryCategory& category : categories) groups.push_back(ToGroup(category));
    panes::FillDetailsGrid(grid, groups);
}

}  // namespace

CPaneSummary::~CPaneSummary() { DestroyPane(); }

bool CPaneSummary::CreatePane(wxWindow* parent, const std::string& title, int id) {
    if (grid_) return true;
    wxPropertyGrid* grid = panes::CreateDetailsGrid(parent, id);
    grid->SetLabel(wxString::FromUTF8(title));
    grid_ = grid;
    ApplyTheme();
    return true;
}

void CPaneSummary::DestroyPane() {
    if (grid_) grid_->Destroy();
    grid_ = nullptr;
}

void CPaneSummary::ApplyTheme() {
    if (!grid_) return;
    panes::ApplyDetailsGridTheme(grid_.get());
}

void CPaneSummary::ShowTransaction(RowEntry* row, int32_t outgoing) {
    m_bOutgoing = outgoing;
    if (!grid_) return;
    const TransactionRecord* record = row ? row->record : nullptr;
    if (!record) {
        Fill(grid_.get(), {});
        return;
    }
    // Only the pictures' headers are read, within the image viewer's limits;
    // no picture is decoded for the summary. A picture kept as received is
    // read decoded, as its Image tab shows it; no other body is decoded.
    const auto facts = [&](bool responseSide) -> std::optional<PictureFacts> {
        const TransactionMessage& side = responseSide ? record->Response : record->Request;
        if (GetImageFormat(side.HeaderText).empty()) return std::nullopt;
        return ReadPictureFacts(ReadableBody(*record, responseSide).Message());
    };
    const std::optional<PictureFacts> request = facts(false);
    const std::optional<PictureFacts> response = facts(true);
    Fill(grid_.get(), BuildTransactionSummary(*record, request ? &*request : nullptr, response ? &*response : nullptr));
}

void CPaneSummary::ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing) {
    m_bOutgoing = outgoing;
    if (!grid_) return;
    // Every listed row counts, with or without a record; the sums skip the
    // rows without one.
    std::vector<const TransactionRecord*> records;
    if (rows)
        for (const RowEntry* row : *rows) records.push_back(row ? row->record : nullptr);
    Fill(grid_.get(), BuildSelectionSummary(records));
}

std::unique_ptr<CPaneBase> CreateSummaryPane() { return std::make_unique<CPaneSummary>(); }

}  // namespace corvane
