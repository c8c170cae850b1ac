#include "ui/toolkit/gui/FindTextDlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/gui/WindowText.h"
#include "platform/gui/FlatButton.h"
#include "ui/toolkit/gui/ThemedButton.h"

namespace corvane {
namespace {

// The find dialog shown last; cleared when that dialog goes.
CFindTextDlg* g_currentFind = nullptr;

}  // namespace

CFindTextDlg::CFindTextDlg(FindHandler find, HideHandler hidden) : find_(std::move(find)), hidden_(std::move(hidden)) {}

CFindTextDlg::~CFindTextDlg() {
    if (g_currentFind == this) g_currentFind = nullptr;
}

CFindTextDlg* CFindTextDlg::Current() { return g_currentFind; }

bool CFindTextDlg::Create(wxWindow* owner) {
    if (!CreateTopLevel(owner, kFindTextDialogId, "Find")) return false;
    Build();
    if (wxDialog* host = GetHostDialog()) {
        // Closing the window hides it: the editor keeps its dialog and settings.
        host->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { HideFind(); });
        host->Fit();
        host->CentreOnParent();
    }
    ApplyTheme();
    return true;
}

void CFindTextDlg::Build() {
    label_ = new wxStaticText(this, kFindLabelId, "Find what:");
    text_ = new wxTextCtrl(this, kFindTextId, "", wxDefaultPosition, wxSize(220, -1), wxTE_PROCESS_ENTER);
    auto make = [this](int id, const char* label, gui::FlatButtonKind kind) {
        auto* button = new gui::FlatButton();
        button->Create(this, id, label, kind);
        return button;
    };
    matchCase_ = make(kFindMatchCaseId, "Match case", gui::FlatButtonKind::Check);
    wholeWord_ = make(kFindWholeWordId, "Match whole word only", gui::FlatButtonKind::Check);
    up_ = make(kFindUpId, "Up", gui::FlatButtonKind::Radio);
    down_ = make(kFindDownId, "Down", gui::FlatButtonKind::Radio);
    down_->SetValue(true);
    next_ = make(kFindNextButtonId, "Find Next", gui::FlatButtonKind::Push);
    next_->SetDefaultFrame(true);
    cancel_ = make(wxID_CANCEL, "Cancel", gui::FlatButtonKind::Push);
    // Up and down are one choice.
    up_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { down_->SetValue(false); });
    down_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { up_->SetValue(false); });

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    row->Add(text_, 1, wxEXPAND);
    auto* options = new wxBoxSizer(wxVERTICAL);
    options->Add(matchCase_, 0, wxBOTTOM, 4);
    options->Add(wholeWord_, 0);
    auto* direction = new wxBoxSizer(wxHORIZONTAL);
    direction->Add(up_, 0, wxRIGHT, 8);
    direction->Add(down_, 0);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(row, 0, wxEXPAND | wxBOTTOM, 8);
    left->Add(options, 0, wxBOTTOM, 8);
    left->Add(direction, 0);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(next_, 0, wxEXPAND | wxBOTTOM, 4);
    buttons->Add(cancel_, 0, wxEXPAND);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(left, 1, wxALL | wxEXPAND, 10);
    top->Add(buttons, 0, wxTOP | wxRIGHT | wxBOTTOM, 10);
    SetSizer(top);
    top->SetSizeHints(this);

    next_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { FindNext(); });
    cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { HideFind(); });
    // Enter in the search text is the dialog's OK: hide, then search.
    text_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
        HideFind();
        FindNext();
    });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE) {
            HideFind();
            return;
        }
        event.Skip();
    });
}

void CFindTextDlg::ShowFind(const std::string& selection) {
    if (g_currentFind && g_currentFind != this) g_currentFind->HideFind();
    g_currentFind = this;
    if (!selection.empty()) SetSearchText(selection);
    ShowDialog(true);
    if (text_) {
        text_->SetFocus();
        text_->SelectAll();
    }
}

void CFindTextDlg::HideFind() {
    if (wxDialog* host = GetHostDialog()) host->Hide();
    if (hidden_) hidden_();
}

void CFindTextDlg::FindNext() {
    const std::string text = SearchText();
    if (text.empty()) {
        ShowFind({});
        return;
    }
    if (find_) find_(text, MatchCase(), WholeWord(), SearchDown());
}

std::string CFindTextDlg::SearchText() const { return text_ ? text_->GetValue().utf8_string() : std::string(); }

void CFindTextDlg::SetSearchText(const std::string& text) {
    if (text_) text_->ChangeValue(gui::WindowText(text));
}

bool CFindTextDlg::MatchCase() const { return matchCase_ && matchCase_->GetValue(); }
bool CFindTextDlg::WholeWord() const { return wholeWord_ && wholeWord_->GetValue(); }
bool CFindTextDlg::SearchDown() const { return !down_ || down_->GetValue(); }

void CFindTextDlg::SetOptions(bool matchCase, bool wholeWord, bool down) {
    if (!text_) return;
    matchCase_->SetValue(matchCase);
    wholeWord_->SetValue(wholeWord);
    down_->SetValue(down);
    up_->SetValue(!down);
}

bool CFindTextDlg::IsShownNow() const {
    const wxDialog* host = GetHostDialog();
    return host && host->IsShown();
}

void CFindTextDlg::ApplyTheme() {
    if (!text_) return;
    UpdateThemeColors();
    for (gui::FlatButton* button : {matchCase_, wholeWord_, up_, down_, next_, cancel_}) ApplyThemedButtonTheme(button);
}

}  // namespace corvane
