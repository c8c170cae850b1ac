// The web engine module: the only code of the program that links WebKit.

#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include "ui/views/gui/WebEngine.h"

namespace {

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

class WebKitPageView final : public corvane::WebPageView {
public:
    explicit WebKitPageView(wxWebView* view) : view_(view) {}
    wxWindow* Window() override { return view_; }
    wxWebView* View() override { return view_; }
    bool IsBusy() const override { return view_->IsBusy(); }
    void SetPage(const std::string& html) override { view_->SetPage(wxString::FromUTF8(html), wxString()); }

private:
    wxWebView* view_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) corvane::WebPageView* corvane_create_inert_web_view(
    wxWindow* parent, int id, const char* firstUrl, const corvane::WebViewHooks* hooks) {
    if (!parent || !firstUrl || !hooks) return nullptr;
    wxWebView* view = wxWebView::New();
    if (!view) return nullptr;
    // Nothing runs before the settings are made: the view is created with
    // no page, made inert, and only then given its first page.
    if (!view->Create(parent, id, wxString(), wxDefaultPosition, wxDefaultSize)) {
        delete view;
        return nullptr;
    }
    MakeInert(view);
    view->EnableContextMenu(false);
    view->EnableAccessToDevTools(false);
    const corvane::WebViewHooks h = *hooks;
    view->Bind(wxEVT_WEBVIEW_NAVIGATING, [h](wxWebViewEvent& event) {
        if (h.allowNavigation && h.allowNavigation(event.GetURL().utf8_string())) return;
        event.Veto();
    });
    view->Bind(wxEVT_WEBVIEW_NEWWINDOW, [h](wxWebViewEvent& event) {
        // The event only reports the request; not handling it opens nothing.
        if (h.newWindowRefused) h.newWindowRefused();
        event.Veto();
    });
    view->Bind(wxEVT_WEBVIEW_LOADED, [h](wxWebViewEvent& event) {
        event.Skip();
        if (h.loaded) h.loaded();
    });
    view->LoadURL(wxString::FromUTF8(firstUrl));
    return new WebKitPageView(view);
}
