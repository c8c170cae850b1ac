// The peer of the first preview: the least wxWidgets program showing
// WebKitGTK's own view (linked at start, not loaded as a module), which
// prints "drawn" on standard output when a blank page has loaded.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/webview.h>

#include <cstdio>

namespace {

class PeerBlankPageApp final : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Peer page", wxDefaultPosition, wxSize(1100, 720));
        wxWebView* view = wxWebView::New(frame, wxID_ANY, "about:blank");
        if (!view) return false;
        view->Bind(wxEVT_WEBVIEW_LOADED, [frame](wxWebViewEvent&) {
            std::printf("drawn\n");
            std::fflush(stdout);
            frame->Destroy();
        });
        frame->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(PeerBlankPageApp);
