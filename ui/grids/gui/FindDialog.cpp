#include "ui/grids/gui/FindDialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/gui/WindowKit.h"
#include "ui/grids/gui/GridControl.h"

namespace corvane {

CFindGridContentDlg::CFindGridContentDlg(CGridControl& grid) : grid_(grid) {}

bool CFindGridContentDlg::Create(wxWindow* parent) {
    if (!CreateTopLevel(parent, wxID_ANY, "Find")) return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Find what:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
    text_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(240), -1),
                           wxTE_PROCESS_ENTER);
    row->Add(text_, 1, wxEXPAND);
    findNext_ = new wxButton(this, wxID_FIND, "Find Next");
    row->Add(findNext_, 0, wxLEFT, FromDIP(6));
    sizer->Add(row, 0, wxEXPAND | wxALL, FromDIP(8));
    auto* options = new wxBoxSizer(wxHORIZONTAL);
    const wxString scopes[] = {"Headers and content", "Headers only", "Content only"};
    scope_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, scopes);
    scope_->SetSelection(0);
    options->Add(scope_, 0, wxRIGHT, FromDIP(8));
    matchCase_ = new wxCheckBox(this, wxID_ANY, "Match case");
    wholeWord_ = new wxCheckBox(this, wxID_ANY, "Whole word");
    options->Add(matchCase_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
    options->Add(wholeWord_, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(options, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
    SetSizer(sizer);
    if (wxDialog* host = GetHostDialog()) host->Fit();
    findNext_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { FindNext(); });
    text_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { FindNext(); });
    ApplyTheme();
    return true;
}

bool CFindGridContentDlg::FindNext() {
    const std::string text = text_->GetValue().utf8_string();
    if (text.empty()) return false;
    return grid_.FindNext(text, static_cast<FindScope>(std::max(0, scope_->GetSelection())), matchCase_->GetValue(),
                          wholeWord_->GetValue());
}

void CFindGridContentDlg::ApplyTheme() {
    if (!text_) return;
    UpdateThemeColors();
}

}  // namespace corvane
