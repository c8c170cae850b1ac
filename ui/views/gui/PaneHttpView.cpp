#include "ui/views/gui/PaneHttpView.h"

#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>

#include "platform/gui/NotebookPage.h"
#include "platform/gui/WindowKit.h"
#include "platform/text/WindowText.h"
#include "ui/model/HttpText.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/SyntaxEditControl.h"
#include "ui/toolkit/gui/ThemedTabArt.h"
#include "ui/views/core/HtmlPreview.h"
#include "ui/views/gui/ImageViewer.h"
#include "ui/views/gui/PropertyTableView.h"
#include "ui/views/gui/WebControlDlg.h"
#include "ui/views/gui/XmlJsonViewer.h"

namespace corvane {
namespace {

constexpr long kTabStyleBase = wxAUI_NB_SCROLL_BUTTONS | wxAUI_NB_WINDOWLIST_BUTTON;

bool IsTableTab(int tab) {
    return tab == kTabHeaders || tab == kTabTrailers || tab == kTabCookies || tab == kTabFormData ||
           tab == kTabUrlParameters;
}

}  // namespace

CPaneHttpView::CPaneHttpView(int side, gui::Prompts& prompts, HttpViewPaneOptions options)
    : prompts_(prompts), options_(options), presenter_(side == 1 ? ViewSide::Request : ViewSide::Response) {
    m_nSide = side == 1 ? 1 : 2;
    refill_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnRefillTimer(); });
}

CPaneHttpView::~CPaneHttpView() { DestroyPane(); }

wxWindow* CPaneHttpView::Window() const { return window_; }

bool CPaneHttpView::CreatePane(wxWindow* parent, const std::string& title, int id) {
    if (window_) return true;
    window_ = new wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN,
                          wxString::FromUTF8(title));
    // The frame may destroy the window with itself before DestroyPane.
    window_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        e.Skip();
        if (e.GetEventObject() == window_) ForgetWindows();
    });
    tabs_ = new wxAuiNotebook(window_, kHttpViewTabControlId, wxDefaultPosition, wxDefaultSize,
                              kTabStyleBase | wxAUI_NB_BOTTOM);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(tabs_, 1, wxEXPAND);
    window_->SetSizer(sizer);

    // A tab joins the row as a light page; its view is made inside it when
    // the tab is first shown (or the view is asked for): a pane that never
    // shows a body never pays for its editors, trees and preview. The
    // hex-view settings are read once here, as the editors would read them.
    contentHexView_ = CSyntaxEditControl::HexViewSetting(nullptr, kTabContent);
    rawHexView_ = CSyntaxEditControl::HexViewSetting(nullptr, kTabRaw);

    tabs_->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &CPaneHttpView::OnTabChanged, this);
    window_->Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnSaveContent(); }, kSaveContentCommand);

    // A new window starts with an empty tab row, so the tab plan starts over
    // too (a window destroyed with its parent left the old plan behind).
    presenter_ = HttpViewPresenter(presenter_.Side());
    showsRow_ = false;
    shownRow_ = {};
    shownTabs_.clear();
    HttpViewPlan plan = presenter_.ShowTransaction(nullptr, m_bOutgoing, contentHexView_);
    ApplyTabEdits(plan);
    ApplyTabLayout();
    ApplyTheme();
    return true;
}

bool CPaneHttpView::HasTab(int tab) const {
    const bool request = presenter_.Side() == ViewSide::Request;
    switch (tab) {
        case kTabHeaders:
        case kTabContent:
        case kTabRaw:
        case kTabHtml:
        case kTabCookies:
        case kTabXml:
        case kTabJson:
        case kTabImage: return true;
        case kTabFormData:
        case kTabUrlParameters: return request;
        case kTabTrailers: return !request;
        default: return false;
    }
}

wxPanel* CPaneHttpView::Page(int tab) const {
    if (!tabs_ || !HasTab(tab)) return nullptr;
    if (auto it = pages_.find(tab); it != pages_.end()) return it->second;
    // The page carries the tab's id, so the row reads the same before and
    // after its view is made.
    auto* page = new gui::NotebookPage(tabs_, tab, wxTAB_TRAVERSAL | wxCLIP_CHILDREN);
    page->SetSizer(new wxBoxSizer(wxVERTICAL));
    page->SetBackgroundColour(gui::ToColour(GetAppBackColor()));
    // A page (and the view in it) waits hidden until its tab is put into the
    // row.
    page->Hide();
    pages_[tab] = page;
    return page;
}

wxWindow* CPaneHttpView::View(int tab) const {
    if (auto it = views_.find(tab); it != views_.end()) return it->second;
    wxPanel* page = Page(tab);
    if (!page) return nullptr;
    wxWindow* view = nullptr;
    switch (tab) {
        case kTabHeaders: view = new CPropertyTableView(page, kTabHeaders, "Headers", "Filter headers", prompts_); break;
        case kTabContent:
        case kTabRaw: view = CSyntaxEditControl::CreateControl(page, tab, true); break;
        case kTabHtml: view = preview_ = new CWebControlDlg(page, kTabHtml); break;
        case kTabCookies: view = new CPropertyTableView(page, kTabCookies, "Cookie", "Filter cookies", prompts_); break;
        case kTabXml:
        case kTabJson: view = new CXmlJsonViewer(page, tab, prompts_); break;
        case kTabImage: view = image_ = new CImageViewer(page, kTabImage, prompts_); break;
        case kTabFormData:
        case kTabUrlParameters:
            view = new CPropertyTableView(page, tab, "Parameters", "Filter parameters", prompts_);
            break;
        case kTabTrailers: view = new CPropertyTableView(page, kTabTrailers, "Name", "Filter fields", prompts_); break;
        default: break;
    }
    if (!view) return nullptr;
    page->GetSizer()->Add(view, 1, wxEXPAND);
    views_[tab] = view;
    ApplyViewTheme(tab, view);
    page->Layout();
    return view;
}

void CPaneHttpView::ApplyViewTheme(int tab, wxWindow* view) const {
    if (IsTableTab(tab)) static_cast<CPropertyTableView*>(view)->ApplyTheme();
    else if (tab == kTabXml || tab == kTabJson) static_cast<CXmlJsonViewer*>(view)->ApplyTheme();
    else if (tab == kTabContent || tab == kTabRaw) static_cast<CSyntaxEditControl*>(view)->ApplyTheme();
    else if (tab == kTabHtml) static_cast<CWebControlDlg*>(view)->ApplyTheme();
    else if (tab == kTabImage) static_cast<CImageViewer*>(view)->ApplyTheme();
}

void CPaneHttpView::ForgetWindows() {
    refill_.Stop();
    window_ = nullptr;
    tabs_ = nullptr;
    views_.clear();
    pages_.clear();
    shownTabs_.clear();
    image_ = nullptr;
    preview_ = nullptr;
}

void CPaneHttpView::DestroyPane() {
    refill_.Stop();
    showsRow_ = false;
    shownRow_ = {};
    presenter_.Forget();
    if (!window_) return;
    // The views not in the tab row are children of it all the same, so they
    // go with the window.
    if (image_) image_->ClearImage();
    wxWindow* window = window_;
    ForgetWindows();
    window->Destroy();
}

void CPaneHttpView::ApplyTabEdits(const HttpViewPlan& plan) {
    if (!tabs_) return;
    rebuilding_ = true;
    tabs_->Freeze();
    for (const TabEdit& edit : plan.TabEdits) {
        if (edit.Op == TabEdit::Remove) {
            if (edit.Position < static_cast<int>(shownTabs_.size())) {
                tabs_->RemovePage(static_cast<size_t>(edit.Position));
                if (wxPanel* page = Page(edit.Tab)) page->Hide();
                shownTabs_.erase(shownTabs_.begin() + edit.Position);
            }
        } else if (wxPanel* page = Page(edit.Tab)) {
            const size_t at = std::min(static_cast<size_t>(edit.Position), shownTabs_.size());
            tabs_->InsertPage(at, page, HttpViewTabCaption(edit.Tab), false);
            shownTabs_.insert(shownTabs_.begin() + static_cast<std::ptrdiff_t>(at), edit.Tab);
        }
    }
    auto it = std::find(shownTabs_.begin(), shownTabs_.end(), plan.SelectedTab);
    if (it != shownTabs_.end()) {
        // The shown tab's view is made before the notebook shows its page.
        View(plan.SelectedTab);
        gui::SelectPageKeepingFocus(*tabs_, static_cast<size_t>(it - shownTabs_.begin()));
    }
    tabs_->Thaw();
    tabs_->Refresh();
    rebuilding_ = false;
}

void CPaneHttpView::ShowTransaction(RowEntry* row, int32_t outgoing) {
    showsRow_ = row != nullptr;
    shownRow_ = row ? RowEntry{row->id, row->record, nullptr} : RowEntry{};
    m_bOutgoing = outgoing;
    const TransactionRecord* record = row ? row->record : nullptr;
    HttpViewPlan plan = presenter_.ShowTransaction(record, outgoing, contentHexView_);
    if (!window_) return;
    ApplyTabEdits(plan);
    for (const ViewStep& step : plan.Steps) RunStep(step, record, plan.StillStreaming);
}

void CPaneHttpView::ReleaseRecords(const RecordRelease& release) {
    if (!showsRow_ || !release.Contains(shownRow_.record)) return;
    refill_.Stop();
    ShowTransaction(nullptr, m_bOutgoing);
}

void CPaneHttpView::ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing) {
    showsRow_ = false;
    shownRow_ = {};
    m_bOutgoing = outgoing;
    refill_.Stop();
    HttpViewPlan plan = presenter_.ShowTransactions(outgoing);
    if (!window_) return;
    ApplyTabEdits(plan);
    if (image_) image_->ClearImage();
    std::vector<const TransactionRecord*> records;
    if (rows)
        for (const RowEntry* r : *rows) records.push_back(r ? r->record : nullptr);
    if (CPropertyTableView* headers = Table(kTabHeaders))
        headers->SetTable(BuildSelectionSummary(records, presenter_.Side()));
}

void CPaneHttpView::RunStep(const ViewStep& step, const TransactionRecord* r, bool stillStreaming) {
    if (step.Action == ViewAction::Skip) return;
    const bool fill = step.Action == ViewAction::Fill && r;
    // A view not made yet has nothing to clear.
    if (!fill && views_.find(step.Tab) == views_.end()) return;
    const ViewSide side = presenter_.Side();
    const int tab = step.Tab;
    if (IsTableTab(tab)) {
        CPropertyTableView* table = Table(tab);
        if (!table) return;
        if (!fill) {
            table->Clear();
            return;
        }
        switch (tab) {
            case kTabHeaders: table->SetTable(BuildHeaderTable(r, side)); break;
            case kTabTrailers: table->SetTable(BuildTrailersTable(r)); break;
            case kTabCookies: table->SetTable(BuildCookieTable(r, side)); break;
            case kTabFormData: table->SetTable(BuildFormDataTable(r, stillStreaming)); break;
            case kTabUrlParameters: table->SetTable(BuildUrlParameterTable(r)); break;
            default: break;
        }
        return;
    }
    switch (tab) {
        case kTabContent:
        case kTabRaw: {
            CSyntaxEditControl* editor = Editor(tab);
            if (!editor) return;
            if (!fill) {
                editor->ClearText();
                break;
            }
            const HttpViewText text = tab == kTabContent ? BuildContentText(*r, side, contentHexView_, stillStreaming)
                                                       : BuildRawText(*r, side, rawHexView_);
            // The editor holds the decoded text, not the bytes: in its UTF-8
            // mode a byte that is not UTF-8 would show as a hex blob and a NUL
            // as a "NUL" blob. Find, copy and colouring then all work on the
            // text the user reads. A hex dump is ASCII and stays as it is.
            std::string scratch;
            std::string_view shown = DisplayTextView(text.Text, scratch, text.CodePage);
            std::string noted;
            if (!text.Note.empty()) {
                noted = text.Note + "\r\n\r\n";
                noted += shown;
                shown = noted;
            }
            editor->SetText(shown, static_cast<int>(text.Language), text.WrapOff, text.IsText);
            break;
        }
        case kTabHtml:
            if (CWebControlDlg* preview = Preview()) preview->WriteHtml(fill ? BuildHtmlPreviewSource(r, side, stillStreaming) : std::string());
            break;
        case kTabXml:
        case kTabJson: {
            CXmlJsonViewer* viewer = TreeViewer(tab);
            if (!viewer) return;
            if (!fill) {
                viewer->Clear();
                break;
            }
            const ReadableBody body(*r, side == ViewSide::Response);
            const TransactionMessage& m = body.Message();
            if (tab == kTabXml) viewer->LoadXml(m.HeaderText, m, stillStreaming);
            else viewer->LoadJson(m.HeaderText, m, stillStreaming);
            break;
        }
        case kTabImage: {
            CImageViewer* image = ImageView();
            if (!image) return;
            image->ClearImage();
            if (fill && !r->IsWebsocket) {
                const ReadableBody body(*r, side == ViewSide::Response);
                image->SetImage(body.Message(), body.Message().HeaderText);
            }
            break;
        }
        default:
            break;
    }
}

void CPaneHttpView::OnTabChanged(wxAuiNotebookEvent& event) {
    event.Skip();
    if (rebuilding_) return;
    const int page = event.GetSelection();
    if (page < 0 || page >= static_cast<int>(shownTabs_.size())) return;
    const int tab = shownTabs_[static_cast<size_t>(page)];
    // A tab shown for the first time gets its view now; the refill fills it.
    View(tab);
    if (presenter_.OnTabSelected(tab)) refill_.StartOnce(kTabRefillDelayMs);
}

void CPaneHttpView::OnRefillTimer() {
    if (!presenter_.OnRefillTimer() || !window_ || !window_->IsShownOnScreen()) return;
    RowEntry row = shownRow_;
    ShowTransaction(showsRow_ ? &row : nullptr, m_bOutgoing);
}

void CPaneHttpView::FireRefillTimer() {
    refill_.Stop();
    OnRefillTimer();
}

void CPaneHttpView::OnSaveContent() {
    wxWindow* target = options_.commandTarget ? options_.commandTarget : wxTheApp->GetTopWindow();
    if (!target) return;
    wxCommandEvent save(wxEVT_MENU, presenter_.Side() == ViewSide::Request ? kSaveRequestContentCommand
                                                                           : kSaveResponseContentCommand);
    save.SetEventObject(window_);
    target->GetEventHandler()->ProcessEvent(save);
}

void CPaneHttpView::ApplyTheme() {
    if (!window_) return;
    const wxColour back = gui::ToColour(GetAppBackColor());
    window_->SetBackgroundColour(back);
    for (auto& [tab, page] : pages_) page->SetBackgroundColour(back);
    for (auto& [tab, view] : views_) ApplyViewTheme(tab, view);
    ApplyThemedTabPaintManager(tabs_, GetAppTheme());
    window_->Refresh();
}

void CPaneHttpView::ApplyTabLayout() {
    if (!tabs_) return;
    const int layout = AppTheme::Instance().Layout();
    if (layout != 0 && layout != 1) return;
    tabs_->SetWindowStyleFlag(kTabStyleBase | (layout == 0 ? wxAUI_NB_BOTTOM : wxAUI_NB_TOP));
    tabs_->Refresh();
}

void CPaneHttpView::RereadHexViewSettings() {
    contentHexView_ = CSyntaxEditControl::HexViewSetting(nullptr, kTabContent);
    rawHexView_ = CSyntaxEditControl::HexViewSetting(nullptr, kTabRaw);
}

void CPaneHttpView::ClearImageView() {
    if (image_) image_->ClearImage();
}

std::vector<int> CPaneHttpView::TabIds() const {
    std::vector<int> ids;
    if (!tabs_) return ids;
    for (size_t i = 0; i < tabs_->GetPageCount(); ++i) ids.push_back(tabs_->GetPage(i)->GetId());
    return ids;
}

int CPaneHttpView::SelectedTab() const {
    if (!tabs_) return 0;
    const int page = tabs_->GetSelection();
    return page < 0 ? 0 : tabs_->GetPage(static_cast<size_t>(page))->GetId();
}

bool CPaneHttpView::SelectTab(int tab) {
    auto it = std::find(shownTabs_.begin(), shownTabs_.end(), tab);
    if (!tabs_ || it == shownTabs_.end()) return false;
    tabs_->SetSelection(static_cast<size_t>(it - shownTabs_.begin()));
    return true;
}

CPropertyTableView* CPaneHttpView::Table(int tab) const {
    return IsTableTab(tab) ? static_cast<CPropertyTableView*>(View(tab)) : nullptr;
}

CXmlJsonViewer* CPaneHttpView::TreeViewer(int tab) const {
    return tab == kTabXml || tab == kTabJson ? static_cast<CXmlJsonViewer*>(View(tab)) : nullptr;
}

CSyntaxEditControl* CPaneHttpView::Editor(int tab) const {
    return tab == kTabContent || tab == kTabRaw ? static_cast<CSyntaxEditControl*>(View(tab)) : nullptr;
}

CImageViewer* CPaneHttpView::ImageView() const { return static_cast<CImageViewer*>(View(kTabImage)); }

CWebControlDlg* CPaneHttpView::Preview() const { return static_cast<CWebControlDlg*>(View(kTabHtml)); }

std::unique_ptr<CPaneBase> CreateHttpViewPane(int side, gui::Prompts& prompts, HttpViewPaneOptions options) {
    return std::make_unique<CPaneHttpView>(side, prompts, options);
}

}  // namespace corvane
