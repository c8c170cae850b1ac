#pragma once
// The base of every tool pane: the operations the pane host forwards from
// the frame. Enter and Escape never close a docked pane.

#include <cstdint>
#include <functional>
#include <string>

#include "ui/toolkit/gui/ThemedDialog.h"

class wxButton;
class wxSizer;

namespace corvane {

struct RowEntry;
struct HttpFilterRule;

class CPaneBaseDlg : public CThemedDialog {
public:
    CPaneBaseDlg();

    virtual void ShowTransaction(RowEntry* /*row*/, bool /*outgoing*/) {}
    virtual void ShowRule(int /*rowIndex*/) {}
    virtual void RefreshAndSend() {}
    virtual void ShowTransactions(int32_t value) { hostValue_ = value; }
    virtual int NeedsRefresh(int32_t value) {
        hostValue_ = value;
        return 1;
    }
    // The rule editors start a new rule from the frame's template.
    virtual void BeginNewRuleFromTemplate(const void* /*templateRule*/) {}
    virtual int HostOperation(int32_t /*a*/, int32_t /*b*/) { return 0; }
    // The rule editors load the rule with that index of the active profile.
    virtual void EditRuleAt(int /*ruleIndex*/) {}
    virtual std::string GetSettingsSection() const = 0;

protected:
    int32_t hostValue_ = 0;
};

// The OK and Cancel row of a top-level tool dialog, at the right under
// `sizer`: OK runs `onOk`, Cancel ends a modal run. Returns the OK button.
wxButton* AddOkCancelRow(CThemedDialog* dialog, wxSizer* sizer, std::function<void()> onOk);

}  // namespace corvane
