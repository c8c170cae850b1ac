#include "ui/transfer/gui/FiddlerClassicImportDlg.h"

#include <algorithm>

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/gui/WindowText.h"
#include "platform/gui/FlatButton.h"
#include "ui/toolkit/gui/ThemedButton.h"

namespace corvane {

CFiddlerClassicImportDlg::CFiddlerClassicImportDlg(gui::Prompts& prompts, ImportDestinationSnapshot snapshot,
                                                   std::shared_ptr<const RulesCatalog> catalog,
                                                   FiddlerImportWizardModel::StartApply start,
                                                   FiddlerClassicLocatorPlatform* platform)
    : prompts_(prompts), model_(std::move(snapshot), std::move(catalog)), start_(std::move(start)), platform_(platform) {}

bool CFiddlerClassicImportDlg::Create(wxWindow* parent) {
    if (!CreateTopLevel(parent, kFiddlerImportDialogId, "Import from Fiddler Classic")) return false;
    list_ = new wxListCtrl(this, kFiddlerImportSourceListId, wxDefaultPosition, FromDIP(wxSize(470, 160)),
                           wxLC_REPORT | wxLC_SINGLE_SEL);
    list_->AppendColumn("File", wxLIST_FORMAT_LEFT, FromDIP(250));
    list_->AppendColumn("Content", wxLIST_FORMAT_LEFT, FromDIP(150));
    list_->AppendColumn("Items", wxLIST_FORMAT_RIGHT, FromDIP(60));
    check_ = new wxCheckBox(this, kFiddlerImportDefaultFilterId, "Add the default filter rules to the new profile");
    check_->SetValue(true);
    check_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnDefaultFilterRulesClicked(); });
    status_ = new wxStaticText(this, kFiddlerImportStatusId, "");
    add_ = new gui::FlatButton();
    add_->Create(this, kFiddlerImportAddFilesId, "Add files...");
    add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddFiles(); });
    import_ = new gui::FlatButton();
    import_->Create(this, kFiddlerImportImportId, "Import");
    import_->SetDefaultFrame(true);
    import_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnImport(); });
    cancel_ = new gui::FlatButton();
    cancel_->Create(this, kFiddlerImportCancelId, "Cancel");
    cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { (void)OnCancel(); });
    if (wxDialog* host = GetHostDialog()) {
        host->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            if (model_.CanClose())
                event.Skip();
            else
                event.Veto();
        });
        // The buttons are not the toolkit's own, so the dialog would not
        // find a Cancel button to press on Escape by itself.
        host->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers())
                (void)OnCancel();
            else
                event.Skip();
        });
    }

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(add_, 0, wxRIGHT, 8);
    buttons->AddStretchSpacer();
    buttons->Add(import_, 0, wxRIGHT, 8);
    buttons->Add(cancel_, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list_, 1, wxALL | wxEXPAND, 10);
    sizer->Add(check_, 0, wxLEFT | wxRIGHT, 10);
    sizer->Add(status_, 0, wxALL | wxEXPAND, 10);
    sizer->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 10);
    SetSizer(sizer);
    sizer->SetSizeHints(this);

    LinuxFiddlerClassicLocatorPlatform real;
    model_.Initialise(platform_ ? *platform_ : real);
    Refresh();
    ApplyTheme();
    if (model_.Sources().empty()) add_->SetFocus();
    return true;
}

void CFiddlerClassicImportDlg::ApplyTheme() {
    if (!list_) return;
    UpdateThemeColors();
    list_->SetBackgroundColour(GetBackgroundColour());
    list_->SetForegroundColour(GetForegroundColour());
    check_->SetForegroundColour(GetForegroundColour());
    status_->SetForegroundColour(GetForegroundColour());
    ApplyThemedButtonTheme(add_);
    ApplyThemedButtonTheme(import_);
    ApplyThemedButtonTheme(cancel_);
    Refresh();
}

void CFiddlerClassicImportDlg::Refresh() {
    list_->DeleteAllItems();
    const auto rows = model_.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const long item = list_->InsertItem(static_cast<long>(i), gui::WindowText(rows[i].file));
        list_->SetItem(item, 1, gui::WindowText(rows[i].content));
        list_->SetItem(item, 2, gui::WindowText(rows[i].count));
    }
    status_->SetLabel(gui::WindowText(model_.StatusText()));
    // A reason names a file and a place in it: it wraps to the dialog's
    // width, and the dialog grows to show every line.
    status_->Wrap(std::max(GetClientSize().x - FromDIP(20), FromDIP(300)));
    if (wxDialog* host = GetHostDialog()) {
        const wxSize need = host->GetBestSize();
        const wxSize have = host->GetSize();
        if (need.y > have.y) host->SetSize(have.x, need.y);
    }
    list_->Enable(model_.ListEnabled());
    add_->Enable(model_.ListEnabled());
    check_->Enable(model_.CheckBoxEnabled());
    import_->Enable(model_.ImportEnabled());
    cancel_->Enable(model_.CanClose());
    Layout();
}

void CFiddlerClassicImportDlg::OnAddFiles() {
    if (!model_.ListEnabled()) return;
    std::optional<std::vector<std::string>> paths = prompts_.PickOpenFiles(
        "Add files", {{"Fiddler Classic rules (*.xml;*.farx;*.ffx)", "*.xml;*.farx;*.ffx"}}, true);
    if (!paths || paths->empty()) return;
    const std::string error = model_.AddFiles(*paths);
    if (!error.empty()) prompts_.ShowError(error);
    Refresh();
}

void CFiddlerClassicImportDlg::OnDefaultFilterRulesClicked() {
    model_.SetDefaultFilterRules(check_->GetValue());
    Refresh();
}

void CFiddlerClassicImportDlg::OnImport() {
    if (!model_.ImportEnabled()) return;
    const bool started = model_.Import(start_);
    Refresh();
    if (!started) CallAfter([this] { ShowOutcome(); });
}

void CFiddlerClassicImportDlg::OnApplyFinished(uint32_t count, uint32_t bits) {
    const uint32_t outcome = bits & 0xFF;
    model_.ApplyFinished(count, outcome == 0   ? WizardOutcome::AllSucceeded
                                : outcome == 1 ? WizardOutcome::Partly
                                               : WizardOutcome::Failed);
    Refresh();
    CallAfter([this] { ShowOutcome(); });
}

void CFiddlerClassicImportDlg::ShowOutcome() {
    const gui::BoxIcon icon = model_.Outcome() == WizardOutcome::AllSucceeded ? gui::BoxIcon::Information
                              : model_.Outcome() == WizardOutcome::Partly     ? gui::BoxIcon::Warning
                                                                              : gui::BoxIcon::Error;
    prompts_.ShowMessage(model_.OutcomeText(), icon, gui::BoxButtons::Ok);
    EndWith(wxID_OK);
}

bool CFiddlerClassicImportDlg::OnCancel() {
    if (!model_.CanClose()) return false;
    EndWith(wxID_CANCEL);
    return true;
}

void CFiddlerClassicImportDlg::EndWith(int code) {
    wxDialog* host = GetHostDialog();
    if (!host) return;
    if (host->IsModal())
        host->EndModal(code);
    else
        host->Hide();
}

}  // namespace corvane
