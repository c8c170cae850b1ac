#include "platform/gui/QuietRepaint.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace corvane::gui {

namespace {

// GDK hands the handler the region it is about to mark, which it may change:
// emptied, nothing is marked in this window or above it.
void DropInvalidation(GdkWindow*, cairo_region_t* region) { cairo_region_subtract(region, region); }

}  // namespace

ScopedQuietRepaint::ScopedQuietRepaint(wxWindow& window) {
    GdkWindow* drawing = window.GTKGetDrawingWindow();
    if (!drawing) return;
    gdk_window_set_invalidate_handler(drawing, DropInvalidation);
    drawing_ = drawing;
}

ScopedQuietRepaint::~ScopedQuietRepaint() {
    if (drawing_) gdk_window_set_invalidate_handler(static_cast<GdkWindow*>(drawing_), nullptr);
}

}  // namespace corvane::gui
