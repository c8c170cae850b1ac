// The toolkit's controls as a user meets them: real windows on a virtual
// display, driven through the handlers their mouse and keys reach, with the
// colours the themes fix read back from the screen.

#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/dcmemory.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/propgrid/propgrid.h>
#include <wx/scrolbar.h>
#include <wx/stc/stc.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/PopupControl.h"
#include "platform/gui/Prompts.h"
#include "platform/gui/ThemeHooks.h"
#include "platform/gui/ToolTipContext.h"
#include "platform/gui/WindowKit.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "toolkit/MemoryProfile.h"
#include "ui/grids/ReportTheme.h"
#include "ui/grids/gui/PropertyGridControl.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/EditWithIcon.h"
#include "ui/toolkit/gui/MyComboBox.h"
#include "ui/toolkit/gui/MyPropertyGrid.h"
#include "ui/toolkit/gui/PopupThemeUpdate.h"

#include "ui/toolkit/gui/SvgIconButton.h"
#include "ui/toolkit/gui/SyntaxEditControl.h"
#include "ui/toolkit/gui/ThemedButton.h"
#include "ui/toolkit/gui/ThemedDialog.h"
#include "ui/toolkit/gui/ThemedStatic.h"
#include "ui/toolkit/gui/ThemedTabArt.h"
#include "ui/toolkit/gui/UndecryptedTrafficDlg.h"
#include "ui/toolkit/gui/WindowHelpers.h"

namespace corvane {
namespace {

wxPoint Centre(const wxRect& r) { return wxPoint(r.x + r.width / 2, r.y + r.height / 2); }
wxRect ToWx(const Rect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }

class ToolkitControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        profile_.values["Theme"] = kThemeLight;
        frame_ = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(0, 0), wxSize(520, 360));
        panel_ = new wxPanel(frame_);
        sizer_ = new wxBoxSizer(wxVERTICAL);
        panel_->SetSizer(sizer_);
        auto* frameSizer = new wxBoxSizer(wxVERTICAL);
        frameSizer->Add(panel_, 1, wxEXPAND);
        frame_->SetSizer(frameSizer);
    }
    void TearDown() override {
        if (frame_) frame_->Destroy();
        gui::ProcessPendingEvents();
    }
    void ShowAll() {
        frame_->Layout();
        frame_->Show();
        gui::ProcessPendingEvents();
    }

    test::MemoryProfile profile_;
    AppTheme theme_{&profile_};
    AppTheme::ScopedOverride use_{theme_};
    wxFrame* frame_ = nullptr;
    wxPanel* panel_ = nullptr;
    wxBoxSizer* sizer_ = nullptr;
};

TEST_F(ToolkitControlsTest, AnIconButtonClicksOnlyWhenPressedAndReleasedInsideWhileEnabled) {
    auto* button = new CSvgIconButton();
    ASSERT_TRUE(button->Create(panel_, 4100, wxDefaultPosition, wxSize(40, 40)));
    button->SetSvgResource("RIBBON_SVG_COPY");
    button->SetToolTipText("Copy\nCopies the selection");
    button->UpdateIcons();
    sizer_->Add(button, 0, wxALL, 8);
    int clicks = 0;
    panel_->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicks += e.GetId() == 4100; });
    ShowAll();
    const wxPoint inside(20, 20);
    const wxPoint outside(200, 200);
    struct Case {
        const char* name;
        bool enabled;
        wxPoint release;
        int clicks;
    };
    const Case cases[] = {
        {"pressed and released inside", true, inside, 1},
        {"released outside", true, outside, 0},
        {"disabled", false, inside, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clicks = 0;
        button->Enable(c.enabled);
        test::SendMouse(button, wxEVT_MOTION, inside);
        test::SendMouse(button, wxEVT_LEFT_DOWN, inside);
        test::SendMouse(button, wxEVT_LEFT_UP, c.release);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_FALSE(button->IsPressed());
    }
    button->Enable(true);
    // The picture is drawn in the theme's colour on the theme's background.
    EXPECT_TRUE(test::ShowsColour(button, gui::ToColour(HtmlColor(0xFFFFFF))));
    EXPECT_TRUE(test::KeepScreenshot(frame_, "icon-button-light"));
    // Its tooltip: the title before the line feed, the description after.
    button->ToolTips().Show({"Copy", "Copies the selection"}, button->ClientToScreen(wxPoint(0, 44)));
    ASSERT_TRUE(button->ToolTips().IsShown());
    EXPECT_EQ(button->ToolTips().MaxTipWidth(), 420);
    EXPECT_TRUE(test::ShowsColour(button->ToolTips().TipWindow(), button->ToolTips().BackColour()));
    button->ToolTips().Hide();
}

TEST_F(ToolkitControlsTest, TheSearchBoxClearButtonEmptiesTheTextWithOneChange) {
    auto* box = new CEditWithIcon();
    ASSERT_TRUE(box->Create(panel_, 4200, wxDefaultPosition, wxSize(240, 28)));
    box->SetCueBanner("Filter");
    sizer_->Add(box, 0, wxALL, 8);
    std::vector<std::string> changes;
    panel_->Bind(wxEVT_TEXT, [&](wxCommandEvent& e) {
        if (e.GetId() == 4200) changes.push_back(box->GetText());
    });
    ShowAll();
    EXPECT_FALSE(box->IsClearButtonShown());
    // The cue shows in the empty box, focused too, in the theme's cue colour.
    box->GetTextControl()->SetFocus();
    gui::ProcessPendingEvents();
    EXPECT_TRUE(box->IsCueShown());
    ASSERT_TRUE(box->GetCueWindow()->IsShown());
    EXPECT_TRUE(test::ShowsColour(box->GetCueWindow(), gui::ToColour(CueTextColor(kThemeLight))));

    // Typing shows the clear button and hides the cue.
    box->GetTextControl()->WriteText("abc");
    gui::ProcessPendingEvents();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), "abc");
    EXPECT_TRUE(box->IsClearButtonShown());
    EXPECT_FALSE(box->IsCueShown());
    EXPECT_FALSE(box->GetCueWindow()->IsShown());
    const EditWithIconLayout layout = box->CurrentLayout();
    EXPECT_EQ(layout.rightMargin, ScaleForDpi(26, box->GetDPI().x > 0 ? box->GetDPI().x : 96));

    // Hovering paints the hot circle in the theme's colour.
    const wxPoint clear = Centre(ToWx(layout.clearButton));
    test::SendMouse(box, wxEVT_MOTION, clear);
    EXPECT_TRUE(box->IsClearHot());
    const wxRect circle = ToWx(layout.clearCircle);
    wxColour seen = test::WaitForPixel(box, [&](wxSize) { return wxPoint(circle.x + circle.width / 2, circle.y + 2); },
                                       gui::ToColour(HtmlColor(0xEBF1F6)));
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0xEBF1F6)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_TRUE(test::KeepScreenshot(box, "search-box-hot-light"));

    // Pressed on the button and released outside: the text stays.
    changes.clear();
    test::SendMouse(box, wxEVT_LEFT_DOWN, clear);
    EXPECT_TRUE(box->IsClearPressed());
    test::SendMouse(box, wxEVT_LEFT_UP, wxPoint(4, 4));
    EXPECT_EQ(box->GetText(), "abc");
    EXPECT_TRUE(changes.empty());
    // Released on it: emptied, and the parent hears once.
    test::SendMouse(box, wxEVT_LEFT_DOWN, clear);
    test::SendMouse(box, wxEVT_LEFT_UP, clear);
    gui::ProcessPendingEvents();
    EXPECT_EQ(box->GetText(), "");
    EXPECT_EQ(changes, std::vector<std::string>{""});
    EXPECT_FALSE(box->IsClearButtonShown());

    // Read-only or disabled boxes with text show no clear button.
    box->SetText("xyz");
    box->SetReadOnly(true);
    EXPECT_FALSE(box->IsClearButtonShown());
    box->SetReadOnly(false);
    box->Enable(false);
    EXPECT_FALSE(box->IsClearButtonShown());
    box->Enable(true);

    // Dark: the hot circle takes the dark colour.
    ASSERT_TRUE(theme_.SetTheme(kThemeDark).ok());
    box->ApplyTheme();
    test::SendMouse(box, wxEVT_MOTION, clear);
    seen = test::WaitForPixel(box, [&](wxSize) { return wxPoint(circle.x + circle.width / 2, circle.y + 2); },
                              gui::ToColour(HtmlColor(0x333B47)));
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0x333B47)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_TRUE(test::KeepScreenshot(box, "search-box-hot-dark"));
}

// Drawing the pictures is the button's costly part: the same picture for the
// same theme is not drawn again, the hot one waits for the mouse, and a new
// theme draws them in its colours.
TEST_F(ToolkitControlsTest, AnIconButtonDrawsItsPicturesOncePerThemeAndTheHotOneOnHover) {
    auto* button = new CSvgIconButton();
    ASSERT_TRUE(button->Create(panel_, 4101, wxDefaultPosition, wxSize(40, 40)));
    button->SetSvgResource("RIBBON_SVG_COPY");
    button->UpdateIcons();
    sizer_->Add(button, 0, wxALL, 8);
    ShowAll();
    const wxBitmap light = button->NormalPicture();
    ASSERT_TRUE(light.IsOk());
    button->UpdateIcons();
    EXPECT_TRUE(button->NormalPicture().IsSameAs(light)) << "the same theme keeps the pictures";

    // The strokes are thin and smoothed: the pixel that stands out most from
    // the background tells which picture is shown (the hot one stands out
    // more than the one at rest, in both themes).
    const auto standsOut = [&](const wxColour& back) {
        gui::ProcessPendingEvents();
        button->Refresh();
        button->Update();
        const wxImage image = test::CaptureClient(button);
        int most = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                most = std::max({most, std::abs(image.GetRed(x, y) - back.Red()),
                                 std::abs(image.GetGreen(x, y) - back.Green()),
                                 std::abs(image.GetBlue(x, y) - back.Blue())});
        return most;
    };
    for (int theme : {kThemeLight, kThemeDark}) {
        SCOPED_TRACE(theme);
        ASSERT_TRUE(theme_.SetTheme(theme).ok());
        button->UpdateIcons();
        const wxColour back = gui::ToColour(GetAppBackColor());
        test::SendMouse(button, wxEVT_LEAVE_WINDOW, wxPoint(200, 200));
        ASSERT_FALSE(button->IsHot());
        const int atRest = standsOut(back);
        EXPECT_GT(atRest, 40) << "the picture at rest is drawn";
        test::SendMouse(button, wxEVT_MOTION, wxPoint(20, 20));
        ASSERT_TRUE(button->IsHot());
        EXPECT_GT(standsOut(back), atRest + 10) << "the hot picture, drawn on hover";
    }
    EXPECT_FALSE(button->NormalPicture().IsSameAs(light)) << "a new theme draws them again";
}

class PropertyGridControlTest : public ToolkitControlsTest {
protected:
    CPropertyGridControl* Fill(bool editable) {
        CPropertyGridControl* grid = CPropertyGridControl::CreateControl(panel_, 4300, "Header", editable, prompts_);
        if (!grid) return nullptr;
        sizer_->Add(grid, 1, wxEXPAND);
        grid->ClearRows();
        if (editable) {
            grid->AddRow("X-One", "1", "APPEND");
            grid->AddRow("X-Two", "2", "REMOVE");
        } else {
            grid->AddSection("GET /index.html", "HTTP/1.1");
            const auto parent = grid->AddChildRow("Cookie", "a=1; b=2", true);
            grid->AddChildRow("a", "1", false, parent);
            grid->AddChildRow("Host", "example.test", false);
            grid->AddNumberRow("Content-Length", 1234);
        }
        grid->Refresh();
        ShowAll();
        return grid;
    }
    gui::WxPrompts prompts_;
};

TEST_F(PropertyGridControlTest, EscInTheFilterBoxEmptiesItAndShowsEveryRowAgain) {
    CPropertyGridControl* grid = Fill(false);
    ASSERT_NE(grid, nullptr);
    // The section is pinned above the body, out of the body's rows.
    ASSERT_EQ(grid->Table().Model().HeaderRecords().size(), 1u);
    EXPECT_EQ(grid->GetGrid()->GetNumberRows(), 4);
    EXPECT_EQ(grid->GetGrid()->GetCellValue(3, 2), "1234");
    wxGrid* g = grid->GetGrid();
    ASSERT_TRUE(grid->ShowFilterBox("Filter headers"));
    CEditWithIcon* box = grid->GetFilterBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetId(), kPropertyGridFilterId);
    EXPECT_EQ(grid->GetGrid()->GetColLabelValue(2), "");
    gui::ProcessPendingEvents();
    EXPECT_TRUE(box->IsShown());
    EXPECT_GT(box->GetSize().x, 20);

    box->SetText("  HOST ");
    gui::ProcessPendingEvents();
    EXPECT_TRUE(box->IsClearButtonShown());
    // The box stands over the value column's header cell.
    const wxRect header = g->GetGridColLabelWindow()->GetScreenRect();
    const wxRect placed = box->GetScreenRect();
    EXPECT_TRUE(header.Contains(placed.GetTopLeft()) && header.Contains(placed.GetBottomRight()));
    EXPECT_EQ(placed.GetLeft(), header.GetLeft() + g->GetColSize(0) + g->GetColSize(1) + 1);
    // The section stays; "Host" matches.
    EXPECT_EQ(grid->Table().Model().HeaderRecords().size(), 1u);
    EXPECT_EQ(grid->GetGrid()->GetNumberRows(), 1);
    EXPECT_EQ(grid->GetGrid()->GetCellValue(0, 1), "Host");
    EXPECT_TRUE(test::KeepScreenshot(frame_, "property-grid-filtered-light"));

    wxKeyEvent esc(wxEVT_KEY_DOWN);
    esc.m_keyCode = WXK_ESCAPE;
    esc.SetEventObject(box->GetTextControl());
    box->GetTextControl()->GetEventHandler()->ProcessEvent(esc);
    gui::ProcessPendingEvents();
    EXPECT_EQ(box->GetText(), "");
    EXPECT_EQ(grid->FilterText(), "");
    EXPECT_EQ(grid->GetGrid()->GetNumberRows(), 4);
    // Esc in the empty box changes nothing.
    box->GetTextControl()->GetEventHandler()->ProcessEvent(esc);
    EXPECT_EQ(grid->GetGrid()->GetNumberRows(), 4);

    // A refill keeps the typed filter applied.
    box->SetText("cookie");
    gui::ProcessPendingEvents();
    grid->ClearRows();
    grid->AddChildRow("Cookie", "x=1", false);
    grid->AddChildRow("Accept", "*/*", false);
    grid->Refresh();
    EXPECT_EQ(grid->GetGrid()->GetNumberRows(), 1);
}

TEST_F(PropertyGridControlTest, CopyCellTextPutsTheCellOnTheClipboardAndIsGreyedOutsideACell) {
    CPropertyGridControl* grid = Fill(false);
    ASSERT_NE(grid, nullptr);
    wxGrid* g = grid->GetGrid();
    const wxRect cell = g->CellToRect(2, 2);
    const wxPoint atCell = g->CalcScrolledPosition(Centre(cell));
    std::unique_ptr<wxMenu> menu(grid->PrepareCopyCellText(atCell));
    ASSERT_NE(menu, nullptr);
    const wxMenuItem* item = menu->FindItem(gui::MenuIdOfCommand(kCopyCellTextCommand));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsEnabled());
    grid->OnCopyCellText();
    wxString copied;
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject data;
    EXPECT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    EXPECT_EQ(data.GetText(), "example.test");

    // Below the last row: greyed, and the command copies nothing new.
    menu.reset(grid->PrepareCopyCellText(wxPoint(cell.x + 4, g->GetGridWindow()->GetClientSize().y - 2)));
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->FindItem(gui::MenuIdOfCommand(kCopyCellTextCommand))->IsEnabled());

    // The pinned section's value, in the value column's place of its strip.
    CReportView* report = grid->GetGrid();
    wxWindow* strip = report->HeaderStrip();
    ASSERT_NE(strip, nullptr);
    const int gridWindowLeft = report->GetGridWindow()->GetScreenPosition().x - strip->GetScreenPosition().x;
    const wxPoint atSection(gridWindowLeft + cell.x + 4, 4);
    menu.reset(grid->PrepareCopySectionText(atSection));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->FindItem(gui::MenuIdOfCommand(kCopyCellTextCommand))->IsEnabled());
    grid->OnCopyCellText();
    ASSERT_TRUE(wxTheClipboard->Open());
    EXPECT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    EXPECT_EQ(data.GetText(), "HTTP/1.1");
}

TEST_F(PropertyGridControlTest, TheEditableTablesActionCellOffersOnlyTheThreeActions) {
    CPropertyGridControl* grid = Fill(true);
    ASSERT_NE(grid, nullptr);
    wxGrid* g = grid->GetGrid();
    EXPECT_EQ(g->GetColLabelValue(0), "Action");
    // No Copy Cell Text in the editable table.
    EXPECT_EQ(grid->PrepareCopyCellText(g->CalcScrolledPosition(Centre(g->CellToRect(0, 1)))), nullptr);

    g->SetFocus();
    g->SetGridCursor(1, 0);
    g->EnableCellEditControl();
    gui::ProcessPendingEvents();
    ASSERT_TRUE(g->IsCellEditControlShown());
    wxGridCellEditor* editor = g->GetCellEditor(1, 0);
    auto* combo = wxDynamicCast(editor->GetControl(), wxComboBox);
    ASSERT_NE(combo, nullptr);
    std::vector<std::string> offered;
    for (unsigned i = 0; i < combo->GetCount(); ++i) offered.push_back(combo->GetString(i).utf8_string());
    EXPECT_EQ(offered, (std::vector<std::string>{"APPEND", "REPLACE", "REMOVE"}));
    EXPECT_TRUE(combo->HasFlag(wxCB_READONLY)) << "no free text in the action cell";
    combo->SetSelection(1);
    g->DisableCellEditControl();
    editor->DecRef();
    gui::ProcessPendingEvents();
    const std::vector<HeaderEditRow> expected = {{"APPEND", "X-One", "1"}, {"REPLACE", "X-Two", "2"}};
    EXPECT_EQ(grid->ReadHeaderEdits(), expected);
}

// A double click edits the clicked cell in place; what the row cannot take
// leaves it as it was.
TEST_F(PropertyGridControlTest, ADoubleClickEditsTheCellInPlace) {
    CPropertyGridControl* grid = Fill(true);
    ASSERT_NE(grid, nullptr);
    CReportView* g = grid->GetGrid();
    g->SetFocus();
    wxGridEvent dclick(g->GetId(), wxEVT_GRID_CELL_LEFT_DCLICK, g, 1, 2);
    g->GetEventHandler()->ProcessEvent(dclick);
    gui::ProcessPendingEvents();
    ASSERT_TRUE(g->IsCellEditControlShown());
    EXPECT_EQ(g->GetGridCursorRow(), 1);
    EXPECT_EQ(g->GetGridCursorCol(), 2);
    wxGridCellEditor* editor = g->GetCellEditor(1, 2);
    auto* text = wxDynamicCast(editor->GetControl(), wxTextCtrl);
    ASSERT_NE(text, nullptr);
    text->SetValue("two");
    g->DisableCellEditControl();
    editor->DecRef();
    gui::ProcessPendingEvents();
    EXPECT_EQ(g->GetCellValue(1, 2), "two");

    g->SetCellValue(0, 0, "DELETE");
    EXPECT_EQ(g->GetCellValue(0, 0), "APPEND") << "only the three actions";
    const std::vector<HeaderEditRow> expected = {{"APPEND", "X-One", "1"}, {"REMOVE", "X-Two", "two"}};
    EXPECT_EQ(grid->ReadHeaderEdits(), expected);
}

TEST_F(ToolkitControlsTest, TheOwnScrollBarFollowsTheListAndTheWheelMovesWholeRows) {
    auto* grid = new CMyPropertyGrid();
    ASSERT_TRUE(grid->Create(panel_, 4400, wxDefaultPosition, wxSize(300, 200)));
    sizer_->Add(grid, 1, wxEXPAND);
    ShowAll();
    grid->GetView()->Append(new wxPropertyCategory("Summary"));
    grid->GetView()->Append(new wxStringProperty("only", wxPG_LABEL, "row"));
    grid->SyncScrollBar();
    gui::ProcessPendingEvents();
    ASSERT_NE(grid->GetOwnScrollBar(), nullptr);
    EXPECT_FALSE(grid->GetOwnScrollBar()->IsShown()) << "all rows fit";
    EXPECT_EQ(grid->GetView()->GetSize().x, grid->GetClientSize().x);

    for (int i = 0; i < 60; ++i)
        grid->GetView()->Append(new wxStringProperty(wxString::Format("name %d", i), wxPG_LABEL, "value"));
    grid->SyncScrollBar();
    gui::ProcessPendingEvents();
    ASSERT_GT(grid->RowCount(), grid->VisibleRowCount());
    EXPECT_TRUE(grid->GetOwnScrollBar()->IsShown());
    EXPECT_EQ(grid->GetView()->GetSize().x, grid->GetClientSize().x - GetThinScrollBarWidth() - 1);

    // Three deltas of 40 make one notch of three rows, on the third.
    EXPECT_FALSE(grid->ScrollByWheel(-40));
    EXPECT_FALSE(grid->ScrollByWheel(-40));
    EXPECT_TRUE(grid->ScrollByWheel(-40));
    EXPECT_EQ(grid->TopRow(), 3);
    grid->SyncScrollBar();
    EXPECT_EQ(grid->GetOwnScrollBar()->GetThumbPosition(), 3);
    // Page mode moves a page less one row; 0 lines never scrolls.
    grid->SetWheelLines(kWheelPageScroll);
    EXPECT_TRUE(grid->ScrollByWheel(-120));
    EXPECT_EQ(grid->TopRow(), 3 + grid->VisibleRowCount() - 1);
    grid->SetWheelLines(0);
    EXPECT_FALSE(grid->ScrollByWheel(-120));
    // Dragging the thumb past the end stops at the last full page.
    grid->OnScrollCode(ScrollCode::ThumbTrack, 1000);
    EXPECT_EQ(grid->TopRow(), grid->RowCount() - grid->VisibleRowCount());
    EXPECT_TRUE(test::KeepScreenshot(frame_, "property-grid-own-bar-light"));
}

TEST_F(ToolkitControlsTest, APopupReportsClicksOnItsLinkAndButtonWithTheirIds) {
    auto* popup = new gui::PopupControl();
    ASSERT_TRUE(popup->Create(frame_, std::make_unique<CPopupThemeUpdate>()));
    ShowAll();
    popup->AddItem({gui::PopupControl::ItemKind::Text, 0, wxRect(5, 0, 245, 25), "Corvane", {}, true, false, true});
    const auto& text = popup->AddItem(
        {gui::PopupControl::ItemKind::Text, 0, wxRect(15, 40, 220, 0),
         "A new version is ready for download with many improvements.", {}, false, true, false});
    const int h = text.rect.height;
    EXPECT_GT(h, 0);
    popup->AddItem({gui::PopupControl::ItemKind::Link, 32781, wxRect(15, 65 + h, 220, 26), "Download", {}, false,
                    false, false});
    popup->AddItem({gui::PopupControl::ItemKind::Button, 32780, wxRect(168, 67 + h, 72, 20), "Close", {}, false,
                    false, false});
    std::vector<int> clicks;
    popup->SetClickHandler([&](int id) { clicks.push_back(id); });
    popup->ShowPopup(wxRect(frame_->ClientToScreen(wxPoint(20, 20)), wxSize(250, h + 101)), 0, 0);
    gui::ProcessPendingEvents();
    EXPECT_TRUE(popup->IsShown());
    popup->ClickAt(wxPoint(30, 70 + h));
    popup->ClickAt(wxPoint(200, 75 + h));
    popup->ClickAt(wxPoint(30, 10));  // the caption is no link
    EXPECT_EQ(clicks, (std::vector<int>{32781, 32780}));
    EXPECT_TRUE(test::ShowsColour(popup, gui::ToColour(HtmlColor(0xFFFFFF))));
    popup->ClosePopup();
    EXPECT_FALSE(popup->IsShown());
    popup->Destroy();
}

TEST_F(ToolkitControlsTest, AComboAcceptsToTheFocusTargetAndEscapeMovesNothing) {
    auto* combo = new CMyComboBox();
    ASSERT_TRUE(combo->Create(panel_, 4500));
    auto* target = new wxTextCtrl(panel_, wxID_ANY, "");
    sizer_->Add(combo, 0, wxALL, 8);
    sizer_->Add(target, 0, wxALL, 8);
    ShowAll();
    combo->SetFocusTarget(target);
    combo->SetTheme(kThemeDark);
    combo->SetTheme(kThemeLight);
    EXPECT_EQ(combo->TextColor(), HtmlColor(0x0C0C0C));
    EXPECT_EQ(combo->BackColor(), HtmlColor(0xFFFFFF));
    EXPECT_EQ(gui::FromColour(combo->GetBackgroundColour()), HtmlColor(0xFFFFFF));
    combo->SetTheme(7);  // unknown index: the colours stay
    EXPECT_EQ(combo->BackColor(), HtmlColor(0xFFFFFF));
    // An empty combo's drop-down counts one item.
    const int empty = GetComboDropDownHeight(combo, 0);
    combo->Append("one");
    combo->Append("two");
    EXPECT_GT(GetComboDropDownHeight(combo, 0), empty);
    EXPECT_EQ(GetComboDropDownHeight(combo, 1), empty);

    combo->SetFocus();
    gui::ProcessPendingEvents();
    combo->OnSelectionCancelled();  // Escape
    combo->OnDropDownClosed();
    gui::ProcessPendingEvents();
    EXPECT_FALSE(target->HasFocus());
    combo->OnSelectionAccepted();
    combo->OnDropDownClosed();
    gui::ProcessPendingEvents();
    EXPECT_TRUE(target->HasFocus());
}

TEST_F(ToolkitControlsTest, FlatButtonsReportTheirKindOfClick) {
    struct Case {
        const char* name;
        gui::FlatButtonKind kind;
        bool onArrow;
        wxEventType expected;
        bool checkedAfter;
    };
    const Case cases[] = {
        {"a push button", gui::FlatButtonKind::Push, false, wxEVT_BUTTON, false},
        {"a check box toggles", gui::FlatButtonKind::Check, false, wxEVT_CHECKBOX, true},
        {"a radio button sets itself", gui::FlatButtonKind::Radio, false, wxEVT_RADIOBUTTON, true},
        {"a split button's face", gui::FlatButtonKind::Split, false, wxEVT_BUTTON, false},
        {"a split button's arrow", gui::FlatButtonKind::Split, true, gui::FlatButton::kArrowClicked, false},
    };
    ShowAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* host = new wxPanel(panel_, wxID_ANY, wxPoint(0, 0), wxSize(200, 60));
        auto* button = new gui::FlatButton();
        ASSERT_TRUE(button->Create(host, 4700, "Go", c.kind, wxPoint(10, 10), wxSize(120, 30)));
        ApplyThemedButtonTheme(button);
        std::vector<wxEventType> seen;
        const wxEventType kinds[] = {wxEVT_BUTTON, wxEVT_CHECKBOX, wxEVT_RADIOBUTTON, gui::FlatButton::kArrowClicked};
        for (wxEventType type : kinds)
            host->Bind(wxEventTypeTag<wxCommandEvent>(type), [&seen, type](wxCommandEvent&) { seen.push_back(type); });
        gui::ProcessPendingEvents();
        const wxPoint at = c.onArrow ? Centre(button->ArrowRect()) : wxPoint(20, 15);
        test::SendMouse(button, wxEVT_LEFT_DOWN, at);
        test::SendMouse(button, wxEVT_LEFT_UP, at);
        EXPECT_EQ(seen, std::vector<wxEventType>{c.expected});
        EXPECT_EQ(button->GetValue(), c.checkedAfter);
        // Released outside: nothing.
        seen.clear();
        test::SendMouse(button, wxEVT_LEFT_DOWN, at);
        test::SendMouse(button, wxEVT_LEFT_UP, wxPoint(300, 300));
        EXPECT_TRUE(seen.empty());
        host->Destroy();
        gui::ProcessPendingEvents();
    }
}

TEST_F(ToolkitControlsTest, AnActionButtonNeverTakesTheDefaultFrameAndLightsUpInItsOwnColours) {
    auto* action = new CActionButton();
    ASSERT_TRUE(action->Create(panel_, 4710, "Add rule"));
    ApplyActionButtonTheme(action);
    sizer_->Add(action, 0, wxALL, 8);
    ShowAll();
    gui::FlatButton* asBase = action;
    asBase->SetDefaultFrame(true);
    EXPECT_FALSE(action->HasDefaultFrame());
    for (int theme : {kThemeLight, kThemeDark}) {
        SCOPED_TRACE(theme);
        ASSERT_TRUE(theme_.SetTheme(theme).ok());
        test::SendMouse(action, wxEVT_ENTER_WINDOW, wxPoint(5, 5));
        const COLORREF hot = ActionButtonColors(theme).BackHilite;
        const wxColour seen =
            test::WaitForPixel(action, [](wxSize size) { return wxPoint(3, size.y / 2); }, gui::ToColour(hot));
        EXPECT_EQ(gui::FromColour(seen), hot) << seen.GetAsString(wxC2S_HTML_SYNTAX);
        test::SendMouse(action, wxEVT_LEAVE_WINDOW, wxPoint(-5, -5));
    }
}

TEST_F(ToolkitControlsTest, TheTabArtPaintsThePalettesFacesAndAccent) {
    auto* notebook = new wxAuiNotebook(panel_, wxID_ANY, wxDefaultPosition, wxSize(400, 200),
                                       wxAUI_NB_TOP | wxAUI_NB_TAB_MOVE);
    notebook->AddPage(new wxPanel(notebook), "Headers", true);
    notebook->AddPage(new wxPanel(notebook), "Body", false);
    sizer_->Add(notebook, 1, wxEXPAND);
    ShowAll();
    for (int theme : {kThemeDark, kThemeLight}) {
        SCOPED_TRACE(theme);
        ApplyThemedTabPaintManager(notebook, theme);
        const TabPalette palette = *GetTabPalette(theme);
        gui::ProcessPendingEvents();
        EXPECT_TRUE(test::ShowsColour(notebook, gui::ToColour(palette.accent))) << "the selected tab's bar";
        EXPECT_TRUE(test::ShowsColour(notebook, gui::ToColour(TabFaceColor(palette, TabFace::Selected))));
        EXPECT_TRUE(test::ShowsColour(notebook, gui::ToColour(palette.face2))) << "the strip and other tabs";
        EXPECT_TRUE(test::KeepScreenshot(notebook, theme == kThemeDark ? "tab-art-dark" : "tab-art-light"));
    }
    // Another theme index keeps the look.
    wxAuiTabArt* before = notebook->GetArtProvider();
    ApplyThemedTabPaintManager(notebook, 7);
    EXPECT_EQ(notebook->GetArtProvider(), before);
}

// A tab the row has no room for is cut at the room's end: what lies beyond
// (the row's scroll arrows) stays as it was, for the selected tab as for
// the others.
TEST_F(ToolkitControlsTest, ATabCutByTheRowsEndDrawsNothingBeyondIt) {
    ShowAll();
    const wxColour untouched(255, 0, 255);
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "selected" : "other");
        CThemedTabPaintManager art(*GetTabPalette(kThemeLight));
        wxBitmap bitmap(300, 30);
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(untouched));
        dc.Clear();
        wxAuiNotebookPage page;
        page.caption = "A caption far wider than the room";
        page.active = active;
        const wxRect room(10, 0, 60, 30);
        wxRect tab, button;
        int extent = 0;
        art.DrawTab(dc, panel_, page, room, wxAUI_BUTTON_STATE_HIDDEN, &tab, &button, &extent);
        dc.SelectObject(wxNullBitmap);
        ASSERT_GT(extent, room.width) << "the caption fits: nothing is cut";
        const wxImage image = bitmap.ConvertToImage();
        int inside = 0, beyond = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x) {
                const bool drawn = wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) != untouched;
                (room.Contains(x, y) ? inside : beyond) += drawn;
            }
        EXPECT_GT(inside, 0) << "the tab is not drawn";
        EXPECT_EQ(beyond, 0) << "the tab is drawn past the room it was given";
    }
}

TEST_F(ToolkitControlsTest, TheUndecryptedTrafficDetailsGiveTheRuntimesTrustSteps) {
    test::TempDir dir;
    test::ScopedEnv data("CORVANE_DATA_DIR", dir / "data");
    test::WriteFile(dir / "ca.cer", std::string(100, '\x30'));
    ASSERT_TRUE(theme_.SetTheme(kThemeDark).ok());
    ShowAll();
    auto* dialog = new CUndecryptedTrafficDlg("node", dir / "ca.cer", {});
    ASSERT_TRUE(dialog->Create(frame_));
    EXPECT_EQ(dialog->GetHostDialog()->GetTitle(), "node: HTTPS was not decrypted");
    EXPECT_EQ(UndecryptedTrafficTitle(""), "HTTPS traffic was not decrypted");
    // The PEM copy goes to the user's data folder and the text names it.
    EXPECT_NE(dialog->Instructions().find("NODE_EXTRA_CA_CERTS=" + dir / "data/ca.pem"), std::string::npos)
        << dialog->Instructions();
    EXPECT_EQ(dialog->Instructions().find('\r'), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "data/ca.pem"));
    dialog->ShowDialog();
    dialog->GetHostDialog()->Move(560, 0);
    const wxColour seen = test::WaitForPixel(dialog, [](wxSize size) { return wxPoint(3, size.y - 3); },
                                             gui::ToColour(HtmlColor(0x333333)));
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0x333333)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_TRUE(test::KeepScreenshot(dialog, "undecrypted-traffic-dark"));
    dialog->DestroyDialog();
}

// A dialog holding one of every control, as the program's dialogs are built.
class ShowcaseDialog : public CThemedDialog {
public:
    bool Build(gui::Prompts& prompts) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        button_ = new gui::FlatButton();
        button_->Create(this, 4601, "Apply");
        ApplyThemedButtonTheme(button_);
        check_ = new gui::FlatButton();
        check_->Create(this, 4602, "Check me", gui::FlatButtonKind::Check);
        ApplyThemedButtonTheme(check_);
        disabled_ = new CThemedStatic();
        disabled_->Create(this, 4603, "Disabled static text");
        disabled_->Enable(false);
        search_ = new CEditWithIcon();
        search_->Create(this, 4604, wxDefaultPosition, wxSize(220, 26));
        search_->SetCueBanner("Search");
        icon_ = new CSvgIconButton();
        icon_->Create(this, 4605, wxDefaultPosition, wxSize(32, 32));
        icon_->SetSvgResource("RIBBON_SVG_SESSION");
        grid_ = CPropertyGridControl::CreateControl(this, 4606, "Name", false, prompts);
        grid_->ClearRows();
        grid_->AddSection("Response", "200 OK");
        grid_->AddChildRow("Content-Type", "text/html", false);
        grid_->Refresh();
        combo_ = new CMyComboBox();
        combo_->Create(this, 4607);
        combo_->Append("first");
        combo_->SetSelection(0);
        tabs_ = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxAUI_NB_TOP);
        editor_ = CSyntaxEditControl::CreateControl(tabs_, 4608, true);
        editor_->SetText("{\"fruit\": \"Apple\", \"size\": 3}\n", kEditorLanguageJson);
        tabs_->AddPage(editor_, "Body", true);
        properties_ = new CMyPropertyGrid();
        properties_->Create(tabs_, 4609);
        properties_->GetView()->Append(new wxPropertyCategory("Timings"));
        properties_->GetView()->Append(new wxStringProperty("Sent", wxPG_LABEL, "12 ms"));
        tabs_->AddPage(properties_, "Summary", false);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(button_, 0, wxALL, 6);
        row->Add(check_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 6);
        row->Add(icon_, 0, wxALL, 6);
        row->Add(combo_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 6);
        sizer->Add(row, 0);
        sizer->Add(disabled_, 0, wxALL, 6);
        sizer->Add(search_, 0, wxALL, 6);
        auto* lower = new wxBoxSizer(wxHORIZONTAL);
        lower->Add(grid_, 1, wxALL | wxEXPAND, 6);
        lower->Add(tabs_, 1, wxALL | wxEXPAND, 6);
        sizer->Add(lower, 1, wxEXPAND);
        SetSizer(sizer);
        ApplyTheme();
        return true;
    }
    void ApplyTheme() override {
        if (!grid_) return;
        UpdateThemeColors();
        icon_->UpdateIcons();
        search_->ApplyTheme();
        grid_->ApplyTheme();
        combo_->SetTheme(GetAppTheme());
        editor_->ApplyTheme();
        properties_->ApplyTheme();
        ApplyThemedTabPaintManager(tabs_, GetAppTheme());
        for (gui::FlatButton* b : {button_, check_}) b->Refresh();
        disabled_->Refresh();
    }
    gui::FlatButton* button_ = nullptr;
    gui::FlatButton* check_ = nullptr;
    CThemedStatic* disabled_ = nullptr;
    CEditWithIcon* search_ = nullptr;
    CSvgIconButton* icon_ = nullptr;
    CPropertyGridControl* grid_ = nullptr;
    CMyComboBox* combo_ = nullptr;
    wxAuiNotebook* tabs_ = nullptr;
    CSyntaxEditControl* editor_ = nullptr;
    CMyPropertyGrid* properties_ = nullptr;
};

TEST_F(ToolkitControlsTest, EveryControlFollowsTheThemeLightDarkAndLightAgain) {
    gui::WxPrompts prompts;
    auto* dialog = new ShowcaseDialog();
    ASSERT_TRUE(dialog->CreateInPane(panel_, 4600));
    sizer_->Add(dialog, 1, wxEXPAND);
    dialog->Build(prompts);
    frame_->SetSize(760, 460);
    ShowAll();
    auto buttonEdge = [](wxSize size) { return wxPoint(3, size.y / 2); };
    struct Step {
        const char* name;
        int theme;
        uint32_t pane;          // the docked dialog's background
        uint32_t button;        // a push button's face at rest
        uint32_t disabledText;  // the disabled static's text
        const char* shot;
    };
    const Step steps[] = {
        {"light", kThemeLight, 0xFFFFFF, 0xFDFDFD, 0x707070, "light"},
        {"dark", kThemeDark, 0x252525, 0x363636, 0x8A8A8A, "dark"},
        {"light again", kThemeLight, 0xFFFFFF, 0xFDFDFD, 0x707070, "light-again"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(theme_.SetTheme(s.theme).ok());
        EXPECT_TRUE(ApplyNativeTheme(s.theme));
        EXPECT_EQ(gui::DarkPreference(), s.theme == kThemeDark);
        dialog->ApplyTheme();
        wxColour seen = test::WaitForPixel(dialog, [](wxSize size) { return wxPoint(size.x - 3, 3); },
                                           gui::ToColour(HtmlColor(s.pane)));
        EXPECT_EQ(gui::FromColour(seen), HtmlColor(s.pane)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
        seen = test::WaitForPixel(dialog->button_, buttonEdge, gui::ToColour(HtmlColor(s.button)));
        EXPECT_EQ(gui::FromColour(seen), HtmlColor(s.button)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
        // The search box's native text sits on the filter theme's background.
        const COLORREF filterBack = GetFilterEditColors(s.theme).background;
        seen = test::WaitForPixel(dialog->search_->GetTextControl(),
                                  [](wxSize size) { return wxPoint(size.x - 3, size.y / 2); }, gui::ToColour(filterBack));
        EXPECT_EQ(gui::FromColour(seen), filterBack) << seen.GetAsString(wxC2S_HTML_SYNTAX);
        EXPECT_TRUE(test::ShowsColour(dialog->disabled_, gui::ToColour(HtmlColor(s.disabledText))));
        EXPECT_FALSE(test::ShowsColour(dialog->disabled_, gui::ToColour(dialog->TextColor()), 1))
            << "a disabled static never shows the dialog's text colour";
        EXPECT_EQ(gui::FromColour(dialog->grid_->GetGrid()->GetDefaultCellBackgroundColour()),
                  ReportThemeColors(s.theme).windowBack);
        const COLORREF editorBack = GetEditorThemeColors(s.theme).background;
        seen = test::WaitForPixel(dialog->editor_->GetEditor(), [](wxSize size) { return wxPoint(size.x - 3, size.y - 3); },
                                  gui::ToColour(editorBack));
        EXPECT_EQ(gui::FromColour(seen), editorBack) << seen.GetAsString(wxC2S_HTML_SYNTAX);
        EXPECT_TRUE(test::ShowsColour(dialog->tabs_, gui::ToColour(GetTabPalette(s.theme)->accent)));
        EXPECT_TRUE(test::KeepScreenshot(frame_, std::string("toolkit-controls-") + s.shot));
    }
}

}  // namespace
}  // namespace corvane
