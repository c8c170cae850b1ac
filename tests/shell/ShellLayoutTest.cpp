// The main window's command table, ribbon arithmetic, docking layout, freeze
// key, left pane and session pruning, without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "../toolkit/NumericLocale.h"
#include "rules/RuleRecords.h"
#include "rules/RulesCatalog.h"
#include "ui/shell/core/CommandRouter.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/shell/core/GridFreezeKey.h"
#include "ui/shell/core/LeftActionPaneModel.h"
#include "ui/shell/core/RibbonModel.h"
#include "ui/shell/core/SessionPruning.h"

namespace corvane {
namespace {

// --- shortcuts and tooltips ---------------------------------------------------------

TEST(FormatShortcutText, ModifiersInOrderThenTheKey) {
    const AcceleratorEntry table[] = {
        {kAccelCtrl | kAccelShift | kAccelAlt, true, 'K', 1},
        {kAccelShift, true, '7', 2},
        {0, true, kVkF1 + 11, 3},  // F12
        {kAccelCtrl, true, kVkF24, 4},
        {kAccelAlt, false, '+', 5},
        {0, true, kVkDelete, 6},
        {0, true, 0x90, 7},  // a key the name lookup answers
        {kAccelCtrl, true, 'A', 8},
        {kAccelShift, true, 'B', 8},  // a second entry of the same command is not used
    };
    const auto names = [](int vk) { return vk == 0x90 ? std::string(80, 'n') : DefaultKeyName(vk); };
    const struct {
        int command;
        std::string expected;
    } cases[] = {
        {1, "Ctrl+Shift+Alt+K"}, {2, "Shift+7"},  {3, "F12"},  {4, "Ctrl+F24"},
        {5, "Alt++"},            {6, "Delete"},   {7, std::string(63, 'n')},
        {8, "Ctrl+A"},           {99, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(FormatShortcutText(table, c.command, names), c.expected);
    }
}

TEST(FormatShortcutText, TheMainTableGivesTheKeysUsersAreTold) {
    EXPECT_EQ(FormatShortcutText(32833), "Ctrl+P");
    EXPECT_EQ(FormatShortcutText(32783), "Ctrl+L");
    EXPECT_EQ(FormatShortcutText(32840), "Ctrl+Y");
    EXPECT_EQ(FormatShortcutText(59395), "F6");
    EXPECT_EQ(FormatShortcutText(32907), "Shift+7");
    EXPECT_EQ(FormatShortcutText(32804), "Ctrl+1");
    EXPECT_EQ(FormatShortcutText(32829), "");
}

TEST(BuildCommandTooltip, TitleAfterTheFirstLineFeedWithShortcutThenDescription) {
    const struct {
        const char* text;
        const char* shortcut;
        std::string expected;
    } cases[] = {
        {"Does things\nThing", "Ctrl+T", "Thing (Ctrl+T)\nDoes things"},
        {"Does things\nThing", "", "Thing\nDoes things"},
        {"Thing", "F5", "Thing (F5)"},
        {"Only a description\n", "F5", ""},
        {"", "", ""},
        {"One\nTwo\nThree", "", "Two\nThree\nOne"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BuildCommandTooltip(c.text, c.shortcut), c.expected);
    }
    EXPECT_EQ(BuildCommandTooltip(59396), "Summary (F4)\nShow the summary of the selected transactions");
    EXPECT_EQ(BuildCommandTooltip(12345), "");
}

TEST(CommandTable, EveryRibbonCommandHasATextAndAppearsOnOnePage) {
    std::map<int, int> onPages;
    for (const RibbonPageSpec& page : RibbonPages())
        for (const RibbonGroupSpec& group : page.groups)
            for (const RibbonButtonSpec& button : group.buttons) {
                ++onPages[button.command];
                for (int item : button.popupItems) EXPECT_FALSE(CommandTitle(item).empty()) << item;
            }
    ASSERT_EQ(LargeRibbonIconCommands().size(), 43u);
    for (int command : LargeRibbonIconCommands()) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(CommandTitle(command).empty());
        EXPECT_EQ(onPages[command], 1);
    }
    EXPECT_EQ(RibbonPages().front().id, kRibbonHomePageId);
    // Every accelerator names a command with a text.
    for (const AcceleratorEntry& entry : MainAcceleratorTable()) EXPECT_FALSE(CommandTitle(entry.command).empty());
}

// --- the profile selector's place and caption -------------------------------------------

// Every character is 7 pixels wide.
int Measure(std::string_view text) { return static_cast<int>(text.size()) * 7; }

TEST(RibbonCaptionLayout, SelectorWidthStaysWithinItsBoundsAndTheTabsLeaveAGap) {
    const struct {
        const char* name;
        int left, right, desired;
        RibbonCaptionLayout expected;
    } cases[] = {
        {"wide row, short caption: minimum", 0, 1000, 50, {860, 996, 854}},
        {"wide row, long caption: maximum", 0, 1000, 900, {796, 996, 790}},
        {"caption between the bounds", 100, 1000, 150, {846, 996, 840}},
        {"row under 136 px: the whole room", 10, 110, 50, {10, 106, 10}},
        {"right left of left", 300, 200, 50, {300, 300, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RibbonCaptionLayout got = ComputeRibbonCaptionLayout(c.left, c.right, c.desired, 136, 200, 4, 6);
        EXPECT_EQ(got.selectorLeft, c.expected.selectorLeft);
        EXPECT_EQ(got.selectorRight, c.expected.selectorRight);
        EXPECT_EQ(got.tabsRight, c.expected.tabsRight);
    }
    // A maximum below the minimum counts as the minimum.
    EXPECT_EQ(ComputeRibbonCaptionLayout(0, 1000, 500, 136, 100, 4, 6).selectorLeft, 996 - 136);
}

TEST(ShortenCaption, FitsTheRoomAndKeepsAmpersandsLiteral) {
    const struct {
        const char* caption;
        int room;
        std::string expected;
    } cases[] = {
        {"Rules: Default", 200, "Rules: Default"},
        {"Rules: A&B", 200, "Rules: A&&B"},
        {"Rules: Default", 70, "Rules: ..."},         // 7 characters and "..." fit
        {"Rules: Default", 7 * 14 - 1, "Rules: Def..."},  // one short of the whole
        {"Rules: Default", 14, "..."},                // smaller than "...": still "..."
        {"Rules: Default", 0, "..."},
        {"A&&&&&&&", 7 * 6, "A&&..."},                // the escaped head must fit
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " in " + std::to_string(c.room));
        const std::string got = ShortenCaption(c.caption, c.room, Measure);
        EXPECT_EQ(got, c.expected);
        if (got != "...") {
            EXPECT_LE(Measure(got), c.room);
        }
    }
}

TEST(LayoutTabRowCaption, ScalesItsMetricsAndShortensToTheSelectorsRoom) {
    // 2x: minimum 272, maximum 400, padding 48, margin 8, gap 12.
    const RibbonSelectorPlacement placement =
        LayoutTabRowCaption("Rules: a very long profile name that goes on and on", 0, 2000, 2.0, Measure);
    EXPECT_EQ(placement.layout.selectorRight, 1992);
    EXPECT_EQ(placement.layout.selectorLeft, 1992 - 400);
    EXPECT_EQ(placement.layout.tabsRight, 1992 - 400 - 12);
    EXPECT_LE(Measure(placement.caption), 400 - 48);
    EXPECT_EQ(placement.caption.substr(placement.caption.size() - 3), "...");
}

TEST(RulesProfileMenu, OneItemPerProfileTheActiveCheckedAndManageInAGroupOfItsOwn) {
    RulesCatalog catalog;
    catalog.Profiles = {RulesProfile("profile-1", "Work & Play"), RulesProfile("profile-2", "Home")};
    catalog.ActiveId = "profile-2";
    const RulesProfileMenu menu = BuildRulesProfileMenu(catalog);
    ASSERT_TRUE(menu.valid);
    EXPECT_EQ(menu.selectorText, "Rules: Home");
    EXPECT_EQ(menu.profileIds, (std::vector<std::string>{"profile-1", "profile-2"}));
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[0].caption, "Work && Play");
    EXPECT_EQ(menu.items[0].parameter, 1);
    EXPECT_FALSE(menu.items[0].checked);
    EXPECT_TRUE(menu.items[1].checked);
    EXPECT_EQ(menu.items[1].command, kCmdProfileItem);
    EXPECT_EQ(menu.items[2].command, kCmdManageProfiles);
    EXPECT_TRUE(menu.items[2].beginsGroup);

    catalog.ActiveId = "gone";
    EXPECT_FALSE(BuildRulesProfileMenu(catalog).valid);
}

// --- the disabled picture ------------------------------------------------------------

TEST(MakeDisabledPicture, GreyWithFortyFivePercentOfTheAlpha) {
    IconPicture picture{3, 1, true, {255, 0, 0, 255, /**/ 0, 255, 0, 100, /**/ 10, 20, 30, 1}};
    const IconPicture grey = MakeDisabledPicture(picture);
    ASSERT_EQ(grey.rgba.size(), 12u);
    for (int i = 0; i < 3; ++i) {
        const uint8_t* p = &grey.rgba[static_cast<size_t>(i) * 4];
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
    }
    EXPECT_EQ(grey.rgba[0], 76);    // red's luminance
    EXPECT_EQ(grey.rgba[4], 150);   // green's
    EXPECT_EQ(grey.rgba[3], 114);   // 255 * 45 / 100
    EXPECT_EQ(grey.rgba[7], 45);
    EXPECT_EQ(grey.rgba[11], 0);    // integer multiply-divide rounds down

    // Without an alpha channel every pixel counts as opaque.
    IconPicture opaque{1, 1, false, {0, 0, 0, 0}};
    const IconPicture disabled = MakeDisabledPicture(opaque);
    EXPECT_TRUE(disabled.hasAlpha);
    EXPECT_EQ(disabled.rgba[3], 114);
}

// --- command dispatch ----------------------------------------------------------------

TEST(CommandRouter, UnregisteredCommandsAreGreyedAndDisabledOnesDoNotRun) {
    CommandRouter router;
    int ran = 0;
    bool enabled = false;
    EXPECT_EQ(router.StateOf(32777), CommandState{});
    EXPECT_FALSE(router.Execute(32777));
    router.Register(32777, [&] { ++ran; }, [&] { return CommandState{enabled, true}; });
    EXPECT_FALSE(router.Execute(32777));
    enabled = true;
    EXPECT_TRUE(router.Execute(32777));
    EXPECT_EQ(router.StateOf(32777), (CommandState{true, true}));
    router.Register(32783, [&] { router.Unregister(32783); });
    EXPECT_EQ(router.RegisteredIds(), (std::vector<int>{32777, 32783}));
    EXPECT_TRUE(router.Execute(32783));  // a handler may take itself out while it runs
    EXPECT_FALSE(router.IsRegistered(32783));
    EXPECT_EQ(router.RegisteredIds(), std::vector<int>{32777});
    EXPECT_EQ(ran, 1);
}

// --- docking layout --------------------------------------------------------------------

std::set<int> OpenPanes(const DockLayoutModel& model) {
    std::set<int> open;
    for (const auto& pane : model.Panes())
        if (!pane.closed) open.insert(pane.id);
    return open;
}

TEST(DockLayoutModel, TheBottomLayoutShowsTheActionsAndBothDetailViewsSideBySide) {
    DockLayoutModel model;
    model.CreateDockingPanes(std::nullopt);
    EXPECT_EQ(model.Panes().size(), DockPaneTable().size());
    EXPECT_EQ(OpenPanes(model), (std::set<int>{1031, 1011, 1012}));
    const auto* request = model.GroupOf(1011);
    const auto* response = model.GroupOf(1012);
    ASSERT_TRUE(request && response);
    EXPECT_NE(request, response);
    EXPECT_EQ(request->side, DockSide::Bottom);
    EXPECT_EQ(response->side, DockSide::Bottom);
    EXPECT_EQ(response->row, request->row);
    EXPECT_EQ(response->position, request->position + 1);
    // The tool panes are tabs of two groups.
    EXPECT_EQ(model.GroupOf(1033), model.GroupOf(1019));
    EXPECT_EQ(model.GroupOf(1024), model.GroupOf(1005));
    EXPECT_EQ(model.GroupOf(1031)->side, DockSide::Left);
    EXPECT_EQ(model.GroupOf(1031)->width, kLeftPaneWidth);
}

TEST(DockLayoutModel, TheSideLayoutStacksTheDetailViewsAtTheRightAndCollapsesTheAnalysisGroup) {
    DockLayoutModel model;
    model.CreateDockingPanes(std::nullopt);
    model.ApplyLayout(1, false);
    const auto* request = model.GroupOf(1011);
    const auto* response = model.GroupOf(1012);
    EXPECT_EQ(request->side, DockSide::Right);
    EXPECT_EQ(response->side, DockSide::Right);
    EXPECT_EQ(response->position, request->position + 1);
    EXPECT_TRUE(model.IsAutoHidden(1005));
    EXPECT_TRUE(model.IsAutoHidden(1032));
    EXPECT_FALSE(model.IsOpen(1019));
    EXPECT_FALSE(model.IsAutoHidden(1011));
}

TEST(DockLayoutModel, ASwitchThatKeepsStateLeavesEveryLayoutPaneAsItWas) {
    DockLayoutModel model;
    model.CreateDockingPanes(std::nullopt);
    model.RevealPane(1021);  // a rule list opened by the user
    model.RevealPane(1013);
    model.SetGroupAutoHidden(1013, true);
    model.Close(1012);
    const std::vector<DockPaneState> before = model.PaneStates();
    model.ApplyLayout(1, true);
    EXPECT_EQ(model.PaneStates(), before);
    model.ApplyLayout(0, true);
    EXPECT_EQ(model.PaneStates(), before);
    // Without keeping the state the layout's own states come back.
    model.ApplyLayout(0, false);
    EXPECT_EQ(OpenPanes(model), (std::set<int>{1031, 1011, 1012}));
}

TEST(DockLayoutModel, RevealingWithEveryRightPaneClosedDocksAtTheRightEdge) {
    DockLayoutModel model;
    model.CreateDockingPanes(std::nullopt);
    model.RevealPane(1023);
    const auto* group = model.GroupOf(1023);
    EXPECT_EQ(group->side, DockSide::Right);
    EXPECT_EQ(group->panes, std::vector<int>{1023});
    EXPECT_TRUE(model.IsOpen(1023));
    // The next one joins the open right-side pane's group as a tab.
    model.RevealPane(1014);
    EXPECT_EQ(model.GroupOf(1014), model.GroupOf(1023));
    EXPECT_EQ(model.GroupOf(1014)->selected, 1014);
    // Only right-side panes are revealed this way.
    model.Close(1011);
    model.RevealPane(1011);
    EXPECT_FALSE(model.IsOpen(1011));
}

TEST(DockLayoutModel, ASavedLayoutComesBackAndAnOlderOneWithoutTheNewestPaneGetsItClosed) {
    DockLayoutModel model;
    model.CreateDockingPanes(std::nullopt);
    model.ApplyLayout(1, false);
    model.RevealPane(1021);
    model.SetGroupSize(1011, 640, 280);
    const std::string saved = model.SaveText();

    DockLayoutModel again;
    again.CreateDockingPanes(saved);
    EXPECT_EQ(again.GroupOf(1011)->side, DockSide::Right);
    EXPECT_EQ(again.GroupOf(1011)->width, 640);
    EXPECT_TRUE(again.IsOpen(1021));
    EXPECT_TRUE(again.IsAutoHidden(1005));

    // The same text without pane 1033, as an older version wrote it.
    std::string older = saved;
    const size_t at = older.find(" 1033");
    ASSERT_NE(at, std::string::npos);
    older.erase(at, 5);
    const size_t closed = older.find("closed 1033\n");
    if (closed != std::string::npos) older.erase(closed, 12);
    DockLayoutModel old;
    old.CreateDockingPanes(older);
    ASSERT_TRUE(old.Exists(1033));
    EXPECT_FALSE(old.IsOpen(1033));
    EXPECT_EQ(old.GroupOf(1033)->side, DockSide::Right);
    // Every rule editor starts closed after a load.
    for (int editor : {1022, 1020, 1026, 1028, 1030}) EXPECT_FALSE(old.IsOpen(editor)) << editor;
    EXPECT_TRUE(old.IsOpen(1031));
}

TEST(DockLayoutModel, ATextItDoesNotUnderstandIsIgnored) {
    DockLayoutModel good;
    good.CreateDockingPanes(std::nullopt);
    const std::string saved = good.SaveText();
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"other version", "CorvaneDockLayout 2\n" + saved.substr(saved.find('\n') + 1)},
        {"unknown pane", saved + "group 1 0 0 0 10 10 4242 4242\n"},
        {"pane twice", saved + "group 1 5 0 0 10 10 1019 1019\n"},
        {"bad side", "CorvaneDockLayout 1\ngroup 7 0 0 0 58 400 1031 1031\n"},
        {"no detail views", "CorvaneDockLayout 1\ngroup 0 0 0 0 58 400 1031 1031\n"},
        {"comma numbers", "CorvaneDockLayout 1\ngroup 0 0 0 0 58,5 400 1031 1031\n"},
        {"closed unknown", saved + "closed 999\n"},
        {"strange line", saved + "float 1011\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DockLayoutModel model;
        model.CreateDockingPanes(c.text);
        EXPECT_EQ(OpenPanes(model), (std::set<int>{1031, 1011, 1012}));  // the bottom layout instead
        EXPECT_EQ(model.Groups(), good.Groups());
    }
}

// The saved text and the sizes in it do not follow the process's number format.
class DockLayoutLocaleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DockLayoutLocaleTest, TheSavedTextIsTheSameAndLoadsBackUnderEveryNumberFormat) {
    DockLayoutModel model;
    model.CreateDockingPanes(std::nullopt);
    model.RevealPane(1021);
    model.SetGroupSize(1021, 1234, 567);
    const std::string reference = model.SaveText();
    test::ScopedNumericLocale locale(GetParam());
    if (!locale.active()) GTEST_SKIP() << GetParam() << " is not installed (scripts/setup generates it)";
    EXPECT_EQ(model.SaveText(), reference);
    DockLayoutModel again;
    again.CreateDockingPanes(reference);
    EXPECT_EQ(again.GroupOf(1021)->width, 1234);
    EXPECT_EQ(again.SaveText(), reference);
    EXPECT_EQ(FormatShortcutText(32851), "F5");
}

INSTANTIATE_TEST_SUITE_P(NumberFormats, DockLayoutLocaleTest, ::testing::Values("C", test::kDecimalCommaLocale));

TEST(RespondToPaneAction, TheLeftPaneStaysWhereItIsAndNothingDocksAgainstIt) {
    const struct {
        const char* name;
        PaneAction action;
        bool cancel;
    } cases[] = {
        {"left pane floated", {kPaneActionFloating, kLeftActionPaneId}, true},
        {"left pane hidden", {kPaneActionHiding, kLeftActionPaneId}, true},
        {"left pane closed", {kPaneActionClosing, kLeftActionPaneId}, false},
        {"dock left without target", {kPaneActionDocking, 1021, false, false, DockSide::Left}, true},
        {"dock top without target", {kPaneActionDocking, 1021, false, false, DockSide::Top}, true},
        {"dock bottom beside the left pane", {kPaneActionDocking, 1021, true, true, DockSide::Bottom}, true},
        {"dock bottom beside a pane", {kPaneActionDocking, 1021, true, false, DockSide::Bottom}, false},
        {"dock right without target", {kPaneActionDocking, 1021, false, false, DockSide::Right}, false},
        {"dock right of the left pane", {kPaneActionDocking, 1021, true, true, DockSide::Right}, false},
        {"tab into the left pane", {kPaneActionAttaching, 1021, true, true}, true},
        {"tab into another group", {kPaneActionAttaching, 1021, true, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RespondToPaneAction(c.action).cancel, c.cancel);
    }
    const PaneActionResponse closed = RespondToPaneAction({kPaneActionClosed, 1011});
    EXPECT_TRUE(closed.relayout && closed.closeHandling && closed.fixLeftPane);
    EXPECT_FALSE(RespondToPaneAction({kPaneActionClosed, kLeftActionPaneId}).fixLeftPane);
    EXPECT_TRUE(RespondToPaneAction({kPaneActionSplitterMoving, 1011}).beginSizeMove);
    EXPECT_TRUE(RespondToPaneAction({kPaneActionSplitterMoved, 1011}).endSizeMove);
    EXPECT_TRUE(RespondToPaneAction({kPaneActionExpanded, 1014}).scheduleRefresh);
}

// --- freeze key --------------------------------------------------------------------------

TEST(GridFreezeKey, HeldCtrlFreezesOnlyAfterItsTimeAndWithoutOtherKeys) {
    struct Step {
        char what;  // d ctrl down, u ctrl up, o other key, t tick, x deactivate
        uint32_t tick;
        FreezeChange expected;
        bool focusInGrid = true;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"Ctrl+C within 200 ms",
         {{'d', 1000, FreezeChange::None}, {'o', 1050, FreezeChange::None}, {'t', 1300, FreezeChange::None},
          {'t', 1500, FreezeChange::None}}},
        {"300 ms held",
         {{'d', 1000, FreezeChange::None}, {'t', 1150, FreezeChange::None}, {'t', 1300, FreezeChange::Freeze},
          {'t', 1350, FreezeChange::None}, {'o', 1360, FreezeChange::None}, {'t', 1400, FreezeChange::None},
          {'u', 1450, FreezeChange::None}, {'t', 1450, FreezeChange::Unfreeze}}},
        {"199 ms is not enough",
         {{'d', 1000, FreezeChange::None}, {'t', 1199, FreezeChange::None}, {'t', 1200, FreezeChange::Freeze}}},
        {"focus outside the grids",
         {{'d', 1000, FreezeChange::None}, {'t', 1300, FreezeChange::None, false}}},
        {"deactivation ends it",
         {{'d', 1000, FreezeChange::None}, {'t', 1300, FreezeChange::Freeze}, {'x', 1320, FreezeChange::Unfreeze},
          {'t', 1350, FreezeChange::None}, {'t', 1520, FreezeChange::Freeze}}},
        {"tick count wraps",
         {{'d', 0xFFFFFF00u, FreezeChange::None}, {'t', 0x00000010u, FreezeChange::Freeze}}},
        {"focus leaves while frozen",
         {{'d', 1000, FreezeChange::None}, {'t', 1300, FreezeChange::Freeze}, {'t', 1350, FreezeChange::Unfreeze, false},
          {'t', 1400, FreezeChange::None}, {'t', 1560, FreezeChange::Freeze}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GridFreezeKey key;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            FreezeChange got = FreezeChange::None;
            switch (s.what) {
                case 'd': key.OnCtrlDown(s.tick); break;
                case 'u': key.OnCtrlUp(); break;
                case 'o': key.OnOtherKey(); break;
                case 't': got = key.OnTick(s.tick, true, s.focusInGrid); break;
                case 'x': got = key.Deactivate(s.tick); break;
            }
            EXPECT_EQ(got, s.expected);
        }
    }
    // An inactive application's tick also ends a freeze.
    GridFreezeKey key;
    key.OnCtrlDown(0);
    ASSERT_EQ(key.OnTick(300, true, true), FreezeChange::Freeze);
    EXPECT_EQ(key.OnTick(350, false, true), FreezeChange::Unfreeze);
    EXPECT_FALSE(key.frozen());
}

// --- the left pane ------------------------------------------------------------------------

TEST(LeftActionPane, TheGroupsStackDownTheTopAndTheLastTwoButtonsSitAtTheBottom) {
    EXPECT_EQ(LeftPaneMinimumHeight(1.0), 576);
    EXPECT_EQ(LeftPaneMinimumHeight(2.0), 2 * 576 - 2);  // the two 1-px lines are not scaled

    const LeftPaneLayout tall = RecalcLeftPaneLayout(58, 576, 1.0);
    ASSERT_TRUE(tall.topPlaced && tall.bottomPlaced);
    const int expectedY[] = {8, 50, 92, 134, 176, 231, 370, 273, 315, 412, 454, 496, 538};
    for (int i = 0; i < kLeftPaneButtonCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tall.buttons[static_cast<size_t>(i)], (PixelRect{13, expectedY[i], 32, 32}));
    }
    EXPECT_EQ(tall.dividers[0], (PixelRect{0, 220, 58, 1}));
    EXPECT_EQ(tall.dividers[1], (PixelRect{0, 359, 58, 1}));
    EXPECT_EQ(tall.buttons[12].y + 32, 576 - 6);

    // Shorter than its minimum: the bottom buttons overlap rather than leave.
    const LeftPaneLayout shortPane = RecalcLeftPaneLayout(58, 60, 1.0);
    EXPECT_EQ(shortPane.buttons[11].y, 8);
    EXPECT_EQ(shortPane.buttons[12].y, 50);

    const LeftPaneLayout narrow = RecalcLeftPaneLayout(20, 576, 1.0);
    EXPECT_EQ(narrow.buttons[0].x, 0);
    EXPECT_FALSE(RecalcLeftPaneLayout(0, 576, 1.0).topPlaced);
    EXPECT_FALSE(RecalcLeftPaneLayout(58, 0, 1.0).bottomPlaced);
    EXPECT_TRUE(RecalcLeftPaneLayout(58, 0, 1.0).topPlaced);
}

// A pane shorter than its minimum height but tall enough for the buttons
// (a small screen's frame) draws its gaps narrower: no two buttons overlap,
// none leaves the pane, and each divider lies between two buttons.
TEST(LeftActionPane, AShorterPaneNarrowsItsGapsSoNoButtonsOverlap) {
    for (const double scale : {1.0, 1.5}) {
        const int size = static_cast<int>(32 * scale);
        const int minimum = LeftPaneMinimumHeight(scale);
        for (const int height : {kLeftPaneButtonCount * size + 2, kLeftPaneButtonCount * size + 40, minimum - 100,
                                 minimum - 1}) {
            SCOPED_TRACE(std::to_string(scale) + " " + std::to_string(height));
            const LeftPaneLayout layout = RecalcLeftPaneLayout(58, height, scale);
            ASSERT_TRUE(layout.topPlaced && layout.bottomPlaced);
            for (int i = 0; i < kLeftPaneButtonCount; ++i) {
                const PixelRect& a = layout.buttons[static_cast<size_t>(i)];
                EXPECT_GE(a.y, 0) << i;
                EXPECT_LE(a.y + a.height, height) << i;
                for (int j = i + 1; j < kLeftPaneButtonCount; ++j) {
                    const PixelRect& b = layout.buttons[static_cast<size_t>(j)];
                    EXPECT_TRUE(a.y + a.height <= b.y || b.y + b.height <= a.y) << i << " and " << j << " overlap";
                }
                for (const PixelRect& line : layout.dividers)
                    EXPECT_TRUE(line.y >= a.y + a.height || line.y < a.y) << "a divider crosses " << i;
            }
            // The settings and help buttons come after the last group.
            EXPECT_GE(layout.buttons[11].y, layout.buttons[10].y + size);
        }
    }
}

TEST(LeftActionPane, EveryButtonHasATooltipAndEveryItemATitle) {
    ASSERT_EQ(LeftPaneButtons().size(), 13u);
    std::set<int> ids;
    for (const LeftPaneButton& button : LeftPaneButtons()) {
        SCOPED_TRACE(button.svgResource);
        ids.insert(button.controlId);
        EXPECT_NE(button.command == 0, button.popup.empty());
        const std::string tooltip = button.literalTooltip ? button.literalTooltip : BuildCommandTooltip(button.command);
        EXPECT_FALSE(tooltip.empty());
        std::vector<std::span<const PopupItem>> todo{button.popup};
        while (!todo.empty()) {
            auto items = todo.back();
            todo.pop_back();
            for (const PopupItem& item : items) {
                EXPECT_TRUE(item.caption || !CommandTitle(item.command).empty()) << item.command;
                if (!item.submenu.empty()) todo.push_back(item.submenu);
            }
        }
    }
    EXPECT_EQ(ids.size(), 13u);
    EXPECT_EQ(BuildCommandTooltip(LeftPaneButtons()[5].command), "Timeline (F5)\nShow the timeline of the selected transactions");
}

// --- session pruning ---------------------------------------------------------------------

TEST(ShouldRebuildGrids, LargeRemovalsRefillUnlessAFilterOrTheFreezeWouldBeLost) {
    const struct {
        const char* name;
        size_t removed, session;
        GridRemovalState state;
        bool rebuild;
    } cases[] = {
        {"999 of 3000", 999, 3000, {}, false},
        {"1000 of 3000", 1000, 3000, {}, true},
        {"half of a small session", 10, 20, {}, true},
        {"under half", 9, 20, {}, false},
        {"1000 with a filter text", 1000, 3000, {true, false, false}, false},
        {"half with a column filter", 10, 20, {false, true, false}, false},
        {"1000 while frozen", 1000, 3000, {false, false, true}, false},
        {"nothing", 0, 0, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShouldRebuildGrids(c.removed, c.session, c.state), c.rebuild);
    }
}

HttpFilterRule Rule(int32_t id, std::string url, std::string app, int32_t captureOnly) {
    HttpFilterRule rule;
    rule.Id = id;
    rule.Name = "r" + std::to_string(id);
    rule.UrlMatch = 1;  // contains
    rule.Url = std::move(url);
    rule.App = std::move(app);
    rule.CaptureOnly = captureOnly;
    return rule;
}

TEST(SelectRecordsForFilterRule, FilterOutAndCaptureOnlyRulesTakeWhatTheyWould) {
    const std::vector<FilterRuleSubject> records = {
        {"GET http://ads.example/x HTTP/1.1\r\nHost: ads.example\r\n\r\n", "firefox", "10.0.0.1",
         "http://ads.example/x"},
        {"GET http://news.example/ HTTP/1.1\r\nHost: news.example\r\n\r\n", "curl", "10.0.0.2",
         "http://news.example/"},
        {"GET http://ads.example/y HTTP/1.1\r\nHost: ads.example\r\n\r\n", "", "10.0.0.3", "http://ads.example/y"},
    };
    RulesProfile plain("profile-1", "Default");
    plain.HttpFilterRules = {Rule(1, "ads.example", "", 0)};
    RulesProfile captureOnly("profile-1", "Default");
    captureOnly.HttpFilterRules = {Rule(2, "", "curl", 1)};

    const struct {
        const char* name;
        const RulesProfile* active;
        HttpFilterRule rule;
        std::vector<size_t> expected;
        bool hit;
    } cases[] = {
        {"filter-out rule removes what it matches", &plain, Rule(1, "ads.example", "", 0), {0, 2}, true},
        {"filter-out rule while a capture-only app rule is on", &captureOnly, Rule(7, "ads.example", "", 0), {}, true},
        {"capture-only rule of the profile removes other apps, not unnamed ones", &captureOnly, Rule(2, "", "curl", 1),
         {0}, false},
        {"capture-only rule not of the active profile", &plain, Rule(2, "", "curl", 1), {}, true},
        {"no active profile", nullptr, Rule(1, "ads.example", "", 0), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectRecordsForFilterRule(c.active, c.rule, records), c.expected);
        EXPECT_EQ(CountsAsFilterHit(c.active, c.rule), c.hit);
    }
}

}  // namespace
}  // namespace corvane
