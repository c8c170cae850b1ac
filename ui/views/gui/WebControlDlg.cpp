#include "ui/views/gui/WebControlDlg.h"

#include <webkit2/webkit2.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

// The control id of the web view inside the preview.
constexpr int kWebViewControlId = 1192;

void MakeInert(wxWebView* view) {
    auto* native = static_cast<WebKitWebView*>(view->GetNativeBackend());
    if (!native) return;
    // This WebKit has no plugins or Java left to turn off.
    WebKitSettings* settings = webkit_web_view_get_settings(native);
    webkit_settings_set_enable_javascript(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
}

}  // namespace

CWebControlDlg::CWebControlDlg(wxWindow* parent, int id) : wxPanel(parent, id) {
    view_ = wxWebView::New();
    // Nothing runs before the settings are made: the view is created with
    // no page, made inert, and only then given its blank page.
    view_->Create(this, kWebViewControlId, wxString(), wxDefaultPosition, wxDefaultSize);
    MakeInert(view_);
    view_->EnableContextMenu(false);
    view_->EnableAccessToDevTools(false);
    view_->Bind(wxEVT_WEBVIEW_NAVIGATING, &CWebControlDlg::OnNavigating, this);
    view_->Bind(wxEVT_WEBVIEW_NEWWINDOW, &CWebControlDlg::OnNewWindow, this);
    view_->Bind(wxEVT_WEBVIEW_LOADED, &CWebControlDlg::OnLoaded, this);
    view_->LoadURL(kPreviewPageUrl);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view_, 1, wxEXPAND);
    SetSizer(sizer);
}

void CWebControlDlg::WriteHtml(std::string_view html) {
    if (std::optional<std::string> page = pending_.Write(html, !view_->IsBusy())) Show(*page);
}

void CWebControlDlg::Show(const std::string& page) {
    // No base address: relative references lead nowhere, and nothing on disk
    // is reachable from the page.
    view_->SetPage(wxString::FromUTF8(page), wxString());
}

void CWebControlDlg::OnLoaded(wxWebViewEvent& event) {
    event.Skip();
    if (std::optional<std::string> page = pending_.OnLoaded()) Show(*page);
}

void CWebControlDlg::OnNavigating(wxWebViewEvent& event) {
    if (IsPreviewNavigationAllowed(event.GetURL().utf8_string())) return;
    ++refused_;
    event.Veto();
}

void CWebControlDlg::OnNewWindow(wxWebViewEvent& event) {
    // The event only reports the request; not handling it opens nothing.
    ++refused_;
    event.Veto();
}

void CWebControlDlg::ApplyTheme() {
    SetBackgroundColour(gui::ToColour(GetAppBackColor()));
    Refresh();
}

}  // namespace corvane
