// GridField before Result (through the frame's header): g++ warns when an
// enumerator named Status comes after the Status alias.
#include "rules/GridField.h"
#include "ui/shell/MainFrame.h"

#include "platform/gui/DockingManager.h"
#include "platform/gui/WindowKit.h"
#include "ui/shell/PaneFactory.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/ThemedTabArt.h"

namespace corvane {

void CMainFrame::ApplyDockingTheme(int theme) {
    if (!docking_ || (theme != kThemeLight && theme != kThemeDark)) return;
    // Every tab row takes a new art for the theme: the start made them
    // three times over (the kit's plain art, then the theme's art, then its
    // colours) before this was kept to a change of theme.
    if (theme == dockingTheme_) return;
    dockingTheme_ = theme;
    const wxColour paneBack = ThemedPaneBackColour();
    const wxColour text = gui::ToColour(AppTextColorFor(theme));
    const wxColour caption = theme == kThemeDark ? wxColour(0x3A, 0x3A, 0x3A) : wxColour(0xD5, 0xD7, 0xDB);
    docking_->SetNotebookStyler([theme](wxAuiNotebook* notebook) { ApplyThemedTabPaintManager(notebook, theme); });
    docking_->SetColours(paneBack, text, caption);
}

}  // namespace corvane
