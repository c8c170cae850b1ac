#include "ui/shell/core/CommandTable.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "ui/resources/Resources.h"

namespace corvane {
namespace {

constexpr AcceleratorEntry kMainAccelerators[] = {
    {kAccelCtrl, true, 'P', 32833},   // start or stop capturing
    {kAccelCtrl, true, 'L', 32783},   // clear the session
    {kAccelCtrl, true, 'Y', 32840},   // reset the user interface
    {kAccelCtrl, true, 'F', 32810},   // find
    {0, true, kVkF1 + 2, 32795},      // F3: find next
    {kAccelCtrl, true, 'W', 32794},   // word wrap in the editors
    {kAccelCtrl, true, kVkF1 + 1, 33358},  // Ctrl+F2: bookmark
    {0, true, kVkF1 + 1, 33359},      // F2: next bookmark
    {0, true, kVkF1 + 5, 59395},      // F6: structure
    {0, true, kVkF1 + 3, 59396},      // F4: summary
    {kAccelCtrl, true, '1', 32804},   // request view
    {kAccelCtrl, true, '2', 32805},   // response view
    {0, true, kVkF1 + 4, 32851},      // F5: timeline
    {kAccelShift, true, '3', 32900},  // largest transactions
    {kAccelShift, true, '4', 32901},  // content types
    {kAccelShift, true, '5', 32906},  // domains
    {kAccelShift, true, '7', 32907},  // longest transactions
    {kAccelShift, true, '2', 33354},  // data converter
};

constexpr int kLargeIcons[] = {32831, 32832, 32783, 32777, 33460, 33375, 32810, 57636, 33357, 32854, 32840,
                               32806, 32808, 32792, 32793, 32893, 32829, 32845, 32830, 32841, 32828, 33354,
                               166,   32892, 32858, 33371, 33372, 57664, 59395, 57634, 32809, 33366, 32851,
                               59396, 33424, 32906, 32901, 32907, 32900, 32836, 32838, 33429, 32894};
static_assert(std::size(kLargeIcons) == 43);

constexpr int kSmallIcons[] = {32783, 32784, 32786, 32785, 32787, 32789, 32790, 32791, 32795, 33359,
                               33360, 32837, 32838, 57664, 32855, 32856, 32857, 33376, 33374, 33375,
                               32845, 32830, 32841, 59395, 32851, 0,     0,     33425, 33426, 32894};

// Drop-down menus of the ribbon.
constexpr int kExportItems[] = {32784, 32786, 32785, 32787, 32790, 32791};
constexpr int kSessionItems[] = {32837, 32838, 33425, 33426, 32869};
constexpr int kBookmarkItems[] = {33358, 33359, 33360};
constexpr int kPaneItems[] = {32804, 32805, 59396, 59395, 32851, 32906, 32901, 32907, 32900, 33354};
constexpr int kSettingsItems[] = {32895, 32896, 32897};

constexpr RibbonButtonSpec kCaptureButtons[] = {{32831, {}}, {32832, {}}, {32783, {}}};
constexpr RibbonButtonSpec kSessionButtons[] = {{32836, kSessionItems}, {32838, {}}, {32777, kExportItems},
                                                {33429, {}}};
constexpr RibbonButtonSpec kEditButtons[] = {{57634, {}}, {32809, {}}, {33366, {}}, {33357, kBookmarkItems}};
constexpr RibbonButtonSpec kFindButtons[] = {{32810, {}}, {57636, {}}, {33424, {}}};
constexpr RibbonButtonSpec kRuleButtons[] = {{33460, {}}, {33375, {}}, {32845, {}}, {32830, {}}, {32841, {}}};
constexpr RibbonButtonSpec kToolButtons[] = {{32829, {}}, {32893, {}}, {33354, {}}, {32828, {}}};
constexpr RibbonButtonSpec kAnalysisButtons[] = {{59395, {}}, {59396, {}}, {32851, {}}};
constexpr RibbonButtonSpec kChartButtons[] = {{32906, {}}, {32901, {}}, {32907, {}}, {32900, {}}};
constexpr RibbonButtonSpec kLayoutButtons[] = {{32854, kPaneItems}, {32792, {}}, {32793, {}}, {33480, {}, true},
                                               {32840, {}}};
constexpr RibbonButtonSpec kThemeButtons[] = {{32806, {}}, {32808, {}}, {32894, kSettingsItems}};
constexpr RibbonButtonSpec kHelpButtons[] = {{166, {}},   {32858, {}}, {32892, {}}, {33371, {}}, {33372, {}},
                                             {33373, {}}, {33376, {}}, {57664, {}}};

constexpr RibbonGroupSpec kHomeGroups[] = {{"Capture", kCaptureButtons}, {"Session", kSessionButtons}};
constexpr RibbonGroupSpec kEditGroups[] = {{"Edit", kEditButtons}, {"Find", kFindButtons}};
constexpr RibbonGroupSpec kRuleGroups[] = {{"Rules", kRuleButtons}, {"Tools", kToolButtons}};
constexpr RibbonGroupSpec kAnalysisGroups[] = {{"Views", kAnalysisButtons}, {"Charts", kChartButtons}};
constexpr RibbonGroupSpec kViewGroups[] = {{"Layout", kLayoutButtons}, {"Theme", kThemeButtons}};
constexpr RibbonGroupSpec kHelpGroups[] = {{"Help", kHelpButtons}};

constexpr RibbonPageSpec kPages[] = {
    {kRibbonHomePageId, "Home", kHomeGroups}, {131, "Edit", kEditGroups},     {132, "Rules", kRuleGroups},
    {133, "Analysis", kAnalysisGroups},       {134, "View", kViewGroups},     {135, "Help", kHelpGroups},
};

struct KeyName {
    int virtualKey;
    const char* name;
};
constexpr KeyName kKeyNames[] = {
    {0x08, "Backspace"}, {0x09, "Tab"}, {0x0D, "Enter"}, {0x1B, "Esc"},   {0x20, "Space"},
    {0x21, "Page Up"},   {0x22, "Page Down"}, {0x23, "End"}, {0x24, "Home"}, {0x25, "Left"},
    {0x26, "Up"},        {0x27, "Right"}, {0x28, "Down"}, {0x2D, "Insert"}, {kVkDelete, "Delete"},
};

}  // namespace

std::span<const AcceleratorEntry> MainAcceleratorTable() { return kMainAccelerators; }

bool TypesACharacter(const AcceleratorEntry& entry) {
    if (entry.modifiers & (kAccelCtrl | kAccelAlt)) return false;
    const int key = entry.key;
    if (!entry.virtualKey) return key > 0x20 && key < 0x7F;
    // Virtual keys that type: letters, digits, space and the OEM punctuation keys.
    return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == 0x20 || (key >= 0xBA && key <= 0xC0) ||
           (key >= 0xDB && key <= 0xDF) || key == 0xE2 || (key >= 0x60 && key <= 0x6F);
}

std::string CommandString(int commandId) { return resources::FindString(commandId).value_or(std::string()); }

std::string CommandTitle(int commandId) {
    const std::string text = CommandString(commandId);
    const size_t feed = text.find('\n');
    return feed == std::string::npos ? text : text.substr(feed + 1);
}

std::string DefaultKeyName(int virtualKey) {
    for (const KeyName& key : kKeyNames)
        if (key.virtualKey == virtualKey) return key.name;
    return {};
}

std::string FormatShortcutText(std::span<const AcceleratorEntry> table, int commandId, const KeyNameLookup& keyName) {
    auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.command == commandId; });
    if (entry == table.end()) return {};
    std::string text;
    if (entry->modifiers & kAccelCtrl) text += "Ctrl+";
    if (entry->modifiers & kAccelShift) text += "Shift+";
    if (entry->modifiers & kAccelAlt) text += "Alt+";
    const int key = entry->key;
    if (!entry->virtualKey || (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
        text += static_cast<char>(key);
    } else if (key >= kVkF1 && key <= kVkF24) {
        text += 'F' + std::to_string(key - (kVkF1 - 1));
    } else {
        // A key's name is short; one that is not is cut where the keyboard
        // layout's name buffer ends.
        constexpr size_t kMaxKeyNameBytes = 63;
        std::string name = keyName ? keyName(key) : std::string();
        if (name.size() > kMaxKeyNameBytes) name.resize(kMaxKeyNameBytes);
        text += name;
    }
    return text;
}

std::string FormatShortcutText(int commandId) { return FormatShortcutText(MainAcceleratorTable(), commandId); }

std::string BuildCommandTooltip(std::string_view stringText, std::string_view shortcut) {
    const size_t feed = stringText.find('\n');
    const std::string_view title = feed == std::string_view::npos ? stringText : stringText.substr(feed + 1);
    const std::string_view description = feed == std::string_view::npos ? std::string_view() : stringText.substr(0, feed);
    if (title.empty()) return {};
    std::string tooltip(title);
    if (!shortcut.empty()) tooltip.append(" (").append(shortcut).append(")");
    if (!description.empty()) tooltip.append("\n").append(description);
    return tooltip;
}

std::string BuildCommandTooltip(int commandId) {
    return BuildCommandTooltip(CommandString(commandId), FormatShortcutText(commandId));
}

std::span<const int> LargeRibbonIconCommands() { return kLargeIcons; }
std::span<const int> SmallRibbonIconCommands() { return kSmallIcons; }
std::span<const RibbonPageSpec> RibbonPages() { return kPages; }

}  // namespace corvane
