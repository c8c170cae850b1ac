// Typing in the real frame's text fields from outside, as a keyboard does it
// (xdotool through the display): every character reaches the field, and the
// one-key pane shortcuts act only where no text is being typed; a new rule's
// default name is what the first keys typed replace.

// The grids' field numbers come before anything that declares a plain Status.
#include "ui/grids/gui/FilterBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/FrameRoad.h"
#include "platform/gui/DockingManager.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/PaneHosts.h"
#include "ui/shell/commands/QuickRuleFactory.h"
#include "ui/tools/rules/gui/RuleEditorDlgs.h"
#include <wx/textctrl.h>
#include <wx/textentry.h>

namespace corvane::e2e {
namespace {

// The chart panes the shifted digits open.
constexpr int kChartPanes[] = {1015, 1016, 1017, 1018};
constexpr int kConverterPane = 1024;
constexpr int kComposerPane = 1023;

class TypingRoad : public FrameRoad {
protected:
    void SetUp() override {
        FrameRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    }
    void TearDown() override {
        // The next program on this display types on the layout it expects.
        if (layoutChanged_) RunProgram({"setxkbmap", "us"});
        FrameRoad::TearDown();
    }

    // A click in the middle of `window` through the display, then the loop
    // turned until the toolkit says the window has the focus.
    bool ClickToFocus(wxWindow* window, wxWindow* owner = nullptr) {
        frame->Raise();
        gui::ProcessPendingEvents();
        const wxRect rect = window->GetScreenRect();
        const wxPoint centre = rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2);
        return Pump(
            [&] {
                RunProgram({"xdotool", "mousemove", std::to_string(centre.x), std::to_string(centre.y), "click", "1"});
                gui::ProcessPendingEvents();
                for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
                    if (w == window || w == owner) return true;
                return false;
            },
            10s);
    }

    // The text a field holds once the loop has taken every key sent.
    std::string WaitForText(wxTextEntryBase& field, const std::string& expected) {
        Pump([&] { return field.GetValue().utf8_string() == expected; }, 10s);
        return field.GetValue().utf8_string();
    }

    bool AnyChartShown() {
        for (int pane : kChartPanes)
            if (frame->Docking()->IsPaneShown(pane)) return true;
        return false;
    }

    // The first editable text field below `window`, in creation order.
    static wxTextEntryBase* FirstField(wxWindow* window) {
        if (!window) return nullptr;
        if (auto* field = dynamic_cast<wxTextEntryBase*>(window); field && field->IsEditable() && window->IsShown())
            return field;
        for (wxWindow* child : window->GetChildren())
            if (wxTextEntryBase* found = FirstField(child)) return found;
        return nullptr;
    }

    void UseLayout(const std::string& layout) {
        ASSERT_EQ(RunProgram({"setxkbmap", layout}).code, 0) << "setxkbmap " << layout;
        layoutChanged_ = true;
    }

private:
    bool layoutChanged_ = false;
};

// The characters that sit on the shifted digits of a US keyboard, with the
// rest of the printable ASCII range around them.
constexpr char kTyped[] = "a@b#c$d%e&f^g*h(i)j_k+l!m~n`o{p}q|r:s\"t<u>v?w[x]y\\z;'/.,=-";

TEST_F(TypingRoad, EveryCharacterReachesEachKindOfTextFieldAndOpensNoPane) {
    OpenFrame();
    if (HasFatalFailure()) return;

    struct Field {
        const char* name;
        std::function<wxWindow*()> find;
    };
    const Field fields[] = {
        {"the quick filter box", [&]() -> wxWindow* { return frame->Grid(kOutgoingGrid)->FilterBar().SearchBox(); }},
        {"the data converter",
         [&]() -> wxWindow* {
             frame->RunCommand(33354);
             return dynamic_cast<wxWindow*>(FirstField(frame->GetPaneWindow(kConverterPane)));
         }},
        {"the composer",
         [&]() -> wxWindow* {
             frame->RunCommand(32829);
             return dynamic_cast<wxWindow*>(FirstField(frame->GetPaneWindow(kComposerPane)));
         }},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        wxWindow* window = f.find();
        gui::ProcessPendingEvents();
        ASSERT_NE(window, nullptr);
        auto* field = dynamic_cast<wxTextEntryBase*>(window);
        ASSERT_NE(field, nullptr);
        field->Clear();
        ASSERT_TRUE(ClickToFocus(window)) << "the field never took the focus";
        // What a field fills in when it takes the focus (the composer's
        // "http://") stays in front of the typed text.
        ASSERT_EQ(RunProgram({"xdotool", "key", "End"}).code, 0);
        gui::ProcessPendingEvents();
        const std::string expected = field->GetValue().utf8_string() + kTyped;
        ASSERT_EQ(RunProgram({"xdotool", "type", "--delay", "15", kTyped}).code, 0);
        EXPECT_EQ(WaitForText(*field, expected), expected);
        EXPECT_FALSE(AnyChartShown()) << "a typed character opened a chart pane";
        test::KeepScreenshot(frame, std::string("typing-") + f.name);
    }
}

TEST_F(TypingRoad, AShiftedDigitOpensItsChartWhereNoTextIsTyped) {
    OpenFrame();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(AnyChartShown());
    wxWindow* grid = frame->Grid(kOutgoingGrid)->View().GetGridWindow();
    ASSERT_TRUE(ClickToFocus(grid, frame->Grid(kOutgoingGrid)));
    ASSERT_EQ(RunProgram({"xdotool", "key", "shift+3"}).code, 0);
    EXPECT_TRUE(Pump([&] { return frame->Docking()->IsPaneShown(1015); }, 10s))
        << "Shift+3 in the grid opens the largest transactions";
}

// A layout whose "@", "{" and "€" need AltGr: the key reaches the field as
// the character, not as a shortcut.
TEST_F(TypingRoad, AltGrCharactersOfAGermanLayoutReachTheQuickFilterBox) {
    if (!ProgramExists("setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed (scripts/setup installs it)";
    OpenFrame();
    if (HasFatalFailure()) return;
    UseLayout("de");
    if (HasFatalFailure()) return;
    wxTextCtrl* box = frame->Grid(kOutgoingGrid)->FilterBar().SearchBox();
    box->Clear();
    ASSERT_TRUE(ClickToFocus(box));
    struct Stroke {
        const char* keys;
        const char* typed;
    };
    // On this layout Shift+2 types '"', Shift+3 '§' and Shift+7 '/'.
    const Stroke strokes[] = {{"ISO_Level3_Shift+q", "@"}, {"ISO_Level3_Shift+7", "{"}, {"ISO_Level3_Shift+e", "€"},
                              {"shift+2", "\""},            {"shift+3", "§"},           {"shift+7", "/"}};
    std::string expected;
    for (const Stroke& s : strokes) {
        ASSERT_EQ(RunProgram({"xdotool", "key", s.keys}).code, 0) << s.keys;
        expected += s.typed;
    }
    EXPECT_EQ(WaitForText(*box, expected), expected);
    EXPECT_FALSE(AnyChartShown());
}

// Each kind of new rule opens its editor with the default name in the name
// box, selected and with the focus: the first keys typed replace it.
TEST_F(TypingRoad, ANewRulesDefaultNameIsReplacedByWhatIsTyped) {
    ScopedRulesStoreInjection useRules(Rules());
    OpenFrameWithRules();
    if (HasFatalFailure()) return;
    const std::pair<int, int> editors[] = {
        {kCmdNewFilterRule, kPaneHttpFilterEditor},       {kCmdNewCaptureOnlyRule, kPaneCaptureOnlyEditor},
        {kCmdNewHighlightRule, kPaneHighlightingEditor},  {kCmdNewAutoResponderRule, kPaneAutoResponderEditor},
        {kCmdNewRedirectRule, kPaneTcpRedirectorEditor},  {kCmdNewHeaderRule, kPaneHttpModifierEditor},
    };
    for (const auto& [command, pane] : editors) {
        SCOPED_TRACE(command);
        frame->Raise();
        ASSERT_TRUE(frame->RunCommand(command));
        gui::ProcessPendingEvents();
        auto* host = dynamic_cast<CPaneToolsHost*>(frame->GetPane(pane));
        auto* editor = host ? dynamic_cast<CRuleEditorPaneDlg*>(host->Dialog()) : nullptr;
        ASSERT_NE(editor, nullptr);
        wxTextCtrl* name = editor->NameBox();
        ASSERT_TRUE(Pump([&] { return wxWindow::FindFocus() == name; }, 10s)) << "the name box has no focus";
        EXPECT_EQ(name->GetValue().utf8_string(), "Rule name");
        // Typed where the box is, with no click that would move the caret.
        const wxRect rect = name->GetScreenRect();
        ASSERT_EQ(RunProgram({"xdotool", "mousemove", std::to_string(rect.x + rect.width / 2),
                              std::to_string(rect.y + rect.height / 2), "type", "--delay", "15", "h2 out"})
                      .code,
                  0);
        EXPECT_EQ(WaitForText(*name, "h2 out"), "h2 out");
        test::KeepScreenshot(frame, "new-rule-name-" + std::to_string(command));
    }
}

}  // namespace
}  // namespace corvane::e2e