#pragma once
// The HTML tab: a web view on WebKitGTK that shows a page written into it,
// offline and inert. Scripts, plugins and WebGL are off, the context menu
// and developer tools are off, every navigation but the preview's own page
// is refused, new windows are not opened, and each page carries a policy
// that lets nothing be fetched. A write made while the view is still
// loading waits for the load to finish.

#include <wx/panel.h>

#include <string>
#include <string_view>

#include "ui/views/core/HtmlPreview.h"

class wxWebView;
class wxWebViewEvent;

namespace corvane {

class CWebControlDlg : public wxPanel {
public:
    CWebControlDlg(wxWindow* parent, int id);

    // The text is UTF-8; an empty one shows an empty page.
    void WriteHtml(std::string_view html);
    void ClearHtml() { WriteHtml({}); }
    void ApplyTheme();

    wxWebView* WebView() const { return view_; }
    bool IsWritePending() const { return pending_.IsPending(); }
    // How many navigations the preview refused (links, frames, redirects).
    int RefusedNavigations() const { return refused_; }

private:
    void Show(const std::string& page);
    void OnNavigating(wxWebViewEvent& event);
    void OnNewWindow(wxWebViewEvent& event);
    void OnLoaded(wxWebViewEvent& event);

    wxWebView* view_ = nullptr;
    PendingHtmlWrite pending_;
    int refused_ = 0;
};

}  // namespace corvane
