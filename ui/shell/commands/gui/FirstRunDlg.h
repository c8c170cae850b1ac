#pragma once
// The welcome wizard of a first start: a borderless window painted in its
// own dark palette, two steps, the certificate install on the second. The
// install itself is the caller's (it waits for the service's store and
// answers later); a failure shows its text in the wizard.

#include <wx/bitmap.h>
#include <wx/dialog.h>
#include <wx/font.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/shell/commands/FirstRunLayout.h"

namespace corvane {

class CFirstRunDlg final : public wxDialog {
public:
    // Starts the install; the answer comes through the callback, on the
    // user-interface thread, possibly later.
    using InstallFn = std::function<void(std::function<void(bool ok, const std::string& error)>)>;

    CFirstRunDlg(wxWindow* parent, InstallFn install);
    ~CFirstRunDlg() override;

    void ShowStep(int step);
    int Step() const { return step_; }
    const std::string& ErrorText() const { return error_; }
    bool InstallAttempted() const { return installAttempted_; }
    bool InstallSucceeded() const { return installSucceeded_; }
    bool Finished() const { return finished_; }
    const FirstRunButtons& Buttons() const { return buttons_; }

    // What the buttons do (tests call them as a click would).
    void OnMainButton();
    void OnBackButton();
    void OnLaterButton();
    void OnCloseButton();

private:
    void MeasureAndSize();
    int MeasureBody(int step, wxDC& dc, int* headerBottom);
    int WrappedHeight(wxDC& dc, const wxFont& font, const std::string& text, int width);
    void DrawWrapped(wxDC& dc, const std::string& text, int x, int y, int width);
    void OnPaint(wxPaintEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnSize(wxSizeEvent& event);
    void End(int code);
    void RenderPictures();

    InstallFn install_;
    int step_ = 0;
    FirstRunStep texts_;
    FirstRunButtons buttons_;
    std::string error_;
    bool installAttempted_ = false;
    bool installSucceeded_ = false;
    bool finished_ = false;
    bool waiting_ = false;
    int listTop_ = 0;
    int pressed_ = 0;
    bool dragging_ = false;
    wxPoint dragStart_;
    wxPoint windowStart_;
    wxFont stepFont_, titleFont_, bodyFont_, headingFont_, smallFont_, buttonFont_;
    wxBitmap globe_, pen_, shield_, closeGlyph_, lockGlyph_;
    std::shared_ptr<CFirstRunDlg*> alive_;
};

}  // namespace corvane
