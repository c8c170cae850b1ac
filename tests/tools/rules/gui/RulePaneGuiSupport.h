#pragma once
// Window tests of the rule panes: a frame stand-in that answers boxes through
// scripted prompts and takes the catalog sends into a queue the test reads,
// real input through the action simulator, and picture checks.

#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/GuiTestSupport.h"
#include "tools/rules/RulePaneFixtures.h"
#include "toolkit/MemoryProfile.h"
#include "ui/toolkit/AppTheme.h"
#include "support/ScriptedPrompts.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/rules/gui/PromptsRulePaneHost.h"

namespace corvane::test {

class RecordingFrameHost : public PromptsRulePaneHost {
public:
    explicit RecordingFrameHost(ScriptedPrompts& prompts, RulesStore& store)
        : PromptsRulePaneHost(prompts), store_(store) {}

    // Every send queues the catalog's XML text as the service would get it.
    bool SendCatalog() override {
        sentRevisions.push_back(store_.Catalog.CatalogRevision);
        return sendSucceeds;
    }
    void ResetBrowserConnections() override { ++resets; }
    void RulesChanged(int code, RuleKind, int32_t ruleId) override { notices.push_back({code, ruleId}); }
    void EditRule(int editorId, const RuleEditRequest& request) override { edits.push_back({editorId, request}); }
    void RuleEditDone(int editorId, const RuleEditRequest& request) override {
        done.push_back({editorId, request});
        if (onEditDone) onEditDone(editorId, request);
    }
    void RunCommand(int commandId) override { commands.push_back(commandId); }
    void ResetHits(int request) override { hitResets.push_back(request); }
    void RestartStatusTimer(std::chrono::milliseconds) override { ++timerRestarts; }
    std::vector<std::string> SessionApplicationNames() override { return {}; }
    bool PublishBusy() override { return busy; }
    void RulesProfilesChanged() override { ++profileChanges; }

    // What the frame does when an editor's work is over (it shows the list).
    std::function<void(int, const RuleEditRequest&)> onEditDone;
    bool sendSucceeds = true;
    bool busy = false;
    std::vector<uint64_t> sentRevisions;
    int resets = 0;
    int timerRestarts = 0;
    int profileChanges = 0;
    std::vector<std::pair<int, int32_t>> notices;
    std::vector<std::pair<int, RuleEditRequest>> edits;
    std::vector<std::pair<int, RuleEditRequest>> done;
    std::vector<int> commands;
    std::vector<int> hitResets;

private:
    RulesStore& store_;
};

// Lets the display and the toolkit catch up with simulated input: the
// simulator has the display server handle each input before it returns, and
// a round trip with the server then proves that the events it produced have
// reached the toolkit, which handles them. Each further round takes in what
// the handlers of the last one asked of the display (a redraw, a focus
// change). No pause: a "nothing changed" check after it saw the input
// arrive, however slowly the machine delivered it.
inline void Settle(int rounds = 2) {
    for (int i = 0; i < rounds; ++i) gui::SyncWithDisplay();
}

inline void MoveMouseTo(wxWindow* window, wxPoint clientPoint) {
    wxUIActionSimulator sim;
    sim.MouseMove(window->ClientToScreen(clientPoint));
    Settle();
}

inline void ClickAt(wxWindow* window, wxPoint clientPoint) {
    MoveMouseTo(window, clientPoint);
    wxUIActionSimulator sim;
    sim.MouseClick();
    Settle();
}

inline void TypeText(wxWindow* window, const char* text) {
    window->SetFocus();
    Settle();
    wxUIActionSimulator sim;
    sim.Text(text);
    Settle();
}

// A cell typed into as its editor would: the value, then the change notice
// the table keeps its rows by.
inline void EditCell(wxGrid* grid, int row, int col, const char* text) {
    grid->SetCellValue(row, col, text);
    wxGridEvent changed(grid->GetId(), wxEVT_GRID_CELL_CHANGED, grid, row, col);
    grid->GetEventHandler()->ProcessEvent(changed);
}

// How many distinct colours a window shows: a blank picture has one or two.
inline size_t DistinctColours(wxWindow* window) {
    gui::ProcessPendingEvents();
    window->Update();
    const wxSize size = window->GetClientSize();
    if (size.x <= 0 || size.y <= 0) return 0;
    wxClientDC client(window);
    wxBitmap shot(size);
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, size.x, size.y, &client, 0, 0);
    memory.SelectObject(wxNullBitmap);
    const wxImage image = shot.ConvertToImage();
    std::set<uint32_t> colours;
    for (int y = 0; y < size.y; y += 2)
        for (int x = 0; x < size.x; x += 2)
            colours.insert((uint32_t(image.GetRed(x, y)) << 16) | (uint32_t(image.GetGreen(x, y)) << 8) |
                           image.GetBlue(x, y));
    return colours.size();
}

// The window's pixels as one string, to tell two pictures apart.
inline std::string Pixels(wxWindow* window, wxRect area) {
    gui::ProcessPendingEvents();
    window->Update();
    wxClientDC client(window);
    wxBitmap shot(area.GetSize());
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, area.width, area.height, &client, area.x, area.y);
    memory.SelectObject(wxNullBitmap);
    const wxImage image = shot.ConvertToImage();
    return std::string(reinterpret_cast<const char*>(image.GetData()), size_t(area.width) * area.height * 3);
}

// A rule window in a frame of its own over a store with three rules of every
// kind, in the light theme, with a recording frame host.
class RuleWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        profile_.values["Theme"] = kThemeLight;
        store_.Catalog = ThreeRulesCatalog();
    }
    void TearDown() override {
        if (frame_) frame_->Destroy();
        gui::ProcessPendingEvents();
    }
    // A new frame (the last one goes) and the panel a docking pane would give.
    wxPanel* NewPaneHost(const char* title, wxSize size) {
        if (frame_) frame_->Destroy();
        gui::ProcessPendingEvents();
        frame_ = new wxFrame(nullptr, wxID_ANY, title, wxPoint(20, 20), size);
        return new wxPanel(frame_);
    }
    // Shows `window`, filling its pane host, and waits for it to draw.
    void ShowInPane(wxWindow* window) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(window, 1, wxEXPAND);
        window->GetParent()->SetSizer(sizer);
        frame_->Show();
        frame_->Raise();
        Settle(20);
    }
    void Click(wxWindow* button) { ClickAt(button, wxPoint(button->GetSize().x / 2, button->GetSize().y / 2)); }

    MemoryProfile profile_;
    AppTheme theme_{&profile_};
    AppTheme::ScopedOverride use_{theme_};
    RulesStore store_;
    ScriptedPrompts prompts_;
    RecordingFrameHost host_{prompts_, store_};
    wxFrame* frame_ = nullptr;
};

}  // namespace corvane::test
