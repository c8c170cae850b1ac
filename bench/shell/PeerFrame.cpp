// The peer of the start-up benchmark: the least wxWidgets program with one
// frame, started and measured the same way as CorvaneUI.
#include <wx/app.h>
#include <wx/frame.h>

class PeerApp final : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Peer", wxDefaultPosition, wxSize(1100, 720));
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(PeerApp);
