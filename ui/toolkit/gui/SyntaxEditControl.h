#pragma once
// The text and code editor every view, pane and rule editor shows text in:
// one styled text window coloured for a language in the application's theme,
// with themed scroll bars of its own, the context menu, the find dialog and
// per-editor view settings kept in the profile under the editor's id.

#include <functional>
#include <string>
#include <string_view>

#include <wx/panel.h>

#include "ui/toolkit/Color.h"
#include "ui/toolkit/EditorModel.h"

class wxScrollBar;
class wxStyledTextCtrl;
class wxStyledTextEvent;
class wxMenu;

namespace corvane {

// Sent (id WM_EDITOR_OPTIONS_CHANGED) to the top window when an editor's
// hex-view setting flips, so it can show the selected bodies again.
wxDECLARE_EVENT(EVT_EDITOR_OPTIONS_CHANGED, wxCommandEvent);

class CFindTextDlg;
class IProfileStore;

class CSyntaxEditControl : public wxPanel {
public:
    // A new editor as a child of `parent`; null when the window cannot be
    // made. Settings come from `profile`, else the application's profile.
    static CSyntaxEditControl* CreateControl(wxWindow* parent, int id, bool readOnly,
                                             IProfileStore* profile = nullptr);
    // Takes the place and id of the placeholder window `placeholderId` of
    // `dialog` (which is destroyed); such editors show no line numbers and no
    // fold margin. Null when there is no such placeholder.
    static CSyntaxEditControl* CreateInPlaceOf(wxWindow* dialog, int placeholderId, bool readOnly,
                                               IProfileStore* profile = nullptr);
    ~CSyntaxEditControl() override;

    // Shows `text` (UTF-8 bytes) in `language`; works on a read-only editor
    // too. `noWrap` forces wrapping off until a text comes without it;
    // `hideHexItem` drops the hex-view item from the context menu.
    void SetText(std::string_view text, int language, bool noWrap = false, bool hideHexItem = false);
    void ClearText();
    // The whole text as bytes, cut at the first NUL.
    std::string GetText() const;
    void SetLanguage(int language);
    int GetLanguage() const { return language_; }
    void ApplyTheme();

    void SetWordWrap(bool on);
    void ShowLineNumbers(bool on);
    void ShowFoldMargin(bool on);
    bool IsWordWrap() const { return wrap_.Wrapping(); }
    bool IsWordWrapForcedOff() const { return wrap_.ForcedOff(); }
    bool IsLineNumbersShown() const { return lineNumbers_; }
    bool IsFoldMarginShown() const { return foldMargin_; }
    bool IsHexViewEnabled() const;
    // The hex-view setting an editor made with this profile store (null: the
    // application's) and id reads.
    static bool HexViewSetting(IProfileStore* profile, int id);
    bool IsReadOnly() const { return readOnly_; }
    void UpdateLineNumberWidth();
    void RecalcLayout();

    // When set, the context menu keeps the owner's command, which goes to
    // `owner` (the parent when null) as a menu event whose int is the command.
    void SetOwnerCommand(bool on, wxWindow* owner = nullptr);

    // Runs one of the editor's commands (the context menu's and the keys').
    void OnEditorCommand(int command);
    // The context menu as it would open now, items by gui::MenuIdOfCommand;
    // the caller owns it.
    wxMenu* BuildContextMenu() const;
    EditorMenuState MenuState() const;
    // Who picks from the context menu when it opens: the user through the
    // toolkit's pop-up, or a test. The answer is the chosen item's menu id
    // (wxID_NONE when none was chosen).
    using MenuPopup = std::function<int(wxMenu& menu)>;
    void SetMenuPopup(MenuPopup popup) { menuPopup_ = std::move(popup); }

    // Whether a key goes to one of the editor's commands (Ctrl+W, Ctrl+F, F3);
    // runs it when it does.
    bool HandleAcceleratorKey(bool ctrl, int keyCode);

    // Finds the search text with the find dialog's settings; false when not found.
    bool FindNext(const std::string& text, bool matchCase, bool wholeWord, bool down);

    wxStyledTextCtrl* GetEditor() const { return editor_; }
    wxScrollBar* GetVertScrollBar() const { return vbar_; }
    wxScrollBar* GetHorzScrollBar() const { return hbar_; }
    CFindTextDlg* GetFindDialog() const { return find_; }
    COLORREF TextColor() const { return colors_.text; }
    COLORREF BackColor() const { return colors_.background; }
    COLORREF SelectionColor() const { return colors_.selection; }

private:
    CSyntaxEditControl(IProfileStore* profile, bool readOnly);
    bool Build(wxWindow* parent, int id);
    void ApplyFoldSettings();
    void ApplyStyles();
    void ShowFind();
    void ToggleHexView();
    void UpdateScrollBarVisibility();
    void OnContextMenu(wxContextMenuEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnMarginClick(wxStyledTextEvent& event);
    void OnScrollBar(wxScrollEvent& event);

    IProfileStore* profile_;
    bool readOnly_;
    wxStyledTextCtrl* editor_ = nullptr;
    wxScrollBar* vbar_ = nullptr;
    wxScrollBar* hbar_ = nullptr;
    CFindTextDlg* find_ = nullptr;
    EditorThemeColors colors_;
    int language_ = kEditorLanguagePlain;
    EditorWrapState wrap_{false};
    bool lineNumbers_ = true;
    bool foldMargin_ = true;
    bool hideHexItem_ = false;
    bool ownerCommand_ = false;
    wxWindow* owner_ = nullptr;
    MenuPopup menuPopup_;
};

// The editor that has the keyboard focus (its text window or the editor
// itself); null when the focus is elsewhere.
CSyntaxEditControl* FocusedSyntaxEditor();

}  // namespace corvane
