#pragma once
// The six rule editors as docked panes: forms over the editor presenters.
// The frame creates each once in its docking pane with Create, starts it with
// BeginNewRule or BeginEditRule, and hides the pane on RuleEditDone.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/gui/Prompts.h"
#include "ui/grids/gui/PropertyGridControl.h"
#include "ui/tools/rules/RuleEditorPresenters.h"
#include "ui/tools/rules/gui/PaneBaseDlg.h"
#include "ui/tools/rules/gui/TextEditors.h"

namespace corvane {

class CMyComboBox;
class RulesStore;

class CRuleEditorPaneDlg : public CPaneBaseDlg {
public:
    CRuleEditorPaneDlg(RulesStore& store, RulePaneHost& host, gui::Prompts& prompts)
        : store_(store), host_(host), prompts_(prompts) {}

    wxButton* SaveButton() const { return save_; }
    wxTextCtrl* NameBox() const { return name_; }
    std::string GetSettingsSection() const { return {}; }
    void ApplyTheme() override;

    // The save button's look: the action style with the theme's check mark.
    static void StyleActionButton(wxButton* button, COLORREF color);
    // The session's application names (or the browsers), keeping the typed text.
    static void FillApplicationPicker(wxComboBox* combo, RulePaneHost& host);

protected:
    // The name row with the save button; the form's sizer. `formName` names
    // the form's window (its kind's "...Editor").
    wxSizer* BeginForm(const wxString& nameLabel, const char* formName);
    // The URL match choice and the URL box, side by side.
    wxSizer* UrlRow(wxComboBox*& match, wxTextCtrl*& url);
    virtual void Save() = 0;
    virtual bool Built() const { return name_ != nullptr; }
    // A new rule's name box with the focus and its whole text selected: the
    // default name stays the rule's name unless the user types another, and
    // typing replaces it rather than landing in front of it.
    void SelectNewRuleName();

    RulesStore& store_;
    RulePaneHost& host_;
    gui::Prompts& prompts_;
    wxTextCtrl* name_ = nullptr;
    wxButton* save_ = nullptr;
    // The URL match combo UrlRow made, re-themed with the form.
    CMyComboBox* urlMatchCombo_ = nullptr;
};

class CHttpFilterRuleDlg : public CRuleEditorPaneDlg {
public:
    CHttpFilterRuleDlg(RulesStore& store, RulePaneHost& host, gui::Prompts& prompts)
        : CRuleEditorPaneDlg(store, host, prompts), presenter_(false, store, host) {}
    bool Create(wxWindow* paneHost, int id);
    void BeginNewRule(const HttpFilterRule& templateRule, const RuleEditRequest& request);
    void BeginEditRule(const RuleEditRequest& request);
    void Save() override;
    HttpFilterFields Fields() const;
    void ShowFields(const HttpFilterFields& fields);
    HttpFilterEditorPresenter& Presenter() { return presenter_; }

    wxComboBox* UrlMatch() const { return urlMatch_; }
    wxTextCtrl* UrlBox() const { return url_; }
    wxComboBox* AppBox() const { return app_; }
    wxComboBox* MethodBox() const { return method_; }
    wxTextCtrl* IpBox() const { return ip_; }

private:
    HttpFilterEditorPresenter presenter_;
    wxComboBox* urlMatch_ = nullptr;
    wxTextCtrl* url_ = nullptr;
    wxComboBox* app_ = nullptr;
    wxComboBox* method_ = nullptr;
    wxTextCtrl* ip_ = nullptr;
};

class CCaptureOnlyRuleDlg : public CRuleEditorPaneDlg {
public:
    // What enabling does to the rows already captured, shown under the form.
    static constexpr const char* kCaptureOnlyRemovalNote =
        "Enabling a rule removes the captured rows of other applications\nfor good (you are asked first, with their count).";

    CCaptureOnlyRuleDlg(RulesStore& store, RulePaneHost& host, gui::Prompts& prompts)
        : CRuleEditorPaneDlg(store, host, prompts), presenter_(true, store, host) {}
    bool Create(wxWindow* paneHost, int id);
    // The frame's start of a new rule: the request, then the two texts.
    void BeginNewRule(const RuleEditRequest& request, const std::string& name, const std::string& app);
    void BeginEditRule(const RuleEditRequest& request);
    void Save() override;
    void Browse();
    HttpFilterEditorPresenter& Presenter() { return presenter_; }
    wxComboBox* AppBox() const { return app_; }
    wxButton* BrowseButton() const { return browse_; }

private:
    HttpFilterEditorPresenter presenter_;
    wxComboBox* app_ = nullptr;
    wxButton* browse_ = nullptr;
};

// The raw message editor the auto responder and the composer share: header
// lines and body in two tabs, and an optional file box that supplies the
// body instead.
class CHttpSubmitterBase {
public:
    bool CreateEditorTabs(wxWindow* owner, wxSizer* sizer);
    void SetFileBox(wxTextCtrl* fileBox) { fileBox_ = fileBox; }

    void SetHeader(std::string_view name, std::string_view value);
    void SetHeaderNumber(int64_t value, std::string_view name);
    void RemoveHeader(std::string_view name);
    void UpdateContentLength();
    void UpdateBodyLanguage();

    wxNotebook* Tabs() const { return tabs_; }
    CSyntaxEditControl* HeaderEditor() const { return headers_; }
    CSyntaxEditControl* BodyEditor() const { return body_; }

protected:
    wxNotebook* tabs_ = nullptr;
    CSyntaxEditControl* headers_ = nullptr;
    CSyntaxEditControl* body_ = nullptr;
    wxTextCtrl* fileBox_ = nullptr;
};

class CAutoResponderRuleDlg : public CRuleEditorPaneDlg, public CHttpSubmitterBase {
public:
    CAutoResponderRuleDlg(RulesStore& store, RulePaneHost& host, gui::Prompts& prompts)
        : CRuleEditorPaneDlg(store, host, prompts), presenter_(store, host) {}
    bool Create(wxWindow* paneHost, int id);
    void BeginNewRule(const AutoResponderRule& templateRule, const RuleEditRequest& request);
    void BeginEditRule(const RuleEditRequest& request);
    void Save() override;
    void Browse();
    void ApplyTheme() override;
    AutoResponderFields Fields() const;
    void ShowFields(const AutoResponderFields& fields);
    AutoResponderEditorPresenter& Presenter() { return presenter_; }

    wxTextCtrl* UrlBox() const { return url_; }
    wxTextCtrl* StatusBox() const { return status_; }
    wxTextCtrl* FileBox() const { return file_; }

private:
    AutoResponderEditorPresenter presenter_;
    wxComboBox* urlMatch_ = nullptr;
    wxTextCtrl* url_ = nullptr;
    wxTextCtrl* status_ = nullptr;
    wxTextCtrl* file_ = nullptr;
};

class CHighlightingRuleDlg : public CRuleEditorPaneDlg {
public:
    CHighlightingRuleDlg(RulesStore& store, RulePaneHost& host, gui::Prompts& prompts)
        : CRuleEditorPaneDlg(store, host, prompts), presenter_(store, host) {}
    bool Create(wxWindow* paneHost, int id);
    void BeginNewRule(const HighlightingRule& templateRule, const RuleEditRequest& request);
    void BeginEditRule(const RuleEditRequest& request);
    void Save() override;
    // The Test button: the tester, modal; its pattern comes back on OK.
    void OpenTester();
    HighlightingFields Fields() const;
    void ShowFields(const HighlightingFields& fields);
    // Rebuilds the comparison list and the value fields for the form's state.
    void Relayout();
    void ApplyTheme() override;
    HighlightingEditorPresenter& Presenter() { return presenter_; }

    wxChoice* ColumnChoice() const { return column_; }
    wxChoice* ExpressionChoice() const { return expression_; }
    wxTextCtrl* Value1() const { return value1_; }
    wxTextCtrl* Value2() const { return value2_; }
    wxCheckBox* RegexBox() const { return regex_; }
    wxButton* TestButton() const { return test_; }
    wxColourPickerCtrl* DarkPicker() const { return dark_; }
    wxColourPickerCtrl* LightPicker() const { return light_; }

private:
    HighlightingEditorPresenter presenter_;
    wxChoice* column_ = nullptr;
    wxChoice* expression_ = nullptr;
    wxStaticText* expressionLabel_ = nullptr;
    wxStaticText* valueLabel_ = nullptr;
    wxTextCtrl* value1_ = nullptr;
    wxStaticText* dash_ = nullptr;
    wxTextCtrl* value2_ = nullptr;
    wxCheckBox* regex_ = nullptr;
    wxButton* test_ = nullptr;
    wxColourPickerCtrl* dark_ = nullptr;
    wxColourPickerCtrl* light_ = nullptr;
    wxCheckBox* bold_ = nullptr;
    wxCheckBox* wholeRow_ = nullptr;
};

class CHttpModifierRuleDlg : public CRuleEditorPaneDlg {
public:
    CHttpModifierRuleDlg(RulesStore& store, RulePaneHost& host, gui::Prompts& prompts)
        : CRuleEditorPaneDlg(store, host, prompts), presenter_(store, host) {}
    bool Create(wxWindow* paneHost, int id);
    void BeginNewRule(const HttpModifierRule& templateRule, const RuleEditRequest& request);
    void BeginEditRule(const RuleEditRequest& request);
    void Save() override;
    HttpModifierFields Fields() const;
    void ShowFields(const HttpModifierFields& fields);
    void ApplyTheme() override;
    HttpModifierEditorPresenter& Presenter() { return presenter_; }

    wxTextCtrl* UrlBox() const { return url_; }
    wxNotebook* Tabs() const { return tabs_; }
    CPropertyGridControl* Table(int tab) const { return tab == 0 ? request_ : response_; }

private:
    HttpModifierEditorPresenter presenter_;
    wxComboBox* urlMatch_ = nullptr;
    wxTextCtrl* url_ = nullptr;
    wxNotebook* tabs_ = nullptr;
    CPropertyGridControl* request_ = nullptr;
    CPropertyGridControl* response_ = nullptr;
};

class CTcpRedirectorRuleDlg : public CRuleEditorPaneDlg {
public:
    CTcpRedirectorRuleDlg(RulesStore& store, RulePaneHost& host, gui::Prompts& prompts)
        : CRuleEditorPaneDlg(store, host, prompts), presenter_(store, host) {}
    bool Create(wxWindow* paneHost, int id);
    void BeginNewRule(const TcpRedirectorRule& templateRule, const RuleEditRequest& request);
    void BeginEditRule(const RuleEditRequest& request);
    void Save() override;
    TcpRedirectorEditorPresenter& Presenter() { return presenter_; }
    wxTextCtrl* FromBox() const { return from_; }
    wxTextCtrl* ToBox() const { return to_; }

private:
    TcpRedirectorEditorPresenter presenter_;
    wxTextCtrl* from_ = nullptr;
    wxTextCtrl* to_ = nullptr;
};

// A header table: Action (a choice), header name and value, editable.
CPropertyGridControl* CreateHeaderTable(wxWindow* parent, gui::Prompts& prompts);
std::vector<HeaderTableRow> ReadHeaderTableRows(const CPropertyGridControl* table);
void ShowHeaderTableRows(CPropertyGridControl* table, const std::vector<HeaderTableRow>& rows);

}  // namespace corvane
