#pragma once
// The main window's commands: each one's text comes from the program's
// string table (a description, a line feed, then the title), its key from
// the main accelerator table here, and its place on the ribbon here. The
// ribbon, the left action pane, the popups, the accelerators, the shortcut
// texts and the tooltips all read these tables and never repeat an id or a
// text.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// Modifier bits of an accelerator entry.
inline constexpr uint8_t kAccelCtrl = 1;
inline constexpr uint8_t kAccelShift = 2;
inline constexpr uint8_t kAccelAlt = 4;

// Virtual key codes the table uses (the keyboard's numbering, which the
// shortcut texts are made from).
inline constexpr int kVkDelete = 0x2E;
inline constexpr int kVkF1 = 0x70;
inline constexpr int kVkF24 = 0x87;

struct AcceleratorEntry {
    uint8_t modifiers = 0;
    bool virtualKey = true;  // false: `key` is a character
    int key = 0;
    int command = 0;
};

// The main accelerator table, in table order.
std::span<const AcceleratorEntry> MainAcceleratorTable();

// True for an entry whose key, pressed with its modifiers, types a character
// in a text field (Shift alone or nothing, with a letter, digit or
// punctuation key): such a key is a command only while no editable text
// field has the focus, or "@" and "#" could never be typed.
bool TypesACharacter(const AcceleratorEntry& entry);

// The string-table text of a command; empty when the command has none.
std::string CommandString(int commandId);
// The title part of a command's text: the part after the first line feed,
// or the whole text without one.
std::string CommandTitle(int commandId);

// The name of a key that is neither a letter, a digit nor F1..F24.
using KeyNameLookup = std::function<std::string(int virtualKey)>;
std::string DefaultKeyName(int virtualKey);

// "Ctrl+", "Shift+", "Alt+" in that order, then the key, for the first entry
// of `table` with the command; empty when there is none.
std::string FormatShortcutText(std::span<const AcceleratorEntry> table, int commandId,
                               const KeyNameLookup& keyName = DefaultKeyName);
std::string FormatShortcutText(int commandId);

// The title with " (shortcut)" when there is one, then a line feed and the
// description when there is one; empty when the title is empty.
std::string BuildCommandTooltip(std::string_view stringText, std::string_view shortcut);
std::string BuildCommandTooltip(int commandId);

// The 43 commands with a large ribbon picture, in strip order, and the small
// ones (0: a strip place that is not used).
std::span<const int> LargeRibbonIconCommands();
std::span<const int> SmallRibbonIconCommands();

// What the ribbon shows: pages of groups of buttons. A button whose command
// has `popupItems` opens them as a drop-down menu.
struct RibbonButtonSpec {
    int command = 0;
    std::span<const int> popupItems;
    // Shown pressed while the command is checked.
    bool toggles = false;
};
struct RibbonGroupSpec {
    const char* caption = "";
    std::span<const RibbonButtonSpec> buttons;
};
struct RibbonPageSpec {
    int id = 0;
    const char* caption = "";
    std::span<const RibbonGroupSpec> groups;
};
inline constexpr int kRibbonHomePageId = 130;
std::span<const RibbonPageSpec> RibbonPages();

// Quick controls and the profile selector of the ribbon's tab row.
inline constexpr int kCmdCaptureControl = 32833;
inline constexpr int kCmdClearControl = 32783;
inline constexpr int kCmdProfileSelector = 33607;
inline constexpr int kCmdProfileItem = 33608;
inline constexpr int kCmdManageProfiles = 33610;
// Pixel widths at 96 dpi.
inline constexpr int kCaptureControlWidth = 104;
inline constexpr int kClearControlWidth = 60;

}  // namespace corvane
