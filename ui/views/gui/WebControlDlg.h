#pragma once
// The HTML tab: a web view on WebKitGTK that shows a page written into it,
// offline and inert. Scripts, plugins and WebGL are off, the context menu
// and developer tools are off, every navigation but the preview's own page
// is refused, new windows are not opened, and each page carries a policy
// that lets nothing be fetched. A write made while the view is still
// loading waits for the load to finish. The web view (and the engine with
// it, WebEngine.h) is made with the first page written: the engine loads on
// a thread of its own while the tab says the preview is loading, and the
// page replaces that text once it is drawn. Without the engine the tab says
// why there is no preview.

#include <wx/panel.h>

#include <memory>
#include <string>
#include <string_view>

#include <wx/timer.h>

#include "ui/views/core/HtmlPreview.h"
#include "ui/views/gui/WebEngine.h"

class wxStaticText;
class wxWebView;

namespace corvane {

class CWebControlDlg : public wxPanel {
public:
    CWebControlDlg(wxWindow* parent, int id);
    ~CWebControlDlg() override;

    // The text is UTF-8; an empty one shows an empty page.
    void WriteHtml(std::string_view html);
    void ClearHtml() { WriteHtml({}); }
    void ApplyTheme();

    // Null until the engine has loaded after the first page was written, or
    // when the web engine could not be loaded.
    wxWebView* WebView() const { return view_; }
    // Why there is no web view; empty when there is one.
    const std::string& EngineError() const { return engineError_; }
    // Replaces how the engine is loaded (LoadWebEngine); takes effect only
    // before the first page is written.
    void UseEngineLoader(CreateWebViewFn (*loader)(std::string* error)) { loader_ = loader; }
    // The text shown in place of the preview when there is no engine.
    wxStaticText* UnavailableNotice() const { return notice_; }
    // The text shown from the first page written until it is drawn; null
    // before and after.
    wxStaticText* LoadingNotice() const { return loading_; }
    bool IsWritePending() const { return load_ != nullptr || pending_.IsPending(); }
    // How many navigations the preview refused (links, frames, redirects).
    int RefusedNavigations() const { return refused_; }

private:
    struct EngineLoad;
    void StartEngine();
    void OnEngineLoaded(CreateWebViewFn create);
    bool MakeView(CreateWebViewFn create);
    void ShowLoading();
    void EndLoading();
    void ShowUnavailable();
    void Show(const std::string& page);
    bool OnNavigating(const std::string& url);
    void OnLoaded();

    std::unique_ptr<WebPageView> page_;
    wxWebView* view_ = nullptr;
    wxStaticText* notice_ = nullptr;
    wxStaticText* loading_ = nullptr;
    // Shared with the thread that loads the engine; it outlives this view
    // when the view goes first.
    std::shared_ptr<EngineLoad> load_;
    wxTimer loadPoll_;
    // The last page written while the engine loads.
    std::string waiting_;
    bool pageShown_ = false;
    PendingHtmlWrite pending_;
    int refused_ = 0;
    std::string engineError_;
    bool engineTried_ = false;
    CreateWebViewFn (*loader_)(std::string* error) = LoadWebEngine;
};

}  // namespace corvane
