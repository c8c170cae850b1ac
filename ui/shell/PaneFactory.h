#pragma once
// The one place the frame's docking panes are made, on their first show,
// and the few things the frame asks of any of them.

#include <string>

#include <wx/colour.h>

class wxWindow;

namespace corvane {

class CPaneBase;

struct CreatedPane {
    CPaneBase* pane = nullptr;  // the pane's object: it is its window too
    wxWindow* window = nullptr;
};

// The pane of that id (not the left action pane), created as a child of
// `parent`; empty for an unknown id or a failed creation.
CreatedPane CreateDockPane(int id, wxWindow* parent, const std::string& title);
void ApplyPaneTheme(CPaneBase& pane);
// The text a request or response view shows; empty for other panes.
std::string PaneShownText(const CPaneBase& pane);

// The colours a docked pane is drawn in, for the current theme.
wxColour ThemedPaneBackColour();
wxColour ThemedPaneTextColour();

}  // namespace corvane
