#pragma once
// A notification window: borderless, never taking the focus, fading in and
// closing itself after a life time. It holds text, link and bitmap-button
// items at fixed rectangles; a click on a link or button item reaches the
// click handler with the item's id. Its look comes from a paint manager.
// UI thread only.

#include <functional>
#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/popupwin.h>
#include <wx/timer.h>

namespace corvane::gui {

class PopupPaintManager {
public:
    virtual ~PopupPaintManager() = default;
    // Fills and frames the whole window.
    virtual void DrawBackground(wxDC& dc, const wxRect& rect);
    virtual wxColour TextColour() const { return *wxBLACK; }
    virtual wxColour LinkColour() const { return wxColour(0x00, 0x66, 0xCC); }
};

class PopupControl : public wxPopupWindow {
public:
    enum class ItemKind { Text, Link, Button };
    struct Item {
        ItemKind kind = ItemKind::Text;
        int id = 0;
        wxRect rect;
        wxString text;
        wxBitmap bitmap;  // buttons
        bool bold = false;
        bool wrap = false;     // break at words within the rectangle
        bool centred = false;  // one line, vertically centred
    };

    PopupControl() = default;
    ~PopupControl() override;
    bool Create(wxWindow* parent, std::unique_ptr<PopupPaintManager> paint);

    // Adds an item; a wrapped text item's bottom is fitted to its text.
    // Returns the item as placed.
    const Item& AddItem(Item item);
    const std::vector<Item>& Items() const { return items_; }
    void SetClickHandler(std::function<void(int itemId)> handler) { onClick_ = std::move(handler); }
    PopupPaintManager& Paint() { return *paint_; }

    // Shows the window at `screenRect`, fading in over `fadeMs` (0: at once)
    // and closing after `lifeMs` (0: stays until closed).
    void ShowPopup(const wxRect& screenRect, int fadeMs, int lifeMs);
    void ClosePopup();
    // The topmost item under a point of the client area, or -1.
    int HitTest(const wxPoint& point) const;
    // Runs a click at a point as the mouse does.
    void ClickAt(const wxPoint& point);

private:
    void OnPaint(wxPaintEvent& event);
    void OnFadeStep();

    std::unique_ptr<PopupPaintManager> paint_;
    std::vector<Item> items_;
    std::function<void(int)> onClick_;
    wxTimer fade_;
    wxTimer life_;
    int fadeStep_ = 0;
    int fadeSteps_ = 0;
};

}  // namespace corvane::gui
