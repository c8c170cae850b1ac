#pragma once
// The modeless find dialog of a grid: the text, where to look (headers and
// content, headers only, content only), match case and whole word. "Find
// Next" asks the grid, which selects the hit or tells the user that nothing
// was found.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "ui/toolkit/gui/ThemedDialog.h"

namespace corvane {

class CGridControl;

class CFindGridContentDlg final : public CThemedDialog {
public:
    explicit CFindGridContentDlg(CGridControl& grid);
    bool Create(wxWindow* parent);

    wxTextCtrl* TextBox() const { return text_; }
    wxChoice* ScopeList() const { return scope_; }
    wxCheckBox* MatchCase() const { return matchCase_; }
    wxCheckBox* WholeWord() const { return wholeWord_; }
    wxButton* FindNextButton() const { return findNext_; }

    // What the Find Next button does; true when a row was found.
    bool FindNext();
    void ApplyTheme() override;

private:
    CGridControl& grid_;
    wxTextCtrl* text_ = nullptr;
    wxChoice* scope_ = nullptr;
    wxCheckBox* matchCase_ = nullptr;
    wxCheckBox* wholeWord_ = nullptr;
    wxButton* findNext_ = nullptr;
};

}  // namespace corvane
