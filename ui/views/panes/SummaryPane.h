#pragma once
// The summary pane: the selected transaction as categories of a property
// grid (who sent it, its connection, both sides with sizes, compression and
// picture facts), or the totals of a selection of several rows.

#include <memory>
#include <string>
#include <vector>

#include <wx/weakref.h>

#include "ui/views/core/PaneBase.h"

class wxPropertyGrid;

namespace corvane {

class CPaneSummary final : public CPaneBase, public CPaneGridHelper {
public:
    ~CPaneSummary() override;

    bool CreatePane(wxWindow* parent, const std::string& title, int id) override;
    void DestroyPane() override;
    void ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing) override;
    void ShowTransaction(RowEntry* row, int32_t outgoing) override;
    void ApplyTheme();

    wxPropertyGrid* Grid() const { return grid_.get(); }

private:
    wxWeakRef<wxPropertyGrid> grid_;
};

std::unique_ptr<CPaneBase> CreateSummaryPane();

}  // namespace corvane
