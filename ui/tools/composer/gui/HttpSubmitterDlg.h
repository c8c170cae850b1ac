#pragma once
// The composer pane: the user writes one request (method, URL, header lines,
// body), sends it, and keeps named requests. The answer is not shown here:
// the request goes through the capture service, and after the send the frame
// is asked to select the captured transaction. The send runs on a thread of
// its own that never touches a window; destroying the pane cancels it.

#include <functional>
#include <memory>
#include <string>

#include <wx/weakref.h>

#include "platform/http/HttpTransfer.h"
#include "ui/tools/composer/ComposerRequest.h"
#include "ui/tools/composer/ComposerSendRunner.h"
#include "ui/tools/composer/ComposerSender.h"
#include "ui/tools/composer/SavedRequestEdits.h"
#include "ui/toolkit/gui/ThemedDialog.h"
#include "ui/views/core/PaneBase.h"

class wxAuiNotebook;
class wxAuiNotebookEvent;
class wxMenu;

namespace corvane {

namespace gui {
class FlatButton;
class Prompts;
}  // namespace gui
class CMyComboBox;
class CSyntaxEditControl;
class CThemedStatic;
class CHttpSubmitterSaveDlg;
class CHttpSubmitterLoadDlg;
class IProfileStore;
class RulesStore;
class UiDispatcher;

// Control ids of the pane.
inline constexpr int kComposerMethodId = 2001;
inline constexpr int kComposerProtocolId = 2002;
inline constexpr int kComposerUrlId = 2003;
inline constexpr int kComposerHeaderEditorId = 2006;
inline constexpr int kComposerBodyEditorId = 2007;
inline constexpr int kComposerSendId = 1030;
inline constexpr int kComposerUserAgentId = 1179;
inline constexpr int kComposerContentTypeId = 1181;
inline constexpr int kComposerTemplatesId = 1182;
inline constexpr int kComposerStatusId = 1183;
inline constexpr int kComposerClearId = 1184;
inline constexpr int kComposerSaveId = 1185;
inline constexpr int kComposerLoadId = 1186;
inline constexpr int kComposerOptionsId = 1189;
inline constexpr int kComposerTabsId = 1190;

// What the pane needs from its owner.
struct ComposerPaneContext {
    RulesStore& Store;
    CatalogSend Send;  // the catalog to the service after an edit
    IProfileStore& Profile;
    UiDispatcher& Dispatcher;
    gui::Prompts& Prompts;
    std::function<bool()> CapturePaused;
    // After a successful send: select the transaction this program just made.
    std::function<void()> SubmitterSent;
    // How requests reach the capture service; empty: this process's route.
    std::function<CaptureRoute()> Route;
    http::TransferTimeouts Timeouts;
};

class CHttpSubmitterDlg final : public CThemedDialog {
public:
    explicit CHttpSubmitterDlg(ComposerPaneContext context);
    ~CHttpSubmitterDlg() override;

    // The pane as the child of a pane host (or any window).
    bool Create(wxWindow* parent, int id);
    void ApplyTheme() override;

    // The request on screen.
    ComposerForm GetForm() const;
    void SetForm(const ComposerForm& form);
    void ClearRequest();
    void LoadRequest(const SavedRequest& request);
    SavedRequest GetCurrentRequest(const std::string& name) const;
    void UpdateHostHeader();
    EditorLanguage GetBodyLanguage() const;
    // Edit-and-submit: the captured request on screen; nothing without one.
    void ShowTransaction(const HttpTransaction* transaction);

    // The buttons, as their clicks run them.
    void OnSend();
    void OnSendDone(bool ok);
    void OnOptions();
    void OnTemplates();
    void OnUserAgent();
    void OnContentType();
    void OnTabChanged(int page);
    // A menu's chosen item (1-based), as the menus run them.
    void ChooseTemplate(int item);
    void ChooseUserAgent(int item);
    void ChooseContentType(int item);
    static wxMenu* BuildTemplatesMenu();
    static wxMenu* BuildUserAgentMenu();
    static wxMenu* BuildContentTypeMenu();

    // The saved requests.
    void OnSave();
    void OnSaveConfirmed(const std::string& name);
    void OnLoad();
    void OnLoadItem(const SavedRequestRow& row);
    bool OnDeleteItem(const SavedRequestRow& row);

    // 0 automatic, 1 HTTP/1.1, 2 HTTP/2.
    int ProtocolMode() const;
    void SetProtocolMode(int mode);
    std::string StatusText() const;
    void SetStatusText(const std::string& text);
    bool IsSending() const;

    CSyntaxEditControl* UrlEditor() const { return url_; }
    CSyntaxEditControl* HeaderEditor() const { return header_; }
    CSyntaxEditControl* BodyEditor() const { return body_; }
    CMyComboBox* MethodBox() const { return method_; }
    wxAuiNotebook* Tabs() const { return tabs_; }
    CThemedStatic* StatusLine() const { return status_; }
    gui::FlatButton* Button(int id) const;
    CHttpSubmitterSaveDlg* SavePopup() const { return savePopup_.get(); }
    CHttpSubmitterLoadDlg* LoadPopup() const { return loadPopup_.get(); }

private:
    void BuildControls();
    void UpdateButtons();
    void CloseSavePopup();
    void CloseLoadPopup();
    // A menu's chosen item (1-based) as the header `name`; 0 changes nothing.
    void ApplyPreset(const std::vector<HeaderPreset>& presets, int item, std::string_view name);
    // Shows `menu` under `button` and gives the chosen item, 0 for none.
    int RunMenu(wxMenu* menu, int buttonId);

    ComposerPaneContext context_;
    std::unique_ptr<ComposerSendRunner> runner_;
    CSyntaxEditControl* url_ = nullptr;
    CMyComboBox* method_ = nullptr;
    CMyComboBox* protocol_ = nullptr;
    wxAuiNotebook* tabs_ = nullptr;
    CSyntaxEditControl* header_ = nullptr;
    CSyntaxEditControl* body_ = nullptr;
    CThemedStatic* status_ = nullptr;
    gui::FlatButton* send_ = nullptr;
    gui::FlatButton* clear_ = nullptr;
    // Send or Clear, when it held the keyboard as the send began.
    wxWindow* refocusAfterSend_ = nullptr;
    gui::FlatButton* templates_ = nullptr;
    gui::FlatButton* userAgent_ = nullptr;
    gui::FlatButton* contentType_ = nullptr;
    gui::FlatButton* save_ = nullptr;
    gui::FlatButton* load_ = nullptr;
    gui::FlatButton* options_ = nullptr;
    wxWeakRef<CHttpSubmitterSaveDlg> savePopup_;
    wxWeakRef<CHttpSubmitterLoadDlg> loadPopup_;
};

// The composer as the frame's tool pane 1023: the frame calls CreatePane the
// first time the docking pane shows, and hands it the selected transaction
// for edit-and-submit through ShowTransaction.
class CPaneHttpSubmitter final : public CPaneBase {
public:
    explicit CPaneHttpSubmitter(ComposerPaneContext context) : context_(std::move(context)) {}
    ~CPaneHttpSubmitter() override;
    bool CreatePane(wxWindow* parent, const std::string& title, int id) override;
    void DestroyPane() override;
    void ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing) override;
    void ShowTransaction(RowEntry* row, int32_t outgoing) override;
    CHttpSubmitterDlg* Dialog() const { return dialog_.get(); }

private:
    ComposerPaneContext context_;
    wxWeakRef<CHttpSubmitterDlg> dialog_;
};

std::unique_ptr<CPaneHttpSubmitter> CreateComposerPane(ComposerPaneContext context);

}  // namespace corvane
