#pragma once
// The base of every dialog a tool pane hosts (rule lists and editors, the
// composer, the charts), below the frame that hosts them.

#include <cstdint>
#include <vector>

#include "ui/toolkit/gui/ThemedDialog.h"
#include "ui/views/core/PaneBase.h"

namespace corvane {

// The base of every tool pane's dialog, with the defaults a dialog keeps
// unless it has something better to do.
class CPaneBaseDlg : public CThemedDialog {
public:
    // The rows the pane would show; it stores the direction and wants them.
    virtual bool NeedsRefresh(const std::vector<RowEntry*>* rows, int32_t outgoing);
    virtual void ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing);
    virtual void ShowTransaction(RowEntry* row, int32_t outgoing);
    // Before records are freed (CPaneBase::ReleaseRecords); the dialogs keep
    // transaction ids, not records, so nothing by default.
    virtual void ReleaseRecords(const RecordRelease& /*release*/) {}
    // Rule lists and editors: reload from the active profile (and send the
    // catalog), reload and select, start from a template, a query, and edit
    // the rule at an index. None does anything by default.
    virtual bool ReloadAndSend() { return false; }
    virtual bool ReloadAndSelect(int /*index*/) { return false; }
    virtual void StartFromTemplate(const void* /*templateRule*/) {}
    virtual bool Query() const { return false; }
    virtual bool EditRuleAt(int /*index*/) { return false; }

    void ApplyTheme() override { UpdateThemeColors(); }

    // The direction of the last rows handed to the pane.
    int32_t m_bOutgoing = 1;
};

}  // namespace corvane
