// The first HTML preview of a fresh program, for the start-up benchmark: a
// frame holding the preview tab writes one page once it is shown, and prints
// "drawn" on standard output when the page is drawn (the loading text gone).
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdio>

#include "ui/views/gui/WebControlDlg.h"

namespace {

constexpr int kPollMs = 2;

class FirstPreviewApp final : public wxApp {
public:
    bool OnInit() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "First preview", wxDefaultPosition, wxSize(1100, 720));
        preview_ = new corvane::CWebControlDlg(frame_, wxID_ANY);
        frame_->Show();
        CallAfter([this] {
            preview_->WriteHtml("<!DOCTYPE html><html><body><h1>Preview</h1><p>A page.</p></body></html>");
            poll_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Check(); });
            poll_.Start(kPollMs);
        });
        return true;
    }

private:
    void Check() {
        if (!preview_->EngineError().empty()) {
            std::printf("failed %s\n", preview_->EngineError().c_str());
        } else if (preview_->WebView() && !preview_->IsWritePending() && !preview_->LoadingNotice()) {
            std::printf("drawn\n");
        } else {
            return;
        }
        std::fflush(stdout);
        poll_.Stop();
        frame_->Destroy();
    }

    wxFrame* frame_ = nullptr;
    corvane::CWebControlDlg* preview_ = nullptr;
    wxTimer poll_;
};

}  // namespace

wxIMPLEMENT_APP(FirstPreviewApp);
