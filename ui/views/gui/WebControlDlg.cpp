#include "ui/views/gui/WebControlDlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <mutex>
#include <thread>

#include "platform/gui/WindowText.h"
#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/views/gui/WebEngine.h"

namespace corvane {
namespace {

// The control id of the web view inside the preview.
constexpr int kWebViewControlId = 1192;
// How often the tab looks whether the engine has loaded.
constexpr int kLoadPollMs = 15;

}  // namespace

// What the loading thread hands back.
struct CWebControlDlg::EngineLoad {
    std::mutex lock;
    bool done = false;
    CreateWebViewFn create = nullptr;
    std::string error;
};

CWebControlDlg::CWebControlDlg(wxWindow* parent, int id) : wxPanel(parent, id), loadPoll_(this) {
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (!load_) return;
        CreateWebViewFn create = nullptr;
        {
            std::lock_guard<std::mutex> hold(load_->lock);
            if (!load_->done) return;
            create = load_->create;
            engineError_ = load_->error;
        }
        loadPoll_.Stop();
        load_.reset();
        OnEngineLoaded(create);
    });
}

CWebControlDlg::~CWebControlDlg() { loadPoll_.Stop(); }

void CWebControlDlg::StartEngine() {
    engineTried_ = true;
    ShowLoading();
    // Mapping WebKit and what it pulls in takes seconds on a first preview:
    // a thread does it while the tab stays drawn and the program answers.
    // The thread touches only the shared result, never a window.
    load_ = std::make_shared<EngineLoad>();
    std::thread([load = load_, loader = loader_] {
        std::string error;
        CreateWebViewFn create = loader(&error);
        std::lock_guard<std::mutex> hold(load->lock);
        load->create = create;
        load->error = std::move(error);
        load->done = true;
    }).detach();
    loadPoll_.Start(kLoadPollMs);
}

void CWebControlDlg::OnEngineLoaded(CreateWebViewFn create) {
    if (!MakeView(create)) return;
    const std::string page = std::move(waiting_);
    waiting_.clear();
    if (std::optional<std::string> now = pending_.Write(page, !page_->IsBusy())) Show(*now);
}

void CWebControlDlg::ShowLoading() {
    loading_ = new wxStaticText(this, wxID_ANY, gui::WindowText("Loading the HTML preview\xE2\x80\xA6"));
    loading_->SetForegroundColour(gui::ToColour(GetAppTextColor()));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(loading_, 0, wxALL | wxEXPAND, FromDIP(8));
    SetSizer(sizer);
    Layout();
    Refresh();
}

void CWebControlDlg::EndLoading() {
    if (!loading_) return;
    loading_->Destroy();
    loading_ = nullptr;
    Layout();
}


bool CWebControlDlg::MakeView(CreateWebViewFn create) {
    if (page_) return true;
    if (!create) {
        EndLoading();
        ShowUnavailable();
        return false;
    }
    WebViewHooks hooks;
    hooks.allowNavigation = [this](const std::string& url) { return OnNavigating(url); };
    hooks.newWindowRefused = [this] { ++refused_; };
    hooks.loaded = [this] { OnLoaded(); };
    page_.reset(create(this, kWebViewControlId, kPreviewPageUrl, &hooks));
    if (!page_) {
        engineError_ = "the web engine made no view";
        EndLoading();
        ShowUnavailable();
        return false;
    }
    view_ = page_->View();
    // The loading text (in the sizer already) stays above the view until
    // the page is drawn.
    wxSizer* sizer = GetSizer();
    if (!sizer) {
        sizer = new wxBoxSizer(wxVERTICAL);
        SetSizer(sizer);
    }
    sizer->Add(page_->Window(), 1, wxEXPAND);
    Layout();
    return true;
}

void CWebControlDlg::ShowUnavailable() {
    // The preview is all this tab shows: say why it stays empty.
    const wxString text = gui::WindowText("HTML preview is not available: " + engineError_);
    notice_ = new wxStaticText(this, wxID_ANY, text);
    notice_->SetForegroundColour(gui::ToColour(GetAppTextColor()));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(notice_, 0, wxALL | wxEXPAND, FromDIP(8));
    SetSizer(sizer);
    // The reason may be long (a path): it wraps to the tab's width.
    const auto wrap = [this, text] {
        const int width = GetClientSize().x - 2 * FromDIP(8);
        if (width <= 0) return;
        notice_->SetLabel(text);
        notice_->Wrap(width);
        Layout();
    };
    Bind(wxEVT_SIZE, [wrap](wxSizeEvent& event) {
        event.Skip();
        wrap();
    });
    wrap();
}

void CWebControlDlg::WriteHtml(std::string_view html) {
    if (!page_) {
        // While the engine loads the last page written waits for it.
        if (load_) {
            waiting_.assign(html);
            return;
        }
        // Until a page is written the empty panel is the empty page; the
        // engine and its processes start with the first page.
        if (html.empty() || engineTried_) return;
        waiting_.assign(html);
        StartEngine();
        return;
    }
    if (std::optional<std::string> page = pending_.Write(html, !page_->IsBusy())) Show(*page);
}

void CWebControlDlg::Show(const std::string& page) {
    // No base address: relative references lead nowhere, and nothing on disk
    // is reachable from the page.
    page_->SetPage(page);
    pageShown_ = true;
}

void CWebControlDlg::OnLoaded() {
    if (std::optional<std::string> page = pending_.OnLoaded())
        Show(*page);
    else if (pageShown_)
        EndLoading();
}

bool CWebControlDlg::OnNavigating(const std::string& url) {
    if (IsPreviewNavigationAllowed(url)) return true;
    ++refused_;
    return false;
}

void CWebControlDlg::ApplyTheme() {
    SetBackgroundColour(gui::ToColour(GetAppBackColor()));
    for (wxStaticText* text : {notice_, loading_})
        if (text) text->SetForegroundColour(gui::ToColour(GetAppTextColor()));
    Refresh();
}

}  // namespace corvane
