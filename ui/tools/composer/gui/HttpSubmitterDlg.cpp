#include "ui/tools/composer/gui/HttpSubmitterDlg.h"

#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>
#include <wx/wrapsizer.h>
#include <wx/stattext.h>
#include <wx/stc/stc.h>

#include "platform/gui/WindowText.h"
#include "platform/gui/FlatButton.h"
#include "platform/gui/Prompts.h"
#include "ui/model/HttpTransaction.h"
#include "ui/model/TransactionRecord.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/EditorModel.h"
#include "ui/toolkit/ShellHelpers.h"
#include "ui/toolkit/gui/MyComboBox.h"
#include "ui/toolkit/gui/SyntaxEditControl.h"
#include "ui/toolkit/gui/ThemedButton.h"
#include "ui/toolkit/gui/ThemedStatic.h"
#include "ui/toolkit/gui/ThemedTabArt.h"
#include "ui/tools/composer/ComposerSend.h"
#include "ui/tools/core/MessageHeaderText.h"
#include "ui/tools/composer/gui/HttpSubmitterSettingsDlg.h"
#include "ui/tools/composer/gui/SavedRequestPopups.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {
namespace {

constexpr char kProtocolItems[3][10] = {"Automatic", "HTTP/1.1", "HTTP/2"};
constexpr const char* kMethods[] = {"GET", "POST", "PUT", "HEAD", "DELETE", "OPTIONS"};

struct TemplateItem {
    int Item;  // 0: a separator
    const char* Caption;
};
constexpr TemplateItem kTemplateItems[] = {
    {1, "REST API Call"}, {2, "SOAP API Call"}, {0, nullptr}, {3, "Form Url Encoded"},
    {0, nullptr},         {4, "Flat Text"},     {5, "HTML"},
};

std::string ToUpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

wxMenu* PresetMenu(const std::vector<HeaderPreset>& presets) {
    auto* menu = new wxMenu;
    int item = 1;
    for (const HeaderPreset& preset : presets) menu->Append(item++, wxString::FromUTF8(preset.Caption));
    return menu;
}

}  // namespace

CHttpSubmitterDlg::CHttpSubmitterDlg(ComposerPaneContext context) : context_(std::move(context)) {}

CHttpSubmitterDlg::~CHttpSubmitterDlg() {
    // A send still running is cancelled and waited for before any control goes.
    runner_.reset();
    CloseSavePopup();
    CloseLoadPopup();
}

bool CHttpSubmitterDlg::Create(wxWindow* parent, int id) {
    if (!CreateInPane(parent, id)) return false;
    ComposerSendRunner::Events events;
    events.Status = [this](const std::string& text) { SetStatusText(text); };
    events.Done = [this](bool ok) { OnSendDone(ok); };
    events.Sent = [this] {
        if (context_.SubmitterSent) context_.SubmitterSent();
    };
    events.ClearStatus = [this] { SetStatusText(""); };
    runner_ = std::make_unique<ComposerSendRunner>(context_.Dispatcher, std::move(events));
    BuildControls();
    ClearRequest();
    LoadRequest(context_.Store.Catalog.ComposerRequest);
    ApplyTheme();
    url_->GetEditor()->SetFocus();
    return true;
}

void CHttpSubmitterDlg::BuildControls() {
    url_ = CSyntaxEditControl::CreateControl(this, kComposerUrlId, false, &context_.Profile);
    url_->ShowLineNumbers(false);
    url_->ShowFoldMargin(false);
    url_->GetVertScrollBar()->Hide();
    url_->GetHorzScrollBar()->Hide();
    url_->GetEditor()->SetUseHorizontalScrollBar(false);
    url_->GetEditor()->SetUseVerticalScrollBar(false);
    url_->SetMinSize(wxSize(FromDIP(200), url_->GetEditor()->TextHeight(0) + FromDIP(8)));
    // One line: Enter does not break it.
    url_->GetEditor()->Bind(wxEVT_KEY_DOWN, [](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) return;
        event.Skip();
    });

    method_ = new CMyComboBox();
    method_->Create(this, kComposerMethodId, wxCB_DROPDOWN);
    for (const char* m : kMethods) method_->Append(m);
    method_->SetSelection(0);
    method_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        const std::string typed = method_->GetValue().utf8_string();
        const std::string upper = ToUpperAscii(typed);
        if (upper == typed) return;
        const long at = method_->GetInsertionPoint();
        method_->ChangeValue(gui::WindowText(upper));
        method_->SetInsertionPoint(at);
    });

    protocol_ = new CMyComboBox();
    protocol_->Create(this, kComposerProtocolId, wxCB_READONLY);
    for (const char* item : kProtocolItems) protocol_->Append(item);
    const int stored = ReadComposerSettings(context_.Profile).ProtocolMode;
    protocol_->SetSelection(stored == 1 || stored == 2 ? stored : 0);

    auto button = [this](int buttonId, const char* caption, const char* tip) {
        auto* b = new gui::FlatButton();
        b->Create(this, buttonId, caption);
        if (tip) b->SetToolTip(tip);
        return b;
    };
    auto* send = new CActionButton();
    send->Create(this, kComposerSendId, "Send");
    send_ = send;
    clear_ = button(kComposerClearId, "Clear", nullptr);
    templates_ = button(kComposerTemplatesId, "Templates", "Request templates");
    userAgent_ = button(kComposerUserAgentId, "User-Agent", "User-Agent presets");
    contentType_ = button(kComposerContentTypeId, "Content-Type", "Change Content-Type");
    save_ = button(kComposerSaveId, "Save", nullptr);
    load_ = button(kComposerLoadId, "Load", nullptr);
    options_ = button(kComposerOptionsId, "Options", nullptr);
    send_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSend(); });
    clear_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ClearRequest(); });
    templates_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnTemplates(); });
    userAgent_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUserAgent(); });
    contentType_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnContentType(); });
    save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSave(); });
    load_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLoad(); });
    options_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOptions(); });

    tabs_ = new wxAuiNotebook(this, kComposerTabsId, wxDefaultPosition, wxDefaultSize, wxAUI_NB_TOP);
    header_ = CSyntaxEditControl::CreateControl(tabs_, kComposerHeaderEditorId, false, &context_.Profile);
    body_ = CSyntaxEditControl::CreateControl(tabs_, kComposerBodyEditorId, false, &context_.Profile);
    for (CSyntaxEditControl* editor : {header_, body_}) {
        editor->ShowLineNumbers(false);
        editor->ShowFoldMargin(false);
    }
    body_->SetWordWrap(true);
    tabs_->AddPage(header_, "Headers", true);
    tabs_->AddPage(body_, "Body", false);
    tabs_->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this](wxAuiNotebookEvent& event) {
        OnTabChanged(event.GetSelection());
        event.Skip();
    });

    status_ = new CThemedStatic();
    status_->Create(this, kComposerStatusId, "", wxST_NO_AUTORESIZE);
    // Sized for a line of text while it is still empty.
    status_->SetMinSize(wxSize(FromDIP(100), status_->GetCharHeight() + FromDIP(6)));

    const int gap = FromDIP(4);
    // The request line wraps as a whole: docked at its narrow default width
    // the pane puts the protocol and the Send and Clear buttons on a row of
    // their own instead of pushing Send out of sight.
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(method_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    line->Add(url_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    auto* actions = new wxBoxSizer(wxHORIZONTAL);
    actions->Add(protocol_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    actions->Add(send_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    actions->Add(clear_, 0, wxALIGN_CENTER_VERTICAL);
    // The request line takes the width the buttons leave on its row (its
    // proportion; extending the last item would widen the buttons' row
    // instead and keep the address at its minimum).
    auto* top = new wxWrapSizer(wxHORIZONTAL, wxREMOVE_LEADING_SPACES);
    top->Add(line, 1, wxEXPAND);
    top->Add(actions, 0, wxALIGN_CENTER_VERTICAL);
    // The status and the buttons below wrap the same way: at the pane's
    // narrow default width the last buttons go to a row of their own rather
    // than past its edge.
    auto* bottom = new wxWrapSizer(wxHORIZONTAL, wxREMOVE_LEADING_SPACES);
    bottom->Add(status_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    for (gui::FlatButton* b : {templates_, userAgent_, contentType_, save_, load_})
        bottom->Add(b, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    bottom->Add(options_, 0, wxALIGN_CENTER_VERTICAL);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(top, 0, wxEXPAND | wxALL, gap);
    sizer->Add(tabs_, 1, wxEXPAND | wxLEFT | wxRIGHT, gap);
    sizer->Add(bottom, 0, wxEXPAND | wxALL, gap);
    SetSizer(sizer);
}

void CHttpSubmitterDlg::ApplyTheme() {
    if (!tabs_) return;
    UpdateThemeColors();
    const int theme = GetAppTheme();
    for (gui::FlatButton* b : {clear_, templates_, userAgent_, contentType_, save_, load_, options_})
        ApplyThemedButtonTheme(b);
    ApplyActionButtonTheme(send_);
    method_->SetTheme(theme);
    protocol_->SetTheme(theme);
    for (CSyntaxEditControl* editor : {url_, header_, body_}) editor->ApplyTheme();
    ApplyThemedTabPaintManager(tabs_, theme);
    Refresh();
}

ComposerForm CHttpSubmitterDlg::GetForm() const {
    ComposerForm form;
    form.Method = method_->GetValue().utf8_string();
    form.Url = url_->GetText();
    form.Header = header_->GetText();
    form.Body = body_->GetText();
    return form;
}

void CHttpSubmitterDlg::SetForm(const ComposerForm& form) {
    method_->ChangeValue(gui::WindowText(form.Method));
    url_->SetText(form.Url, kEditorLanguagePlain, true, true);
    header_->SetText(form.Header, kEditorLanguageHeaders);
    body_->SetText(form.Body, static_cast<int>(corvane::GetBodyLanguage(form)));
    body_->SetWordWrap(true);
}

void CHttpSubmitterDlg::ClearRequest() {
    SetForm(corvane::ClearRequest());
    if (url_) url_->GetEditor()->SetFocus();
}

void CHttpSubmitterDlg::LoadRequest(const SavedRequest& request) { SetForm(corvane::LoadRequest(request)); }

SavedRequest CHttpSubmitterDlg::GetCurrentRequest(const std::string& name) const {
    return corvane::GetCurrentRequest(GetForm(), name);
}

void CHttpSubmitterDlg::UpdateHostHeader() {
    ComposerForm form = GetForm();
    corvane::UpdateHostHeader(form);
    header_->SetText(form.Header, kEditorLanguageHeaders);
}

EditorLanguage CHttpSubmitterDlg::GetBodyLanguage() const { return corvane::GetBodyLanguage(GetForm()); }

void CHttpSubmitterDlg::ShowTransaction(const HttpTransaction* transaction) {
    if (!transaction) return;
    SetForm(FormFromTransaction(*transaction));
}

int CHttpSubmitterDlg::ProtocolMode() const {
    const int selected = protocol_->GetSelection();
    return selected == 1 || selected == 2 ? selected : 0;
}

void CHttpSubmitterDlg::SetProtocolMode(int mode) { protocol_->SetSelection(mode == 1 || mode == 2 ? mode : 0); }

std::string CHttpSubmitterDlg::StatusText() const { return status_->GetLabel().utf8_string(); }

void CHttpSubmitterDlg::SetStatusText(const std::string& text) {
    status_->SetLabel(gui::WindowText(text));
    // As wide as its text, or the row's buttons would be laid over its end:
    // where the row has no room for both, the buttons wrap below it.
    const int width = std::max(FromDIP(100), status_->GetTextExtent(status_->GetLabel()).x + FromDIP(4));
    status_->SetMinSize(wxSize(width, status_->GetMinSize().y));
    Layout();
    status_->Refresh();
}

bool CHttpSubmitterDlg::IsSending() const { return runner_ && runner_->Busy(); }

gui::FlatButton* CHttpSubmitterDlg::Button(int id) const {
    for (gui::FlatButton* b : {send_, clear_, templates_, userAgent_, contentType_, save_, load_, options_})
        if (b && b->GetId() == id) return b;
    return nullptr;
}

void CHttpSubmitterDlg::OnSend() {
    ComposerForm form = GetForm();
    const bool paused = context_.CapturePaused && context_.CapturePaused();
    ComposerSendContext send{context_.Store,   context_.Send, context_.Profile, *runner_, paused,
                             context_.Route ? context_.Route() : CurrentCaptureRoute(), context_.Timeouts};
    switch (StartComposerSend(form, ProtocolMode(), send)) {
        case ComposerSendStart::CapturePaused:
            ShowMessageBox(context_.Prompts, gui::BoxIcon::Information, gui::BoxButtons::Ok,
                           kComposerCapturePausedText);
            return;
        case ComposerSendStart::AlreadySending: return;
        case ComposerSendStart::NotStarted:
            header_->SetText(form.Header, kEditorLanguageHeaders);
            SetStatusText("The request could not be sent: no thread could be started.");
            return;
        case ComposerSendStart::Started: break;
    }
    // Host and Content-Length as they went out.
    header_->SetText(form.Header, kEditorLanguageHeaders);
    UpdateButtons();
}

void CHttpSubmitterDlg::OnSendDone(bool) { UpdateButtons(); }

void CHttpSubmitterDlg::UpdateButtons() {
    const bool idle = !IsSending();
    // A button disabled while it holds the keyboard leaves it with no
    // control at all: it gets it back when the send is over, so Enter or
    // Space sends again, unless the user has put the keyboard elsewhere.
    wxWindow* focused = wxWindow::FindFocus();
    if (!idle && (focused == send_ || focused == clear_)) refocusAfterSend_ = focused;
    send_->Enable(idle);
    clear_->Enable(idle);
    if (!idle || !refocusAfterSend_) return;
    wxWindow* back = refocusAfterSend_;
    refocusAfterSend_ = nullptr;
    focused = wxWindow::FindFocus();
    if ((!focused || focused == back || focused->IsTopLevel()) && back->IsShownOnScreen()) back->SetFocus();
}

void CHttpSubmitterDlg::OnOptions() { ShowComposerSettingsDialog(this, context_.Profile); }

void CHttpSubmitterDlg::OnTabChanged(int page) {
    if (!header_ || !body_) return;
    ComposerForm form = GetForm();
    if (page == 0) {
        headertext::UpdateContentLength(form.Header, form.Body, nullptr);
        header_->SetText(form.Header, kEditorLanguageHeaders);
    } else if (page == 1) {
        body_->SetLanguage(static_cast<int>(corvane::GetBodyLanguage(form)));
    }
}

wxMenu* CHttpSubmitterDlg::BuildTemplatesMenu() {
    auto* menu = new wxMenu;
    for (const TemplateItem& item : kTemplateItems) {
        if (item.Item == 0)
            menu->AppendSeparator();
        else
            menu->Append(item.Item, item.Caption);
    }
    return menu;
}

wxMenu* CHttpSubmitterDlg::BuildUserAgentMenu() { return PresetMenu(UserAgentPresets()); }
wxMenu* CHttpSubmitterDlg::BuildContentTypeMenu() { return PresetMenu(ContentTypePresets()); }

int CHttpSubmitterDlg::RunMenu(wxMenu* menu, int buttonId) {
    std::unique_ptr<wxMenu> owned(menu);
    wxWindow* button = Button(buttonId);
    const wxPoint at = button && button->IsShown() ? button->GetPosition() + wxPoint(0, button->GetSize().y)
                                                   : wxDefaultPosition;
    const int chosen = GetPopupMenuSelectionFromUser(*owned, at);
    return chosen > 0 ? chosen : 0;
}

void CHttpSubmitterDlg::OnTemplates() { ChooseTemplate(RunMenu(BuildTemplatesMenu(), kComposerTemplatesId)); }
void CHttpSubmitterDlg::OnUserAgent() { ChooseUserAgent(RunMenu(BuildUserAgentMenu(), kComposerUserAgentId)); }
void CHttpSubmitterDlg::OnContentType() {
    ChooseContentType(RunMenu(BuildContentTypeMenu(), kComposerContentTypeId));
}

void CHttpSubmitterDlg::ChooseTemplate(int item) {
    if (item < 1 || item > 5) return;
    SetForm(ApplyRequestTemplate(static_cast<RequestTemplate>(item)));
}

void CHttpSubmitterDlg::ChooseUserAgent(int item) { ApplyPreset(UserAgentPresets(), item, "User-Agent"); }
void CHttpSubmitterDlg::ChooseContentType(int item) { ApplyPreset(ContentTypePresets(), item, "Content-Type"); }

void CHttpSubmitterDlg::ApplyPreset(const std::vector<HeaderPreset>& presets, int item, std::string_view name) {
    if (item < 1 || static_cast<size_t>(item) > presets.size()) return;
    std::string text = header_->GetText();
    headertext::SetHeader(text, name, presets[static_cast<size_t>(item - 1)].Value);
    header_->SetText(text, kEditorLanguageHeaders);
}

void CHttpSubmitterDlg::CloseSavePopup() {
    DestroyPopup(savePopup_.get());
    savePopup_ = nullptr;
}

void CHttpSubmitterDlg::CloseLoadPopup() {
    DestroyPopup(loadPopup_.get());
    loadPopup_ = nullptr;
}

void CHttpSubmitterDlg::OnSave() {
    CloseSavePopup();
    auto* popup = new CHttpSubmitterSaveDlg(this, DefaultSaveName(GetForm()),
                                            [this](const std::string& name) { OnSaveConfirmed(name); });
    savePopup_ = popup;
    PlaceAgainstButton(popup, save_);
    popup->Popup(popup->NameBox());
}

void CHttpSubmitterDlg::OnSaveConfirmed(const std::string& name) {
    const SavedRequestEdit edit = SaveComposerRequest(context_.Store, GetCurrentRequest(name), context_.Send);
    if (!edit.StatusText.empty()) SetStatusText(edit.StatusText);
}

void CHttpSubmitterDlg::OnLoad() {
    CloseLoadPopup();
    auto* popup = new CHttpSubmitterLoadDlg(
        this, ListSavedRequests(context_.Store.Catalog), GetAppTheme() == kThemeDark,
        [this](const SavedRequestRow& row) { OnLoadItem(row); },
        [this](const SavedRequestRow& row) { return OnDeleteItem(row); });
    loadPopup_ = popup;
    PlaceAgainstButton(popup, load_);
    popup->Popup(popup->List());
}

void CHttpSubmitterDlg::OnLoadItem(const SavedRequestRow& row) {
    const std::optional<size_t> at = FindSavedRequest(context_.Store.Catalog, row);
    if (at) LoadRequest(context_.Store.Catalog.SavedRequests[*at]);
}

bool CHttpSubmitterDlg::OnDeleteItem(const SavedRequestRow& row) {
    const SavedRequestEdit edit = DeleteSavedRequest(context_.Store, row, context_.Send);
    if (!edit.StatusText.empty()) SetStatusText(edit.StatusText);
    return edit.Changed;
}

CPaneHttpSubmitter::~CPaneHttpSubmitter() { DestroyPane(); }

bool CPaneHttpSubmitter::CreatePane(wxWindow* parent, const std::string&, int id) {
    if (dialog_) return true;
    auto* dialog = new CHttpSubmitterDlg(context_);
    if (!dialog->Create(parent, id)) {
        if (dialog->IsCreated())
            dialog->Destroy();
        else
            delete dialog;
        return false;
    }
    dialog_ = dialog;
    return true;
}

void CPaneHttpSubmitter::DestroyPane() {
    if (CHttpSubmitterDlg* dialog = dialog_.get()) dialog->Destroy();
    dialog_ = nullptr;
}

void CPaneHttpSubmitter::ShowTransactions(const std::vector<RowEntry*>*, int32_t outgoing) { m_bOutgoing = outgoing; }

void CPaneHttpSubmitter::ShowTransaction(RowEntry* row, int32_t outgoing) {
    m_bOutgoing = outgoing;
    if (CHttpSubmitterDlg* dialog = dialog_.get(); dialog && row && row->record) dialog->ShowTransaction(row->record);
}

std::unique_ptr<CPaneHttpSubmitter> CreateComposerPane(ComposerPaneContext context) {
    return std::make_unique<CPaneHttpSubmitter>(std::move(context));
}

}  // namespace corvane
