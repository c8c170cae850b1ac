#include "ui/tools/rules/gui/RuleEditorDlgs.h"

#include <wx/sizer.h>

#include "platform/gui/WindowText.h"
#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/ThemeColors.h"
#include "ui/toolkit/gui/MyComboBox.h"
#include "ui/tools/core/MessageHeaderText.h"
#include "ui/tools/rules/gui/RegexTesterDlg.h"
#include "ui/tools/rules/gui/RuleIcons.h"

namespace corvane {

namespace {

const char* const kUrlMatchEntries[] = {"Exact match", "Contains", "Starts with", "Ends with", "Regular expression"};

std::string Utf8(const wxString& text) { return text.utf8_string(); }
wxString Wx(const std::string& text) { return gui::WindowText(text); }

wxStaticText* Label(wxWindow* parent, const wxString& text) { return new wxStaticText(parent, wxID_ANY, text); }

void SelectUrlMatch(wxComboBox* choice, int32_t mode) {
    choice->SetSelection(mode >= 0 && mode < static_cast<int32_t>(choice->GetCount()) ? mode : 0);
}

wxColour ColourOf(RgbColor rgb) { return wxColour(rgb.Red, rgb.Green, rgb.Blue); }
RgbColor RgbOf(const wxColour& colour) { return {colour.Red(), colour.Green(), colour.Blue()}; }

}  // namespace

// ------------------------------------------------------------------ base

void CRuleEditorPaneDlg::StyleActionButton(wxButton* button, COLORREF color) {
    if (!button) return;
    button->SetBitmap(RuleIconBitmap(RuleIcon::Save, color, button->FromDIP(16)));
    button->Refresh();
}

void CRuleEditorPaneDlg::FillApplicationPicker(wxComboBox* combo, RulePaneHost& host) {
    const wxString kept = combo->GetValue();
    combo->Clear();
    for (const std::string& name : ApplicationPickerEntries(host.SessionApplicationNames())) combo->Append(Wx(name));
    combo->ChangeValue(kept);
}

wxSizer* CRuleEditorPaneDlg::BeginForm(const wxString& nameLabel, const char* formName) {
    // Stable names for the form and the fields every editor has: a test
    // that drives the program from outside finds them on the screen so.
    SetName(formName);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(Label(this, nameLabel), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    name_ = new wxTextCtrl(this, wxID_ANY);
    name_->SetName("RuleName");
    row->Add(name_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    save_ = new wxButton(this, wxID_ANY, "Save");
    save_->SetName("RuleSave");
    save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Save(); });
    row->Add(save_, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxEXPAND | wxALL, 8);
    SetSizer(sizer);
    return sizer;
}

void CRuleEditorPaneDlg::SelectNewRuleName() {
    if (!name_) return;
    name_->SetFocus();
    name_->SelectAll();
}

wxSizer* CRuleEditorPaneDlg::UrlRow(wxComboBox*& match, wxTextCtrl*& url) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    urlMatchCombo_ = new CMyComboBox();
    urlMatchCombo_->Create(this, wxID_ANY, wxCB_READONLY);
    match = urlMatchCombo_;
    for (const char* entry : kUrlMatchEntries) match->Append(entry);
    match->SetSelection(0);
    row->Add(match, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    url = new wxTextCtrl(this, wxID_ANY);
    url->SetName("RuleUrl");
    row->Add(url, 1, wxALIGN_CENTER_VERTICAL);
    return row;
}

void CRuleEditorPaneDlg::ApplyTheme() {
    if (!Built()) return;
    UpdateThemeColors();
    StyleActionButton(save_, TextColor());
    if (urlMatchCombo_) urlMatchCombo_->SetTheme(GetAppTheme());
}

// ---------------------------------------------------------------- filter

bool CHttpFilterRuleDlg::Create(wxWindow* paneHost, int id) {
    if (!CreateInPane(paneHost, id)) return false;
    wxSizer* sizer = BeginForm("Name", "HttpFilterEditor");
    auto* hint = Label(this, "At least one of the following fields must be filled:");
    hint->SetFont(hint->GetFont().Bold());
    sizer->Add(hint, 0, wxLEFT | wxRIGHT, 8);
    auto* grid = new wxFlexGridSizer(2, wxSize(6, 6));
    grid->AddGrowableCol(1);
    grid->Add(Label(this, "URL"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(UrlRow(urlMatch_, url_), 1, wxEXPAND);
    app_ = new wxComboBox(this, wxID_ANY);
    app_->Bind(wxEVT_COMBOBOX_DROPDOWN, [this](wxCommandEvent&) { FillApplicationPicker(app_, host_); });
    grid->Add(Label(this, "Application"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(app_, 1, wxEXPAND);
    method_ = new wxComboBox(this, wxID_ANY);
    for (const std::string& method : FilterMethodEntries()) method_->Append(method);
    grid->Add(Label(this, "Method"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(method_, 1, wxEXPAND);
    ip_ = new wxTextCtrl(this, wxID_ANY);
    grid->Add(Label(this, "IP address"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(ip_, 1, wxEXPAND);
    sizer->Add(grid, 0, wxEXPAND | wxALL, 8);
    sizer->Add(Label(this, "Matching traffic is dropped for good:\nit can be neither recovered nor viewed later."), 0,
               wxALL, 8);
    ApplyTheme();
    return true;
}

HttpFilterFields CHttpFilterRuleDlg::Fields() const {
    return {Utf8(name_->GetValue()), urlMatch_->GetSelection(), Utf8(url_->GetValue()),
            Utf8(app_->GetValue()),  Utf8(method_->GetValue()),  Utf8(ip_->GetValue())};
}

void CHttpFilterRuleDlg::ShowFields(const HttpFilterFields& f) {
    name_->ChangeValue(Wx(f.Name));
    SelectUrlMatch(urlMatch_, f.UrlMatch);
    url_->ChangeValue(Wx(f.Url));
    app_->ChangeValue(Wx(f.App));
    method_->ChangeValue(Wx(f.Method));
    ip_->ChangeValue(Wx(f.IpAddr));
}

void CHttpFilterRuleDlg::BeginNewRule(const HttpFilterRule& templateRule, const RuleEditRequest& request) {
    ShowFields(presenter_.BeginNewRule(templateRule, request));
    SelectNewRuleName();
}

void CHttpFilterRuleDlg::BeginEditRule(const RuleEditRequest& request) {
    if (auto fields = presenter_.BeginEditRule(request)) ShowFields(*fields);
}

void CHttpFilterRuleDlg::Save() { presenter_.Save(Fields()); }

bool CCaptureOnlyRuleDlg::Create(wxWindow* paneHost, int id) {
    if (!CreateInPane(paneHost, id)) return false;
    wxSizer* sizer = BeginForm("Name", "CaptureOnlyEditor");
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(Label(this, "Application"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    app_ = new wxComboBox(this, wxID_ANY);
    app_->Bind(wxEVT_COMBOBOX_DROPDOWN, [this](wxCommandEvent&) { FillApplicationPicker(app_, host_); });
    row->Add(app_, 1, wxEXPAND | wxRIGHT, 6);
    browse_ = new wxButton(this, wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    browse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(); });
    row->Add(browse_, 0, wxEXPAND);
    sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
    sizer->Add(Label(this, "While any capture-only rule is enabled,\nonly the listed applications are captured."), 0,
               wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(Label(this, kCaptureOnlyRemovalNote), 0, wxALL, 8);
    ApplyTheme();
    return true;
}

void CCaptureOnlyRuleDlg::BeginNewRule(const RuleEditRequest& request, const std::string& name,
                                       const std::string& app) {
    presenter_.SetRequest({request.ProfileId, -1, request.CatalogRevision});
    name_->ChangeValue(Wx(name));
    app_->ChangeValue(Wx(app));
    SelectNewRuleName();
}

void CCaptureOnlyRuleDlg::BeginEditRule(const RuleEditRequest& request) {
    if (auto fields = presenter_.BeginEditRule(request)) {
        name_->ChangeValue(Wx(fields->Name));
        app_->ChangeValue(Wx(fields->App));
    }
}

void CCaptureOnlyRuleDlg::Save() {
    HttpFilterFields fields;
    fields.Name = Utf8(name_->GetValue());
    fields.App = Utf8(app_->GetValue());
    presenter_.Save(fields);
}

void CCaptureOnlyRuleDlg::Browse() {
    // Linux programs carry no extension: the picker offers every file.
    const auto chosen = prompts_.PickOpenFiles("Choose a program", {{"All files", "*"}}, false);
    if (!chosen || chosen->empty()) return;
    app_->ChangeValue(Wx(NormalizeApplicationName(chosen->front())));
}

// ---------------------------------------------------- raw message editor

bool CHttpSubmitterBase::CreateEditorTabs(wxWindow* owner, wxSizer* sizer) {
    tabs_ = new wxNotebook(owner, wxID_ANY);
    if (!tabs_) return false;
    headers_ = CreateRuleTextEditor(tabs_, wxID_ANY, false);
    body_ = CreateRuleTextEditor(tabs_, wxID_ANY, true);
    tabs_->AddPage(headers_, "Headers");
    tabs_->AddPage(body_, "Content");
    sizer->Add(tabs_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    return true;
}

void CHttpSubmitterBase::SetHeader(std::string_view name, std::string_view value) {
    std::string text = RuleEditorText(headers_);
    headertext::SetHeader(text, name, value);
    SetRuleEditorText(headers_, text);
}

void CHttpSubmitterBase::SetHeaderNumber(int64_t value, std::string_view name) {
    SetHeader(name, std::to_string(value));
}

void CHttpSubmitterBase::RemoveHeader(std::string_view name) {
    std::string text = RuleEditorText(headers_);
    headertext::RemoveHeader(text, name);
    SetRuleEditorText(headers_, text);
}

void CHttpSubmitterBase::UpdateContentLength() {
    std::string text = RuleEditorText(headers_);
    std::string file = fileBox_ ? Utf8(fileBox_->GetValue()) : std::string();
    headertext::UpdateContentLength(text, RuleEditorText(body_), fileBox_ ? &file : nullptr);
    SetRuleEditorText(headers_, text);
    if (fileBox_ && Utf8(fileBox_->GetValue()) != file) fileBox_->ChangeValue(Wx(file));
}

void CHttpSubmitterBase::UpdateBodyLanguage() {
    body_->SetLanguage(static_cast<int>(GetContentSyntax(RuleEditorText(headers_))));
}

// -------------------------------------------------------- auto responder

bool CAutoResponderRuleDlg::Create(wxWindow* paneHost, int id) {
    if (!CreateInPane(paneHost, id)) return false;
    wxSizer* sizer = BeginForm("Name", "AutoResponderEditor");
    auto* grid = new wxFlexGridSizer(2, wxSize(6, 6));
    grid->AddGrowableCol(1);
    grid->Add(Label(this, "URL"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(UrlRow(urlMatch_, url_), 1, wxEXPAND);
    status_ = new wxTextCtrl(this, wxID_ANY);
    status_->SetName("RuleStatus");
    grid->Add(Label(this, "Status"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(status_, 1, wxEXPAND);
    sizer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    CreateEditorTabs(this, sizer);
    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    fileRow->Add(Label(this, "Response file"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    file_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    fileRow->Add(file_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    auto* browse = new wxButton(this, wxID_ANY, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(); });
    fileRow->Add(browse, 0);
    sizer->Add(fileRow, 0, wxEXPAND | wxALL, 8);
    SetFileBox(file_);
    tabs_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
        event.Skip();
        if (event.GetSelection() == 0) {
            if (!RuleEditorText(body_).empty() || !file_->IsEmpty()) UpdateContentLength();
        } else {
            UpdateBodyLanguage();
        }
    });
    ApplyTheme();
    return true;
}

AutoResponderFields CAutoResponderRuleDlg::Fields() const {
    AutoResponderFields f;
    f.Name = Utf8(name_->GetValue());
    f.UrlMatch = urlMatch_->GetSelection();
    f.Url = Utf8(url_->GetValue());
    f.StatusText = Utf8(status_->GetValue());
    f.HeaderLines = RuleEditorText(headers_);
    f.Body = RuleEditorText(body_);
    f.ResponseFile = Utf8(file_->GetValue());
    f.Tab = tabs_->GetSelection();
    return f;
}

void CAutoResponderRuleDlg::ShowFields(const AutoResponderFields& f) {
    name_->ChangeValue(Wx(f.Name));
    SelectUrlMatch(urlMatch_, f.UrlMatch);
    url_->ChangeValue(Wx(f.Url));
    status_->ChangeValue(Wx(f.StatusText));
    SetRuleEditorText(headers_, f.HeaderLines);
    SetRuleEditorText(body_, f.Body);
    file_->ChangeValue(Wx(f.ResponseFile));
    tabs_->ChangeSelection(f.Tab == 1 ? 1 : 0);
}

void CAutoResponderRuleDlg::BeginNewRule(const AutoResponderRule& templateRule, const RuleEditRequest& request) {
    if (auto fields = presenter_.BeginNewRule(templateRule, request)) {
        ShowFields(*fields);
        SelectNewRuleName();
    }
}

void CAutoResponderRuleDlg::BeginEditRule(const RuleEditRequest& request) {
    if (auto fields = presenter_.BeginEditRule(request)) ShowFields(*fields);
}

void CAutoResponderRuleDlg::Save() {
    AutoResponderFields fields = Fields();
    presenter_.Save(fields);
    // The form shows what the save wrote: the length line and the file box.
    SetRuleEditorText(headers_, fields.HeaderLines);
    file_->ChangeValue(Wx(fields.ResponseFile));
}

void CAutoResponderRuleDlg::Browse() {
    const auto chosen = prompts_.PickOpenFiles("Choose a response file", {}, false);
    if (!chosen || chosen->empty()) return;
    AutoResponderFields fields = Fields();
    TakeResponseFile(fields, chosen->front());
    ShowFields(fields);
}

void CAutoResponderRuleDlg::ApplyTheme() {
    if (!file_) return;
    CRuleEditorPaneDlg::ApplyTheme();
    headers_->ApplyTheme();
    body_->ApplyTheme();
}

// ---------------------------------------------------------- highlighting

bool CHighlightingRuleDlg::Create(wxWindow* paneHost, int id) {
    if (!CreateInPane(paneHost, id)) return false;
    wxSizer* sizer = BeginForm("Name", "HighlightingEditor");
    auto* grid = new wxFlexGridSizer(2, wxSize(6, 6));
    grid->AddGrowableCol(1);
    column_ = new wxChoice(this, wxID_ANY);
    for (const HighlightColumnEntry& entry : HighlightColumnEntries())
        column_->Append(entry.Caption, reinterpret_cast<void*>(static_cast<intptr_t>(entry.Field)));
    column_->SetSelection(0);
    grid->Add(Label(this, "Column"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(column_, 1, wxEXPAND);
    expressionLabel_ = Label(this, "Expression");
    expression_ = new wxChoice(this, wxID_ANY);
    grid->Add(expressionLabel_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(expression_, 1, wxEXPAND);
    valueLabel_ = Label(this, "Value");
    auto* values = new wxBoxSizer(wxHORIZONTAL);
    value1_ = new wxTextCtrl(this, wxID_ANY);
    dash_ = Label(this, "-");
    value2_ = new wxTextCtrl(this, wxID_ANY);
    values->Add(value1_, 1, wxALIGN_CENTER_VERTICAL);
    values->Add(dash_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 6);
    values->Add(value2_, 1, wxALIGN_CENTER_VERTICAL);
    grid->Add(valueLabel_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(values, 1, wxEXPAND);
    auto* regexRow = new wxBoxSizer(wxHORIZONTAL);
    regex_ = new wxCheckBox(this, wxID_ANY, "");
    test_ = new wxButton(this, wxID_ANY, "Test...");
    regexRow->Add(regex_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    regexRow->Add(test_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(Label(this, "Regular expression"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(regexRow, 1, wxEXPAND);
    dark_ = new wxColourPickerCtrl(this, wxID_ANY);
    light_ = new wxColourPickerCtrl(this, wxID_ANY);
    grid->Add(Label(this, "Dark theme colour"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(dark_, 0);
    grid->Add(Label(this, "Light theme colour"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(light_, 0);
    bold_ = new wxCheckBox(this, wxID_ANY, "");
    wholeRow_ = new wxCheckBox(this, wxID_ANY, "");
    grid->Add(Label(this, "Bold"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(bold_, 0);
    grid->Add(Label(this, "Entire row"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(wholeRow_, 0);
    sizer->Add(grid, 0, wxEXPAND | wxALL, 8);
    expression_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        presenter_.Form().ChooseExpression(expression_->GetSelection());
        Relayout();
    });
    regex_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        presenter_.Form().ToggleRegex(regex_->GetValue());
        Relayout();
    });
    test_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenTester(); });
    ShowFields(FieldsOfHighlightingRule(HighlightingRule{}));
    presenter_.Form().Load(false, HighlightingRule{}.Expression);
    Relayout();
    ApplyTheme();
    return true;
}

void CHighlightingRuleDlg::Relayout() {
    const HighlightFormLayout layout = presenter_.Form().Layout();
    expression_->Clear();
    for (const char* entry : layout.Expressions) expression_->Append(entry);
    const int32_t index = presenter_.Form().Expression();
    expression_->SetSelection(index >= 0 && index < static_cast<int32_t>(layout.Expressions.size()) ? index : 0);
    expressionLabel_->SetLabel(layout.ExpressionLabel);
    valueLabel_->SetLabel(layout.ValueLabel);
    test_->Show(layout.ShowTestButton);
    dash_->Show(layout.ShowSecondValue);
    value2_->Show(layout.ShowSecondValue);
    Layout();
}

HighlightingFields CHighlightingRuleDlg::Fields() const {
    HighlightingFields f;
    f.Name = Utf8(name_->GetValue());
    if (column_->GetSelection() != wxNOT_FOUND) f.ColumnIndex = static_cast<size_t>(column_->GetSelection());
    f.Expression = expression_->GetSelection();
    f.Val1 = Utf8(value1_->GetValue());
    f.Val2 = Utf8(value2_->GetValue());
    f.UseRegex = regex_->GetValue();
    f.DarkColor = RgbOf(dark_->GetColour());
    f.WhiteColor = RgbOf(light_->GetColour());
    f.Bold = bold_->GetValue();
    f.EntireRow = wholeRow_->GetValue();
    return f;
}

void CHighlightingRuleDlg::ShowFields(const HighlightingFields& f) {
    name_->ChangeValue(Wx(f.Name));
    if (f.ColumnIndex) column_->SetSelection(static_cast<int>(*f.ColumnIndex));
    dark_->SetColour(ColourOf(f.DarkColor));
    light_->SetColour(ColourOf(f.WhiteColor));
    bold_->SetValue(f.Bold);
    wholeRow_->SetValue(f.EntireRow);
    regex_->SetValue(f.UseRegex);
    value1_->ChangeValue(Wx(f.Val1));
    value2_->ChangeValue(Wx(f.Val2));
    Relayout();
}

void CHighlightingRuleDlg::BeginNewRule(const HighlightingRule& templateRule, const RuleEditRequest& request) {
    ShowFields(presenter_.BeginNewRule(templateRule, request));
    SelectNewRuleName();
}

void CHighlightingRuleDlg::BeginEditRule(const RuleEditRequest& request) {
    if (auto fields = presenter_.BeginEditRule(request)) ShowFields(*fields);
}

void CHighlightingRuleDlg::Save() { presenter_.Save(Fields()); }

void CHighlightingRuleDlg::ApplyTheme() {
    if (!light_) return;
    CRuleEditorPaneDlg::ApplyTheme();
    // The pickers show the rule's colours, not the theme's: the dialog's
    // colours would paint over their swatches.
    for (wxColourPickerCtrl* picker : {dark_, light_}) {
        const wxColour colour = picker->GetColour();
        picker->SetBackgroundColour(wxNullColour);
        if (wxControl* button = picker->GetPickerCtrl()) button->SetBackgroundColour(wxNullColour);
        picker->SetColour(colour);
    }
}

void CHighlightingRuleDlg::OpenTester() {
    auto* tester = new CRegexTesterDlg(host_.SelectedTransactionTexts());
    tester->SourceIndex = presenter_.Form().TesterSource();
    tester->SearchPattern = Utf8(value1_->GetValue());
    if (!tester->Create(this)) return;
    if (tester->ShowModalDialog() == wxID_OK) value1_->ChangeValue(Wx(tester->SearchPattern));
    tester->DestroyDialog();
}

// -------------------------------------------------------------- modifier

CPropertyGridControl* CreateHeaderTable(wxWindow* parent, gui::Prompts& prompts) {
    return CPropertyGridControl::CreateControl(parent, wxID_ANY, "Header", true, prompts);
}

std::vector<HeaderTableRow> ReadHeaderTableRows(const CPropertyGridControl* table) {
    std::vector<HeaderTableRow> rows;
    for (const HeaderEditRow& row : table->ReadHeaderEdits()) rows.push_back({row.action, row.name, row.value});
    return rows;
}

void ShowHeaderTableRows(CPropertyGridControl* table, const std::vector<HeaderTableRow>& rows) {
    table->ClearRows();
    for (const HeaderTableRow& row : rows) table->AddRow(row.Name, row.Value, row.Action);
    table->Refresh();
}

bool CHttpModifierRuleDlg::Create(wxWindow* paneHost, int id) {
    if (!CreateInPane(paneHost, id)) return false;
    wxSizer* sizer = BeginForm("Name", "HttpModifierEditor");
    auto* urlRow = new wxBoxSizer(wxHORIZONTAL);
    urlRow->Add(Label(this, "URL"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    urlRow->Add(UrlRow(urlMatch_, url_), 1, wxEXPAND);
    sizer->Add(urlRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    tabs_ = new wxNotebook(this, wxID_ANY);
    request_ = CreateHeaderTable(tabs_, prompts_);
    response_ = CreateHeaderTable(tabs_, prompts_);
    tabs_->AddPage(request_, "Request headers");
    tabs_->AddPage(response_, "Response headers");
    sizer->Add(tabs_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    ApplyTheme();
    return true;
}

HttpModifierFields CHttpModifierRuleDlg::Fields() const {
    HttpModifierFields f;
    f.Name = Utf8(name_->GetValue());
    f.UrlMatch = urlMatch_->GetSelection();
    f.Url = Utf8(url_->GetValue());
    f.RequestRows = ReadHeaderTableRows(request_);
    f.ResponseRows = ReadHeaderTableRows(response_);
    f.Tab = tabs_->GetSelection();
    return f;
}

void CHttpModifierRuleDlg::ShowFields(const HttpModifierFields& f) {
    name_->ChangeValue(Wx(f.Name));
    SelectUrlMatch(urlMatch_, f.UrlMatch);
    url_->ChangeValue(Wx(f.Url));
    ShowHeaderTableRows(request_, f.RequestRows);
    ShowHeaderTableRows(response_, f.ResponseRows);
    tabs_->ChangeSelection(f.Tab == 1 ? 1 : 0);
}

void CHttpModifierRuleDlg::BeginNewRule(const HttpModifierRule& templateRule, const RuleEditRequest& request) {
    if (auto fields = presenter_.BeginNewRule(templateRule, request)) {
        ShowFields(*fields);
        SelectNewRuleName();
    }
}

void CHttpModifierRuleDlg::BeginEditRule(const RuleEditRequest& request) {
    if (auto fields = presenter_.BeginEditRule(request)) ShowFields(*fields);
}

void CHttpModifierRuleDlg::Save() { presenter_.Save(Fields()); }

void CHttpModifierRuleDlg::ApplyTheme() {
    if (!response_) return;
    CRuleEditorPaneDlg::ApplyTheme();
    request_->ApplyTheme();
    response_->ApplyTheme();
}

// ---------------------------------------------------------- tcp redirect

bool CTcpRedirectorRuleDlg::Create(wxWindow* paneHost, int id) {
    if (!CreateInPane(paneHost, id)) return false;
    wxSizer* sizer = BeginForm("Name", "TcpRedirectorEditor");
    auto* grid = new wxFlexGridSizer(2, wxSize(6, 6));
    grid->AddGrowableCol(1);
    from_ = new wxTextCtrl(this, wxID_ANY);
    to_ = new wxTextCtrl(this, wxID_ANY);
    grid->Add(Label(this, "Redirect from (IP:port)"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(from_, 1, wxEXPAND);
    grid->Add(Label(this, "Redirect to (IP:port)"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(to_, 1, wxEXPAND);
    sizer->Add(grid, 0, wxEXPAND | wxALL, 8);
    ApplyTheme();
    return true;
}

void CTcpRedirectorRuleDlg::BeginNewRule(const TcpRedirectorRule& templateRule, const RuleEditRequest& request) {
    if (auto f = presenter_.BeginNewRule(templateRule, request)) {
        name_->ChangeValue(Wx(f->Name));
        from_->ChangeValue(Wx(f->FromAddr));
        to_->ChangeValue(Wx(f->ToAddr));
        SelectNewRuleName();
    }
}

void CTcpRedirectorRuleDlg::BeginEditRule(const RuleEditRequest& request) {
    if (auto f = presenter_.BeginEditRule(request)) {
        name_->ChangeValue(Wx(f->Name));
        from_->ChangeValue(Wx(f->FromAddr));
        to_->ChangeValue(Wx(f->ToAddr));
    }
}

void CTcpRedirectorRuleDlg::Save() {
    presenter_.Save({Utf8(name_->GetValue()), Utf8(from_->GetValue()), Utf8(to_->GetValue())});
}

}  // namespace corvane
