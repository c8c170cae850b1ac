#pragma once
// The bar that offers to bring the user's data and settings over from
// Fiddler Classic: an Import button (33612) in the primary colours beside
// the close button.

#include <string>

#include "ui/toolkit/gui/ThemedMessageBar.h"

namespace corvane {

class CFiddlerImportMessageBar final : public CThemedMessageBar {
public:
    CFiddlerImportMessageBar();

    // Shows the bar under `frame` with its two buttons; false when it
    // cannot be shown.
    bool ShowOffer(wxWindow* frame);
    std::string GetMarkup() const override;
};

}  // namespace corvane
