#pragma once
// The welcome wizard's two steps and where everything of them goes, without
// a toolkit: texts, the window height from the measured contents, the list
// with its headings, separators and bullets, and the buttons.

#include <functional>
#include <string>
#include <vector>

#include "platform/base/Folders.h"

namespace corvane {

inline constexpr int kFirstRunWidth = 900;
inline constexpr int kFirstRunMinHeight = 600;
// Room for the bands and margins beyond the measured body.
inline constexpr int kFirstRunExtraHeight = 104;
inline constexpr int kFirstRunWorkAreaPercent = 85;
inline constexpr int kFirstRunTopBand = 74;
inline constexpr int kFirstRunBottomBand = 72;
// The list keeps this far away from the bottom band.
inline constexpr int kFirstRunListBottomGap = 32;
// The top of the window drags it.
inline constexpr int kFirstRunDragBand = 70;
inline constexpr int kFirstRunMargin = 64;

enum FirstRunButton : int { kFirstRunMain = 1203, kFirstRunBack = 1205, kFirstRunClose = 1206, kFirstRunLater = 1207 };

struct FirstRunStep {
    std::string StepLabel;
    std::string Title;
    std::string Subtitle;
    std::string Description;
    std::vector<std::string> List;  // "[h]" headings, "[h]----" separators
    std::string AccentWord;
    std::string AccentSentence;
    std::string PrivacyNote;
    std::string ProtocolLine;
    std::string MainButton;
};
// Step 0 or 1; larger values are step 1. `mode` is the service's: only the
// system mode puts the certificate into this computer's trusted list.
FirstRunStep GetFirstRunStep(int step, RunMode mode);

int FirstRunHeight(int bodyHeight0, int bodyHeight1, int workAreaHeight);

struct FirstRunRect {
    int x = 0, y = 0, w = 0, h = 0;
    int Bottom() const { return y + h; }
    int Right() const { return x + w; }
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    bool operator==(const FirstRunRect&) const = default;
};

struct FirstRunButtons {
    FirstRunRect Main, Back, Later, Close;
    bool BackShown = false, LaterShown = false;
};
FirstRunButtons PlaceFirstRunButtons(int step, int clientWidth, int clientHeight);

enum class ListItemKind { Heading, Separator, Bullet };
struct PlacedListItem {
    ListItemKind Kind = ListItemKind::Bullet;
    std::string Text;
    int Y = 0;
    int Height = 0;
};
// The list from `top` down; items that would pass the line 32 pixels above
// the bottom band are left out. `measure` gives a text's wrapped height.
std::vector<PlacedListItem> LayoutFirstRunList(const std::vector<std::string>& items, int top, int clientHeight,
                                               const std::function<int(ListItemKind, const std::string&)>& measure);
int FirstRunListLimit(int clientHeight);

}  // namespace corvane
