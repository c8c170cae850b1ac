#pragma once
// The narrow strip of icon buttons at the main window's left edge. Each
// button sends one command to the frame or opens a popup of related
// commands next to the pane; the pane handles no command itself.

#include <array>
#include <functional>

#include <wx/panel.h>

#include "ui/shell/core/CommandRouter.h"
#include "ui/shell/core/LeftActionPaneModel.h"

class wxMenu;

namespace corvane {

class CSvgIconButton;

class CLeftActionPane final : public wxPanel {
public:
    using CommandSink = std::function<void(int commandId)>;

    // `router` answers which commands are enabled and checked.
    CLeftActionPane(const CommandRouter& router, CommandSink sink) : router_(router), sink_(std::move(sink)) {}
    bool Create(wxWindow* parent, int id);

    CSvgIconButton* GetButton(int index) const;
    int GetMinimumHeight() const;
    void RecalcLayout();
    // The icons drawn again in the theme's colours, and the pane repainted.
    void ApplyTheme();
    // What a click on the button does; a popup button shows its menu (the
    // chosen item, if any, goes to the frame).
    void ClickButton(int index);
    // The popup of a button, as it would open (tests read it).
    void FillPopup(wxMenu& menu, std::span<const PopupItem> items) const;

private:
    void OnPaneSize(wxSizeEvent& event);
    void OnButtonClick(wxCommandEvent& event);

    const CommandRouter& router_;
    CommandSink sink_;
    std::array<CSvgIconButton*, kLeftPaneButtonCount> buttons_{};
    std::array<wxPanel*, 2> dividers_{};
};

}  // namespace corvane
