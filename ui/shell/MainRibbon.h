#pragma once
// The main window's ribbon: the pages of command buttons from the command
// table, the capture and clear quick controls left of the page tabs and the
// rules-profile selector right of them, whose caption is shortened to fit.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/control.h>

#include "platform/gui/RibbonBar.h"
#include "ui/shell/core/CommandRouter.h"
#include "ui/shell/core/RibbonModel.h"

class wxMenu;

namespace corvane {

class RulesCatalog;

// The selector in the tab row: a flat button with the caption and a
// drop-down arrow drawn 8 pixels left of its right edge; a click sends a
// button event.
class CRulesProfileSelectorControl final : public wxControl {
public:
    CRulesProfileSelectorControl(wxWindow* parent, int id);
    void SetCaption(const std::string& caption);
    const std::string& Caption() const { return caption_; }

private:
    void OnPaint(wxPaintEvent& event);
    std::string caption_;
};

class CNoContextRibbonBar final : public gui::RibbonBar {
public:
    CNoContextRibbonBar(wxWindow* parent, const CommandRouter& router, CommandSink sink);

    // Pages, groups and buttons of the command table, then the tab-row controls.
    void Build(int theme);
    // The pictures of the buttons drawn again for the theme (unless they are
    // already drawn for it at this size), the bar's colours too. Only the
    // shown page's pictures are drawn now; another page's are drawn when it
    // is first shown.
    void LoadRibbonIcons(int theme);
    // Shows the page, its pictures drawn first.
    bool ShowPage(int pageId);
    // Whether the page's pictures are drawn for the current theme.
    bool ArePicturesDrawn(int pageId) const { return drawnPages_.count(pageId) != 0; }
    // Every button's enabled and checked state from the router.
    void UpdateCommandStates();

    // The selector's text (before shortening); the tab row is laid out again.
    void SetSelectorText(const std::string& text);
    const std::string& SelectorText() const { return selectorText_; }
    void SetProfileMenu(RulesProfileMenu menu);
    // The parameter (position + 1) of the profile item chosen last.
    int ChosenProfileParameter() const { return chosenProfileParameter_; }
    const RulesProfileMenu& ProfileMenu() const { return profileMenu_; }
    // The capture control's caption follows the capture state.
    void SetCapturePaused(bool paused);

    void LayoutTabRowCaption();
    CRulesProfileSelectorControl* Selector() const { return selector_; }
    wxButton* CaptureControl() const { return captureControl_; }
    wxButton* ClearControl() const { return clearControl_; }

private:
    void FillMenu(int commandId, wxMenu& menu);
    void DrawPagePictures(int pageId);
    void OnSelectorClick(wxCommandEvent& event);

    const CommandRouter& router_;
    CommandSink commandSink_;
    std::string selectorText_;
    RulesProfileMenu profileMenu_;
    CRulesProfileSelectorControl* selector_ = nullptr;
    wxButton* captureControl_ = nullptr;
    wxButton* clearControl_ = nullptr;
    int chosenProfileParameter_ = 0;
    // The theme and size the buttons' pictures were drawn for; -1 before.
    int picturesTheme_ = -1;
    int picturesSize_ = 0;
    std::set<int> drawnPages_;
    std::map<const wxRibbonPage*, int> pageIds_;
};

}  // namespace corvane
