#pragma once
// The web engine behind the HTML preview lives in a module of its own that is
// loaded the first time a preview is made. WebKit and what it pulls in (well
// over a hundred shared libraries) would otherwise be mapped and relocated at
// every start of the program, costing most of the time to the first window
// and a good share of its memory, for a tab many sessions never open.

#include <functional>
#include <string>

class wxWebView;
class wxWindow;

namespace corvane {

// What the preview decides; the engine module only reports and obeys.
struct WebViewHooks {
    // False refuses the navigation to the URL.
    std::function<bool(const std::string& url)> allowNavigation;
    // A page asked for a new window; none is opened.
    std::function<void()> newWindowRefused;
    std::function<void()> loaded;
};

// A web view made by the engine module. Its window belongs to the parent it
// was made in; this object only reaches it and must not outlive it.
class WebPageView {
public:
    virtual ~WebPageView() = default;
    virtual wxWindow* Window() = 0;
    virtual wxWebView* View() = 0;
    virtual bool IsBusy() const = 0;
    // Shows the UTF-8 page with no base address.
    virtual void SetPage(const std::string& html) = 0;
};

// Makes an inert web view (no scripts, WebGL, developer tools or context
// menu, no access from pages to files) as a child of `parent`, wired to the
// hooks and loading `firstUrl`. Null when the engine cannot make one; the
// caller owns the returned object.
using CreateWebViewFn = WebPageView* (*)(wxWindow* parent, int id, const char* firstUrl, const WebViewHooks* hooks);
inline constexpr char kCreateWebViewSymbol[] = "corvane_create_inert_web_view";

inline constexpr char kWebEngineModuleName[] = "libcorvane_web_engine.so";

// The module's entry, found and checked as every module of the program is
// (platform/base/ProgramModule.h) and loaded once; null (with the reason in
// `error` when given) when it cannot be loaded.
CreateWebViewFn LoadWebEngine(std::string* error = nullptr);

}  // namespace corvane
