#pragma once
// The one place the frame's docking panes are made, on their first show,
// and the few things the frame asks of any of them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <wx/colour.h>

class wxWindow;

namespace corvane {

class CPaneBase;
class CPaneBaseDlg;
struct ChartRowTargets;
struct TransactionRecord;
namespace gui { class Prompts; }

// What the panes ask of the frame.
struct PaneServices {
    gui::Prompts* prompts = nullptr;
    // The transaction of a service id, or null once it is gone.
    std::function<TransactionRecord*(uint32_t id)> findTransaction;
    // Shows the transaction's row in the main grid.
    std::function<void(uint32_t id)> selectTransaction;
    // A pane's refresh button: the frame hands it its rows again.
    std::function<void(int paneId)> refreshPane;
    // A chart's highlight command with the row's texts.
    std::function<void(int command, const ChartRowTargets& targets)> highlight;
    // Where the request and response views send their save commands.
    wxWindow* commandTarget = nullptr;
    // The composer pane; empty: no composer is made.
    std::function<std::unique_ptr<CPaneBase>()> makeComposer;
    // The rule lists and editors: the dialog of a rule pane, created inside
    // `host`; null leaves the pane empty. Empty: the panes stand in.
    std::function<CPaneBaseDlg*(int paneId, wxWindow* host)> makeRuleDialog;
};

struct CreatedPane {
    CPaneBase* pane = nullptr;
    wxWindow* window = nullptr;  // what the docking manager shows
    // Set for a pane object that is not itself its window: the frame keeps it.
    std::unique_ptr<CPaneBase> owned;
};

// The pane of that id (not the left action pane), created as a child of
// `parent`; empty for an unknown id or a failed creation.
CreatedPane CreateDockPane(int id, wxWindow* parent, const std::string& title, const PaneServices& services);
void ApplyPaneTheme(CPaneBase& pane);
// The pane follows the frame's layout (the request and response views put
// their tabs where the layout wants them).
void ApplyPaneLayout(CPaneBase& pane);

// The colours a docked pane is drawn in, for the current theme.
wxColour ThemedPaneBackColour();
wxColour ThemedPaneTextColour();

}  // namespace corvane
