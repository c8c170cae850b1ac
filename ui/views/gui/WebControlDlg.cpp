#include "ui/views/gui/WebControlDlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/gui/WindowText.h"
#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/views/gui/WebEngine.h"

namespace corvane {
namespace {

// The control id of the web view inside the preview.
constexpr int kWebViewControlId = 1192;

}  // namespace

CWebControlDlg::CWebControlDlg(wxWindow* parent, int id) : wxPanel(parent, id) {}

CWebControlDlg::~CWebControlDlg() = default;

bool CWebControlDlg::EnsureView() {
    if (page_) return true;
    if (engineTried_) return false;
    engineTried_ = true;
    CreateWebViewFn create = loader_(&engineError_);
    if (!create) {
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
        ShowUnavailable();
        return false;
    }
    view_ = page_->View();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(page_->Window(), 1, wxEXPAND);
    SetSizer(sizer);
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
    // Until a page is written the empty panel is the empty page; the engine
    // and its processes start with the first page.
    if (!page_ && html.empty()) return;
    if (!EnsureView()) return;
    if (std::optional<std::string> page = pending_.Write(html, !page_->IsBusy())) Show(*page);
}

void CWebControlDlg::Show(const std::string& page) {
    // No base address: relative references lead nowhere, and nothing on disk
    // is reachable from the page.
    page_->SetPage(page);
}

void CWebControlDlg::OnLoaded() {
    if (std::optional<std::string> page = pending_.OnLoaded()) Show(*page);
}

bool CWebControlDlg::OnNavigating(const std::string& url) {
    if (IsPreviewNavigationAllowed(url)) return true;
    ++refused_;
    return false;
}

void CWebControlDlg::ApplyTheme() {
    SetBackgroundColour(gui::ToColour(GetAppBackColor()));
    if (notice_) notice_->SetForegroundColour(gui::ToColour(GetAppTextColor()));
    Refresh();
}

}  // namespace corvane
