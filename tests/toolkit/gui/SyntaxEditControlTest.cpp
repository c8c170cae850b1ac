#include "ui/toolkit/gui/SyntaxEditControl.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "platform/gui/WindowKit.h"
#include "support/GuiTestSupport.h"
#include "toolkit/MemoryProfile.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/FindTextDlg.h"

namespace corvane {
namespace {

constexpr int kEditorId = 1200;

class SyntaxEditControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        profile_.values["Theme"] = kThemeLight;
        frame_ = new wxFrame(nullptr, wxID_ANY, "editor", wxPoint(0, 0), wxSize(420, 300));
        sizer_ = new wxBoxSizer(wxVERTICAL);
        frame_->SetSizer(sizer_);
    }
    void TearDown() override {
        if (frame_) frame_->Destroy();
        gui::ProcessPendingEvents();
    }
    CSyntaxEditControl* AddEditor(int id, bool readOnly) {
        CSyntaxEditControl* editor = CSyntaxEditControl::CreateControl(frame_, id, readOnly, &profile_);
        if (editor) sizer_->Add(editor, 1, wxEXPAND);
        frame_->Layout();
        return editor;
    }
    void PressKey(CSyntaxEditControl* editor, int key, bool ctrl) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.m_controlDown = ctrl;
        event.SetEventObject(editor->GetEditor());
        editor->GetEditor()->GetEventHandler()->ProcessEvent(event);
    }
    static const wxMenuItem* Item(const wxMenu& menu, int command) { return menu.FindItem(gui::MenuIdOfCommand(command)); }

    test::MemoryProfile profile_;
    AppTheme theme_{&profile_};
    AppTheme::ScopedOverride use_{theme_};
    wxFrame* frame_ = nullptr;
    wxBoxSizer* sizer_ = nullptr;
};

TEST_F(SyntaxEditControlTest, AReadOnlyEditorTakesTextAndGivesBackItsBytes) {
    CSyntaxEditControl* editor = AddEditor(kEditorId, true);
    ASSERT_NE(editor, nullptr);
    const std::string body = "{\"name\": \"caf\xC3\xA9\"}\n";
    editor->SetText(body, kEditorLanguageJson);
    EXPECT_EQ(editor->GetText(), body);
    EXPECT_TRUE(editor->GetEditor()->GetReadOnly());
    EXPECT_EQ(editor->GetEditor()->GetLexer(), kLexerJson);
    EXPECT_EQ(editor->GetEditor()->GetCurrentPos(), 0);
    // Typing does not change a read-only editor.
    editor->GetEditor()->AddText("x");
    EXPECT_EQ(editor->GetText(), body);
    // A NUL in the body ends the text handed back.
    editor->SetText(std::string("ab\0cd", 5), kEditorLanguagePlain);
    EXPECT_EQ(editor->GetText(), "ab");
    editor->ClearText();
    EXPECT_EQ(editor->GetText(), "");
    EXPECT_EQ(editor->GetLanguage(), kEditorLanguagePlain);
    EXPECT_EQ(editor->GetEditor()->GetLexer(), kLexerNull);
}

TEST_F(SyntaxEditControlTest, EveryLanguageSetsItsLexerAndStyles) {
    CSyntaxEditControl* editor = AddEditor(kEditorId, false);
    ASSERT_NE(editor, nullptr);
    for (int language : {0, 1, 2, 3, 4, 5, 6, 7, -1}) {
        SCOPED_TRACE(language);
        editor->SetText("a: b", language);
        const EditorLexerSetup setup = GetEditorLanguage(language);
        EXPECT_EQ(editor->GetEditor()->GetLexer(), setup.lexer);
        const auto styles = GetEditorStyles(language, kThemeLight);
        for (int style : {0, 1, 4, 5, kStyleLineNumber}) {
            EXPECT_EQ(gui::FromColour(editor->GetEditor()->StyleGetForeground(style)), styles[style].fore) << style;
            EXPECT_EQ(gui::FromColour(editor->GetEditor()->StyleGetBackground(style)), styles[style].back) << style;
        }
    }
}

TEST_F(SyntaxEditControlTest, ASecondEditorWithTheSameIdStartsWithTheFirstOnesSettings) {
    CSyntaxEditControl* first = AddEditor(kEditorId, false);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->IsWordWrap());
    EXPECT_TRUE(first->IsLineNumbersShown());
    first->SetWordWrap(true);
    first->ShowLineNumbers(false);
    first->ShowFoldMargin(false);
    CSyntaxEditControl* second = AddEditor(kEditorId, false);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->IsWordWrap());
    EXPECT_EQ(second->GetEditor()->GetWrapMode(), wxSTC_WRAP_CHAR);
    EXPECT_FALSE(second->IsLineNumbersShown());
    EXPECT_EQ(second->GetEditor()->GetMarginWidth(0), 0);
    EXPECT_FALSE(second->IsFoldMarginShown());
    EXPECT_EQ(second->GetEditor()->GetMarginWidth(1), 0);
    // An editor of another id keeps the defaults.
    CSyntaxEditControl* other = AddEditor(kEditorId + 1, false);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->IsWordWrap());
    EXPECT_GT(other->GetEditor()->GetMarginWidth(0), 0);
    EXPECT_GT(other->GetEditor()->GetMarginWidth(1), 0);
}

TEST_F(SyntaxEditControlTest, AnEditorInPlaceOfAPlaceholderTakesItsIdAndDropsItsMargins) {
    auto* placeholder = new wxTextCtrl(frame_, kEditorId + 5, "", wxPoint(10, 20), wxSize(200, 80));
    sizer_->Add(placeholder, 1, wxEXPAND);
    CSyntaxEditControl* editor = CSyntaxEditControl::CreateInPlaceOf(frame_, kEditorId + 5, false, &profile_);
    ASSERT_NE(editor, nullptr);
    gui::ProcessPendingEvents();
    EXPECT_EQ(editor->GetId(), kEditorId + 5);
    EXPECT_EQ(frame_->FindWindow(kEditorId + 5), editor);
    EXPECT_EQ(profile_.values["Settings\\LineNumbers_1205"], 0);
    EXPECT_EQ(profile_.values["Settings\\FoldMargin_1205"], 0);
    EXPECT_EQ(CSyntaxEditControl::CreateInPlaceOf(frame_, 4321, false, &profile_), nullptr);
}

TEST_F(SyntaxEditControlTest, TextShownWithoutWrappingGreysTheWrapItemUntilTheNextText) {
    CSyntaxEditControl* editor = AddEditor(kEditorId, false);
    ASSERT_NE(editor, nullptr);
    editor->SetWordWrap(true);
    editor->SetText("one long line", kEditorLanguagePlain, /*noWrap=*/true);
    EXPECT_EQ(editor->GetEditor()->GetWrapMode(), wxSTC_WRAP_NONE);
    {
        std::unique_ptr<wxMenu> menu(editor->BuildContextMenu());
        ASSERT_NE(Item(*menu, kCmdWordWrap), nullptr);
        EXPECT_FALSE(Item(*menu, kCmdWordWrap)->IsEnabled());
        EXPECT_FALSE(Item(*menu, kCmdWordWrap)->IsChecked());
        EXPECT_EQ(Item(*menu, kCmdLineNumbers), nullptr);
        EXPECT_EQ(Item(*menu, kCmdCodeFolding), nullptr);
        EXPECT_EQ(Item(*menu, kCmdOwnerCommand), nullptr);
        ASSERT_NE(Item(*menu, kCmdCopy), nullptr);
        EXPECT_FALSE(Item(*menu, kCmdCopy)->IsEnabled());
    }
    // Ctrl+W does nothing while the item is greyed.
    PressKey(editor, 'W', true);
    EXPECT_EQ(editor->GetEditor()->GetWrapMode(), wxSTC_WRAP_NONE);
    editor->SetText("next", kEditorLanguagePlain);
    EXPECT_EQ(editor->GetEditor()->GetWrapMode(), wxSTC_WRAP_CHAR);
    std::unique_ptr<wxMenu> menu(editor->BuildContextMenu());
    EXPECT_TRUE(Item(*menu, kCmdWordWrap)->IsEnabled());
    EXPECT_TRUE(Item(*menu, kCmdWordWrap)->IsChecked());
    // Ctrl+W now flips it and stores the choice for this id.
    PressKey(editor, 'W', true);
    EXPECT_EQ(editor->GetEditor()->GetWrapMode(), wxSTC_WRAP_NONE);
    EXPECT_EQ(profile_.values["Settings\\WrapMode_1200"], 0);
}

TEST_F(SyntaxEditControlTest, TheMenuDropsTheHexItemWhenAskedAndKeepsTheOwnerCommandWhenSet) {
    CSyntaxEditControl* editor = AddEditor(kEditorId, true);
    ASSERT_NE(editor, nullptr);
    editor->SetText("abc", kEditorLanguagePlain, false, /*hideHexItem=*/true);
    editor->GetEditor()->SetSelection(0, 2);
    int forwarded = 0;
    frame_->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { forwarded += e.GetInt() == kCmdOwnerCommand; });
    editor->SetOwnerCommand(true);
    std::unique_ptr<wxMenu> menu(editor->BuildContextMenu());
    EXPECT_EQ(Item(*menu, kCmdHexView), nullptr);
    EXPECT_TRUE(Item(*menu, kCmdCopy)->IsEnabled());
    EXPECT_FALSE(Item(*menu, kCmdPaste)->IsEnabled());  // read-only
    ASSERT_NE(Item(*menu, kCmdOwnerCommand), nullptr);
    editor->OnEditorCommand(kCmdOwnerCommand);
    EXPECT_EQ(forwarded, 1);
}

TEST_F(SyntaxEditControlTest, FlippingHexViewStoresItAndTellsTheTopWindow) {
    CSyntaxEditControl* editor = AddEditor(kEditorId, true);
    ASSERT_NE(editor, nullptr);
    wxTheApp->SetTopWindow(frame_);
    int told = 0;
    frame_->Bind(EVT_EDITOR_OPTIONS_CHANGED, [&](wxCommandEvent& e) { told += e.GetId() == WM_EDITOR_OPTIONS_CHANGED; });
    EXPECT_TRUE(editor->IsHexViewEnabled());
    editor->OnEditorCommand(kCmdHexView);
    gui::ProcessPendingEvents();
    EXPECT_FALSE(editor->IsHexViewEnabled());
    EXPECT_EQ(profile_.values["Settings\\HexView_1200"], 0);
    EXPECT_EQ(told, 1);
    wxTheApp->SetTopWindow(nullptr);
}

TEST_F(SyntaxEditControlTest, CtrlFOpensTheFindDialogAndF3FindsTheNextMatch) {
    CSyntaxEditControl* editor = AddEditor(kEditorId, false);
    ASSERT_NE(editor, nullptr);
    frame_->Show();
    editor->SetText("abc abc ABC abc", kEditorLanguagePlain);
    // F3 without a search text opens the dialog.
    PressKey(editor, WXK_F3, false);
    ASSERT_NE(editor->GetFindDialog(), nullptr);
    EXPECT_TRUE(editor->GetFindDialog()->IsShownNow());
    EXPECT_EQ(CFindTextDlg::Current(), editor->GetFindDialog());
    editor->GetFindDialog()->HideFind();

    // Ctrl+F takes the selection as the search text.
    editor->GetEditor()->SetSelection(0, 3);
    PressKey(editor, 'F', true);
    CFindTextDlg* find = editor->GetFindDialog();
    EXPECT_TRUE(find->IsShownNow());
    EXPECT_EQ(find->SearchText(), "abc");
    find->HideFind();

    // F3 searches with the dialog's settings from where the caret stands.
    editor->SetText("abc abc ABC abcd", kEditorLanguagePlain);
    struct Case {
        const char* name;
        int caret;
        bool matchCase, wholeWord, down;
        int found;  // -1: the selection stays as it was
    };
    const Case cases[] = {
        {"a match at the caret is skipped going down", 4, false, false, true, 8},
        {"match case passes over other cases", 4, true, false, true, 12},
        {"whole word passes over a longer word", 9, true, true, true, -1},
        {"up ends before the caret", 8, false, false, false, 4},
        {"up from the start finds nothing", 0, false, false, false, -1},
    };
    // The direction buttons are one choice.
    find->SetOptions(false, false, false);
    EXPECT_FALSE(find->SearchDown());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->GetEditor()->SetSelection(c.caret, c.caret);
        find->SetSearchText("abc");
        find->SetOptions(c.matchCase, c.wholeWord, c.down);
        PressKey(editor, WXK_F3, false);
        if (c.found < 0) {
            EXPECT_EQ(editor->GetEditor()->GetSelectionStart(), c.caret);
            EXPECT_EQ(editor->GetEditor()->GetSelectionEnd(), c.caret);
        } else {
            EXPECT_EQ(editor->GetEditor()->GetSelectionStart(), c.found);
            EXPECT_EQ(editor->GetEditor()->GetSelectionEnd(), c.found + 3);
        }
    }
}

TEST_F(SyntaxEditControlTest, ASwitchToDarkRecoloursTheEditorAndKeepsItsText) {
    CSyntaxEditControl* editor = AddEditor(kEditorId, false);
    ASSERT_NE(editor, nullptr);
    frame_->Show();
    std::string body = "{\n";
    for (int i = 0; i < 40; ++i) body += "  \"key" + std::to_string(i) + "\": [1, 2.5, true, null],\n";
    body += "  \"end\": \"x\"\n}\n";
    editor->SetText(body, kEditorLanguageJson);
    const wxColour lightBack = gui::ToColour(HtmlColor(0xFFFFFF));
    auto farRight = [](wxSize size) { return wxPoint(size.x - 40, size.y / 2); };
    wxColour seen = test::WaitForPixel(editor->GetEditor(), farRight, lightBack);
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0xFFFFFF)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    // The text overflows: our vertical bar shows beside the editor.
    gui::ProcessPendingEvents();
    EXPECT_TRUE(editor->GetVertScrollBar()->IsShown());
    EXPECT_TRUE(test::KeepScreenshot(frame_, "syntax-editor-light"));

    ASSERT_TRUE(theme_.SetTheme(kThemeDark).ok());
    editor->ApplyTheme();
    EXPECT_EQ(editor->GetText(), body);
    EXPECT_EQ(editor->GetEditor()->GetLexer(), kLexerJson);
    const wxColour darkBack = gui::ToColour(HtmlColor(0x252525));
    seen = test::WaitForPixel(editor->GetEditor(), farRight, darkBack);
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0x252525)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_EQ(gui::FromColour(editor->GetEditor()->StyleGetForeground(4)), HtmlColor(0xFF6400));
    // A selected line's free space shows the dark selection colour.
    editor->GetEditor()->SetSelection(0, editor->GetEditor()->GetLineEndPosition(3));
    editor->GetEditor()->SetSelectionMode(wxSTC_SEL_LINES);
    editor->GetEditor()->SetSelEOLFilled(true);
    const int y = editor->GetEditor()->PointFromPosition(editor->GetEditor()->PositionFromLine(1)).y + 4;
    seen = test::WaitForPixel(editor->GetEditor(), [y](wxSize size) { return wxPoint(size.x - 40, y); },
                              gui::ToColour(HtmlColor(0x204080)));
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0x204080)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_TRUE(test::KeepScreenshot(frame_, "syntax-editor-dark"));
    // Its find dialog is a dark top-level dialog.
    editor->OnEditorCommand(kCmdFind);
    CFindTextDlg* find = editor->GetFindDialog();
    ASSERT_NE(find, nullptr);
    find->GetHostDialog()->Move(450, 0);
    seen = test::WaitForPixel(find, [](wxSize size) { return wxPoint(size.x - 3, size.y - 3); },
                              gui::ToColour(HtmlColor(0x333333)));
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0x333333)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_TRUE(test::KeepScreenshot(find, "find-dialog-dark"));
    find->HideFind();

    ASSERT_TRUE(theme_.SetTheme(kThemeLight).ok());
    editor->ApplyTheme();
    seen = test::WaitForPixel(editor->GetEditor(), [](wxSize size) { return wxPoint(size.x - 40, size.y - 10); },
                              lightBack);
    EXPECT_EQ(gui::FromColour(seen), HtmlColor(0xFFFFFF)) << seen.GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_EQ(editor->GetText(), body);
}

}  // namespace
}  // namespace corvane
