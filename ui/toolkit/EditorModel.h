#pragma once
// The syntax editor's tables and rules without a window: languages with their
// lexers and keyword lists, the colours of every style per theme, the fold
// settings, the per-editor settings kept in the profile, the forced no-wrap
// state, the context menu's rules and the find dialog's search ranges.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Result.h"
#include "ui/toolkit/Color.h"

namespace corvane {

class IProfileStore;

// Languages 1 to 6; any other value is plain text.
inline constexpr int kEditorLanguagePlain = 0;
inline constexpr int kEditorLanguageHtml = 1;
inline constexpr int kEditorLanguageCss = 2;
inline constexpr int kEditorLanguageJavaScript = 3;
inline constexpr int kEditorLanguageJson = 4;
inline constexpr int kEditorLanguageXml = 5;
inline constexpr int kEditorLanguageHeaders = 6;

// The editor component's lexer numbers.
inline constexpr int kLexerNull = 1;
inline constexpr int kLexerCpp = 3;
inline constexpr int kLexerHtml = 4;
inline constexpr int kLexerXml = 5;
inline constexpr int kLexerMakefile = 11;
inline constexpr int kLexerCss = 38;
inline constexpr int kLexerJson = 120;

struct EditorLexerSetup {
    int lexer = kLexerNull;
    std::array<const char*, 3> keywords{"", "", ""};  // blank-separated lists
};
EditorLexerSetup GetEditorLanguage(int language);

inline constexpr int kEditorStyleCount = 64;
inline constexpr int kStyleLineNumber = 33;
inline constexpr int kStyleIndentGuide = 37;

struct EditorStyleColors {
    COLORREF fore = 0;
    COLORREF back = 0;
    bool operator==(const EditorStyleColors&) const = default;
};

struct EditorThemeColors {
    COLORREF text;
    COLORREF background;
    COLORREF marker;     // fold marker fill
    COLORREF selection;  // selection background
};
EditorThemeColors GetEditorThemeColors(int theme);

// Every style 0 to 63 resolved: the theme's text on its background, the
// line-number and indentation-guide styles, then the language's own.
std::array<EditorStyleColors, kEditorStyleCount> GetEditorStyles(int language, int theme);

// The folding properties every language gets, in the order they are set.
std::vector<std::pair<std::string, std::string>> GetEditorFoldProperties();

// Per-editor settings, kept in the profile's Settings section as "%s_%d" of
// the setting name and the editor's control id.
std::string EditorSettingName(std::string_view setting, int controlId);
struct EditorSettings {
    bool wrap = false;
    bool lineNumbers = true;
    bool foldMargin = true;
    bool hexView = true;
};
EditorSettings LoadEditorSettings(const IProfileStore& profile, int controlId);
Status StoreEditorSetting(IProfileStore& profile, std::string_view setting, int controlId, bool on);

// Wrapping as the user set it and as the shown text forces it: text given
// with the no-wrap flag turns wrapping off and the next text without it
// restores what was there.
class EditorWrapState {
public:
    explicit EditorWrapState(bool wrap) : wrap_(wrap) {}
    void SetWordWrap(bool on) { wrap_ = on; }
    void SetTextNoWrap(bool noWrap);
    bool Wrapping() const { return wrap_; }
    bool ForcedOff() const { return forcedOff_; }

private:
    bool wrap_;
    bool forcedOff_ = false;
    bool saved_ = false;
};

// The editor's commands and the context menu (menu 135) with its rules.
inline constexpr int kCmdCopy = 57634;
inline constexpr int kCmdPaste = 57637;
inline constexpr int kCmdSelectAll = 32809;
inline constexpr int kCmdWordWrap = 32794;
inline constexpr int kCmdFindNext = 32795;
inline constexpr int kCmdLineNumbers = 32796;
inline constexpr int kCmdCodeFolding = 32797;
inline constexpr int kCmdHexView = 32798;
inline constexpr int kCmdFind = 32810;
inline constexpr int kCmdOwnerCommand = 33430;
inline constexpr int kEditorContextMenu = 135;
// Sent to the main window when the hex-view setting flips.
inline constexpr int WM_EDITOR_OPTIONS_CHANGED = 2127;

struct EditorMenuState {
    bool hasSelection = false;
    bool readOnly = false;
    bool wrapping = false;
    bool wrapForcedOff = false;
    bool hexView = true;
    bool hideHexItem = false;
    bool hasOwnerCommand = false;
};
struct EditorMenuItem {
    int id;
    bool enabled;
    bool checked;
    bool operator==(const EditorMenuItem&) const = default;
};
std::vector<EditorMenuItem> BuildEditorContextMenu(const EditorMenuState& state);

// The keys the editor answers: Ctrl+W word wrap, Ctrl+F find, F3 find next.
struct EditorAccelerator {
    bool ctrl;
    int key;  // an upper-case letter, or kKeyF3
    int command;
};
inline constexpr int kKeyF3 = 0x72;
std::vector<EditorAccelerator> GetEditorAccelerators();

// Find: match case 4, whole word 2; down from the caret + 1 to the end (so a
// match starting exactly at the caret is skipped), up from the selection
// start (or the caret without one) - 1 back to 0.
int EditorFindFlags(bool matchCase, bool wholeWord);
struct EditorFindRange {
    long long start;
    long long end;
    bool operator==(const EditorFindRange&) const = default;
};
EditorFindRange GetEditorFindRange(bool down, long long caret, long long selectionStart, long long textLength);

// The text the line-number margin is measured with.
std::string LineNumberWidthText(long long lineCount);

}  // namespace corvane
