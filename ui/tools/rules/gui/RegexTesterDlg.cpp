#include "ui/tools/rules/gui/RegexTesterDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stc/stc.h>

#include "platform/gui/WindowText.h"
#include "platform/gui/WindowKit.h"
#include "ui/tools/rules/gui/PaneBaseDlg.h"
#include "ui/toolkit/AppHelpers.h"

namespace corvane {

CRegexTesterDlg::CRegexTesterDlg(std::optional<TesterTransactionTexts> transaction)
    : transaction_(std::move(transaction)) {}

bool CRegexTesterDlg::Create(wxWindow* parent) {
    if (!CreateTopLevel(parent, wxID_ANY, "Regular Expression Tester")) return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
    grid->AddGrowableCol(1);
    source_ = new wxChoice(this, wxID_ANY);
    for (const std::string& caption : TesterSourceCaptions()) source_->Append(caption);
    source_->SetSelection(SourceIndex >= 0 && SourceIndex < 5 ? SourceIndex : 0);
    pattern_ = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(SearchPattern));
    replacement_ = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(ReplacementPattern));
    grid->Add(new wxStaticText(this, wxID_ANY, "Source"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(source_, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Regular expression"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(pattern_, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Replace with"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(replacement_, 1, wxEXPAND);
    sizer->Add(grid, 0, wxEXPAND | wxALL, 8);
    result_ = new wxStaticText(this, wxID_ANY, "");
    sizer->Add(result_, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    auto* editors = new wxBoxSizer(wxHORIZONTAL);
    input_ = CreateRuleTextEditor(this, wxID_ANY, true);
    output_ = CreateRuleTextEditor(this, wxID_ANY, true, true);
    editors->Add(input_, 1, wxEXPAND | wxRIGHT, 4);
    editors->Add(output_, 1, wxEXPAND | wxLEFT, 4);
    sizer->Add(editors, 1, wxEXPAND | wxALL, 8);
    AddOkCancelRow(this, sizer, [this] { OnOk(); });
    SetSizer(sizer);
    SetMinSize(FromDIP(wxSize(560, 380)));
    if (wxDialog* host = GetHostDialog()) host->SetSize(FromDIP(wxSize(640, 440)));
    source_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSourceChanged(); });
    pattern_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ScheduleSearch(); });
    replacement_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ScheduleSearch(); });
    input_->GetEditor()->Bind(wxEVT_STC_CHANGE, [this](wxStyledTextEvent& event) {
        event.Skip();
        ScheduleSearch();
    });
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RunSearch(); });
    OnSourceChanged();
    ApplyTheme();
    return true;
}

TesterText CRegexTesterDlg::CurrentText() const {
    const auto source = static_cast<TesterSource>(source_->GetSelection());
    return TesterSourceText(source, transaction_ ? &*transaction_ : nullptr, RuleEditorText(input_));
}

void CRegexTesterDlg::OnSourceChanged() {
    const auto source = static_cast<TesterSource>(source_->GetSelection());
    if (source == TesterSource::CustomText) {
        input_->GetEditor()->SetReadOnly(false);
        SetRuleEditorText(input_, "");
    } else {
        // Without a transaction the input keeps what it holds.
        if (transaction_) SetRuleEditorText(input_, CurrentText().Text);
        input_->GetEditor()->SetReadOnly(true);
    }
    timer_.Stop();
    RunSearch();
}

void CRegexTesterDlg::ScheduleSearch() { timer_.StartOnce(static_cast<int>(kTesterSearchPause.count())); }

void CRegexTesterDlg::RunPendingSearch() {
    if (!timer_.IsRunning()) return;
    timer_.Stop();
    RunSearch();
}

void CRegexTesterDlg::RunSearch() {
    const std::string pattern = pattern_->GetValue().utf8_string();
    const TesterText text = CurrentText();
    const TesterSearchResult result = RunTesterSearch(pattern, text);
    found_ = result.Found;
    result_->SetLabel(gui::WindowText(result.Label));
    ColourResult();
    const std::string output = RunTesterReplace(pattern, replacement_->GetValue().utf8_string(), text);
    SetRuleEditorText(output_, output);
}

void CRegexTesterDlg::ColourResult() {
    result_->SetForegroundColour(gui::ToColour(ParseHexColor(found_ ? kTesterFoundColor : kTesterNotFoundColor)));
    result_->Refresh();
}

void CRegexTesterDlg::OnOk() {
    SourceIndex = source_->GetSelection();
    SearchPattern = pattern_->GetValue().utf8_string();
    ReplacementPattern = replacement_->GetValue().utf8_string();
    if (wxDialog* host = GetHostDialog(); host && host->IsModal()) host->EndModal(wxID_OK);
}

void CRegexTesterDlg::ApplyTheme() {
    if (!result_) return;
    UpdateThemeColors();
    input_->ApplyTheme();
    output_->ApplyTheme();
    ColourResult();
}

}  // namespace corvane
