#pragma once
// While alive, whatever the toolkit marks for repaint inside a window (its
// own area and its children's) is left out. For a change that the window
// does not show, such as a new scroll range, which GTK answers by repainting
// the whole window; the owner then repaints what it knows changed.

class wxWindow;

namespace corvane::gui {

class ScopedQuietRepaint {
public:
    explicit ScopedQuietRepaint(wxWindow& window);
    ~ScopedQuietRepaint();
    ScopedQuietRepaint(const ScopedQuietRepaint&) = delete;
    ScopedQuietRepaint& operator=(const ScopedQuietRepaint&) = delete;

private:
    void* drawing_ = nullptr;  // the window's GdkWindow, null when not realized
};

}  // namespace corvane::gui
