#pragma once
// The request view (side 1) and the response view (side 2): a tab row whose
// tabs are the views of one side of the selected transaction. Which tabs
// show, which view is filled and when a view is already up to date are the
// presenter's decisions; this class carries them out on the windows. Views
// are taken out of the tab row and put back, never recreated.

#include <wx/timer.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/views/core/HttpViewPresenter.h"
#include "ui/views/core/PaneBase.h"

class wxAuiNotebook;
class wxAuiNotebookEvent;
class wxPanel;

namespace corvane {
namespace gui {
class Prompts;
}
class CImageViewer;
class CSyntaxEditControl;
class CPropertyTableView;
class CWebControlDlg;
class CXmlJsonViewer;

// What the frame asks of the views when they save content: the request
// view sends the first, the response view the second.
inline constexpr int kSaveRequestContentCommand = 33428;
inline constexpr int kSaveResponseContentCommand = 33427;
// The tab row's control id.
inline constexpr int kHttpViewTabControlId = 1000;

struct HttpViewPaneOptions {
    // Where the save commands go; null: the application's top window.
    wxWindow* commandTarget = nullptr;
};

class CPaneHttpView final : public CPaneBase, public CPaneGridHelper {
public:
    CPaneHttpView(int side, gui::Prompts& prompts, HttpViewPaneOptions options = {});
    ~CPaneHttpView() override;

    bool CreatePane(wxWindow* parent, const std::string& title, int id) override;
    void DestroyPane() override;
    void ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing) override;
    void ShowTransaction(RowEntry* row, int32_t outgoing) override;
    // The shown record is about to be freed: the view shows no transaction.
    void ReleaseRecords(const RecordRelease& release) override;

    // After creation and after every theme change.
    void ApplyTheme();
    // Tabs at the bottom for layout 0, at the top for layout 1.
    void ApplyTabLayout();
    // An editor's hex-view setting flipped: the next showing of the
    // transaction uses the stored settings of both editors.
    void RereadHexViewSettings();
    // Stops the picture animation and empties the picture (the pane closes).
    void ClearImageView();

    // The pane's window, for the frame's docking; null before CreatePane.
    wxWindow* Window() const;
    ViewSide Side() const { return presenter_.Side(); }

    // What the pane shows, as a user sees it.
    std::vector<int> TabIds() const;
    int SelectedTab() const;
    // Picks a tab the way a click on it does (the refill follows the timer).
    bool SelectTab(int tab);
    bool IsRefillPending() const { return refill_.IsRunning(); }
    // The id of the transaction shown (kNoTransactionId: none).
    uint32_t ShownId() const { return showsRow_ ? shownRow_.id : kNoTransactionId; }
    void FireRefillTimer();
    wxAuiNotebook* Tabs() const { return tabs_; }
    // A tab's view, made now if it has not been shown yet; null when
    // this side has no such tab or before CreatePane.
    CPropertyTableView* Table(int tab) const;
    CXmlJsonViewer* TreeViewer(int tab) const;
    CSyntaxEditControl* Editor(int tab) const;
    CImageViewer* ImageView() const;
    CWebControlDlg* Preview() const;
    // Whether the tab's view has been made.
    bool HasView(int tab) const { return views_.count(tab) != 0; }

private:
    void ApplyTabEdits(const HttpViewPlan& plan);
    void RunStep(const ViewStep& step, const TransactionRecord* record, bool stillStreaming);
    void OnTabChanged(wxAuiNotebookEvent& event);
    void OnRefillTimer();
    void OnSaveContent();
    void ForgetWindows();
    bool HasTab(int tab) const;
    wxPanel* Page(int tab) const;
    wxWindow* View(int tab) const;
    void ApplyViewTheme(int tab, wxWindow* view) const;

    gui::Prompts& prompts_;
    HttpViewPaneOptions options_;
    HttpViewPresenter presenter_;
    // The row shown, copied: the grid's own entry goes whenever the grid
    // rebuilds its rows, and a tab change refills from this one later. Its
    // record is dropped by ReleaseRecords before the frame frees it.
    RowEntry shownRow_{};
    bool showsRow_ = false;
    bool contentHexView_ = true;
    bool rawHexView_ = true;
    bool rebuilding_ = false;
    wxTimer refill_;

    wxPanel* window_ = nullptr;
    wxAuiNotebook* tabs_ = nullptr;
    // A tab's page is made when the tab first joins the row, its view on
    // first show or first use (View); the accessors that make them stay const.
    mutable std::map<int, wxPanel*> pages_;
    mutable std::map<int, wxWindow*> views_;
    std::vector<int> shownTabs_;  // the tab row's pages, by tab id
    mutable CImageViewer* image_ = nullptr;
    mutable CWebControlDlg* preview_ = nullptr;
};

// The frame's way to make the request (side 1) or response (side 2) view.
std::unique_ptr<CPaneBase> CreateHttpViewPane(int side, gui::Prompts& prompts, HttpViewPaneOptions options = {});

}  // namespace corvane
