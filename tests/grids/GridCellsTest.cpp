#include "ui/grids/GridCells.h"

#include <gtest/gtest.h>

#include "ui/model/TransactionRecord.h"

namespace corvane {
namespace {

TEST(SplitApplicationLabel, SeparatesTheBitnessBadge) {
    struct Case {
        const char* text;
        const char* name;
        const char* badge;
    };
    const Case cases[] = {
        {"chrome.exe x86", "chrome.exe", "x86"},
        {"chrome.exe X86", "chrome.exe", "x86"},
        {"tool *32", "tool", "x86"},
        {"firefox x64", "firefox", ""},
        {"curl", "curl", ""},
        {"x86", "x86", ""},  // no blank before it: no suffix
        {" x86", " x86", "x86"},  // only the suffix: the name falls back to the whole text
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ApplicationLabel label = SplitApplicationLabel(c.text);
        EXPECT_EQ(label.fullText, c.text);
        EXPECT_EQ(label.name, c.name);
        EXPECT_EQ(label.badge, c.badge);
    }
}

// Events that were not kept are said beside the events there are, with why
// in the tip, and never counted among them.
TEST(StreamCounter, EventsNotKeptAreSaidApart) {
    TransactionRecord sse;
    sse.IsSse = 1;
    sse.SseTotalEvents = 7;  // numbered by the service, one of them not kept
    sse.SseEvents.resize(6);
    sse.SseEventsTooLarge = 1;
    sse.SseEventsGivenUpByService = 1;
    EXPECT_EQ(GetStreamCounterText(sse), "6 evt, 2 not kept");
    const std::string tip = GetStreamCounterTip(sse);
    EXPECT_NE(tip.find(SseEventsNotKeptText(sse)), std::string::npos) << tip;
    EXPECT_NE(tip.find("events pane"), std::string::npos) << tip;

    // A stream whose decoding stopped past what capture keeps says that the
    // rest was not read, on the row and in its tip.
    TransactionRecord stopped;
    stopped.IsSse = 1;
    stopped.SseTotalEvents = 33;
    stopped.SseEvents.resize(33);
    stopped.SseIssueFlags = kSseFlagDecodingFailed | kSseFlagInflatesPastKept;
    EXPECT_EQ(GetStreamCounterText(stopped), "33 evt, rest not read");
    EXPECT_NE(GetStreamCounterTip(stopped).find("inflates more than 32 times"), std::string::npos);
    stopped.SseEventsTooLarge = 1;
    EXPECT_EQ(GetStreamCounterText(stopped), "33 evt, 1 not kept, rest not read");
}

TEST(StreamCounter, CountsFramesEventsOrMessages) {
    TransactionRecord ws;
    ws.IsWebsocket = 1;
    ws.Request.AddBlockCopy(1, "a", 1, 0);
    ws.Response.AddBlockCopy(2, "b", 1, 0);
    ws.Response.AddBlockCopy(3, "c", 1, 0);
    EXPECT_EQ(GetStreamCounterText(ws), "3 msg");
    EXPECT_FALSE(GetStreamCounterTip(ws).empty());

    TransactionRecord sse;
    sse.IsSse = 1;
    sse.SseTotalEvents = 5;
    sse.SseEvents.resize(2);
    EXPECT_EQ(GetStreamCounterText(sse), "5 evt");
    sse.SseTotalEvents = 1;
    EXPECT_EQ(GetStreamCounterText(sse), "2 evt");
    EXPECT_NE(GetStreamCounterTip(sse), GetStreamCounterTip(ws)) << "events pane, not messages pane";

    TransactionRecord grpc;
    grpc.GrpcService = "pkg.Service";
    EXPECT_EQ(GetStreamCounterText(grpc), "") << "no messages yet";
    grpc.RequestGrpcMessageCount = 1;
    grpc.ResponseGrpcMessages.resize(3);
    grpc.ResponseGrpcMessageCount = 2;
    EXPECT_EQ(GetStreamCounterText(grpc), "4 msg");
    EXPECT_EQ(GetStreamCounterTip(grpc), GetStreamCounterTip(ws));

    TransactionRecord plain;
    EXPECT_EQ(GetStreamCounterText(plain), "");
    EXPECT_EQ(GetStreamCounterTip(plain), "");
}

// Every byte is 7 pixels wide and 12 high; the three-byte glyph is one
// character of 7.
class FixedPitch : public TextMeasurer {
public:
    TextExtent Measure(std::string_view text) const override {
        if (text == kTrafficChipGlyph) return {7, 12};
        return {static_cast<int>(text.size()) * 7, 12};
    }
};

TEST(TrafficChip, LaysOutAtTheRightEdgeWhenItFits) {
    FixedPitch font;
    const Rect cell{100, 20, 400, 40};  // 300 x 20
    // "12 msg": 42 + glyph 7 + gap 4 + 12 = 65 wide, 14 high.
    const TrafficChipLayout l = LayoutTrafficChip("12 msg", cell, font);
    ASSERT_TRUE(l.shown);
    EXPECT_EQ(l.chip.right, 398);
    EXPECT_EQ(l.chip.left, 333);
    EXPECT_EQ(l.chip.Height(), 14);
    EXPECT_EQ(l.chip.top, 23);
    EXPECT_EQ(l.textRight, 327);
    EXPECT_EQ(l.labelLeft, 333 + 6);
    EXPECT_EQ(l.glyphLeft, 333 + 6 + 42 + 4);
}

TEST(TrafficChip, FitsOnlyWhenSixteenPixelsRemain) {
    FixedPitch font;
    struct Case {
        int cellWidth;
        int cellHeight;
        bool shown;
        int height;
    };
    const Case cases[] = {
        {82, 20, true, 14},  // 65 + 16 = 81 < 82
        {81, 20, false, 0},  // 81 is not less than 81
        {200, 10, true, 6},  // clipped to the cell height - 4
        {200, 3, true, 0},   // never below 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cellWidth * 1000 + c.cellHeight);
        const TrafficChipLayout l = LayoutTrafficChip("12 msg", Rect{0, 0, c.cellWidth, c.cellHeight}, font);
        EXPECT_EQ(l.shown, c.shown);
        if (c.shown) {
            EXPECT_EQ(l.chip.Height(), c.height);
        } else {
            EXPECT_TRUE(l.chip.IsEmpty());
            EXPECT_EQ(l.textRight, c.cellWidth) << "the text keeps the whole cell";
        }
    }
    EXPECT_FALSE(LayoutTrafficChip("", Rect{0, 0, 500, 20}, font).shown);
}

TEST(BlendColor, MixesEachChannelWithIntegerDivision) {
    EXPECT_EQ(BlendColor(0xFFFFFF, 0x000000, 50), 0x7F7F7Fu);
    EXPECT_EQ(BlendColor(RGB(200, 100, 0), RGB(0, 0, 255), 25), RGB(50, 25, 191));
    EXPECT_EQ(BlendColor(0x123456, 0xABCDEF, 100), 0x123456u);
    EXPECT_EQ(BlendColor(0x123456, 0xABCDEF, 0), 0xABCDEFu);
    EXPECT_EQ(BlendColor(0x123456, 0xABCDEF, 150), 0x123456u) << "clamped";
    EXPECT_EQ(BlendColor(0x123456, 0xABCDEF, -5), 0xABCDEFu) << "clamped";
}

TEST(TrafficChip, ColoursByStateAndTheme) {
    const ChipPalette light = DefaultChipPalette(false);
    EXPECT_EQ(light.background, 0xFFFFFFu);
    EXPECT_EQ(light.accent, light.text);
    ChipPalette dark = DefaultChipPalette(true);
    dark.accent = 0x0000FF;  // a red accent from the theme

    const ChipColors pressed = ChipColorsFor(ChipState::Pressed, true, true, dark);
    EXPECT_TRUE(pressed.filled);
    EXPECT_EQ(pressed.fill, BlendColor(0x0000FF, 0x252525, 34));
    EXPECT_EQ(pressed.border, pressed.fill);
    EXPECT_EQ(pressed.text, BlendColor(0xE1E1E1, 0xFFFFFF, 96));

    const ChipColors hot = ChipColorsFor(ChipState::Hot, true, false, light);
    EXPECT_TRUE(hot.filled);
    EXPECT_EQ(hot.fill, BlendColor(0x0C0C0C, 0xFFFFFF, 13));
    EXPECT_EQ(hot.border, BlendColor(0x0C0C0C, 0xFFFFFF, 24));
    EXPECT_EQ(hot.text, 0x0C0C0Cu);

    const ChipColors normal = ChipColorsFor(ChipState::Normal, true, true, dark);
    EXPECT_FALSE(normal.filled);
    EXPECT_EQ(normal.border, BlendColor(0xE1E1E1, 0x252525, 28));

    const ChipColors disabled = ChipColorsFor(ChipState::Pressed, false, true, dark);
    EXPECT_FALSE(disabled.filled) << "a disabled button draws as state 4";
    EXPECT_EQ(disabled.border, normal.border);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

class Pitch7 : public TextMeasurer {
public:
    TextExtent Measure(std::string_view text) const override { return {static_cast<int>(text.size()) * 7, 11}; }
};

TEST(Badge, SitsAtTheRightEdgeWhenItLeavesRoom) {
    Pitch7 font;
    const BadgeLayout l = LayoutBadge("x86", Rect{0, 10, 100, 30}, font);  // badge 21 wide
    ASSERT_TRUE(l.drawn);
    EXPECT_EQ(l.contentRight, 100 - 21 - 16);
    EXPECT_EQ(l.badge.right, 98);
    EXPECT_EQ(l.badge.left, 98 - 21 - 10);
    EXPECT_EQ(l.badge.Height(), 13);
    EXPECT_EQ(l.badge.top, 13);

    // 21 + 18 must stay below the shrunk width (cell width - 4).
    EXPECT_TRUE(LayoutBadge("x86", Rect{0, 0, 44, 20}, font).drawn);
    const BadgeLayout tight = LayoutBadge("x86", Rect{0, 0, 43, 20}, font);
    EXPECT_FALSE(tight.drawn);
    EXPECT_EQ(tight.contentRight, 43);
    EXPECT_FALSE(LayoutBadge("", Rect{0, 0, 400, 20}, font).drawn);
    EXPECT_EQ(LayoutBadge("x86", Rect{0, 0, 100, 10}, font).badge.Height(), 6) << "cell height - 4";
    EXPECT_NE(BadgeTextColor(true), BadgeTextColor(false));
}

TEST(ExpandGlyph, CentredAndScaled) {
    const ExpandGlyphPlace expanded = PlaceExpandGlyph(Rect{10, 0, 25, 15}, true, 1.0);
    EXPECT_EQ(expanded.height, 5);
    EXPECT_EQ(expanded.top, 5);
    EXPECT_EQ(expanded.left, 17);
    EXPECT_EQ(expanded.boxSize, 15);
    const ExpandGlyphPlace collapsed = PlaceExpandGlyph(Rect{0, 0, 30, 30}, false, 2.0);
    EXPECT_EQ(collapsed.height, 15);
    EXPECT_EQ(collapsed.top, 7);
    EXPECT_EQ(collapsed.left, 14);
    EXPECT_EQ(collapsed.boxSize, 30);
    EXPECT_EQ(PlaceExpandGlyph(Rect{0, 4, 10, 6}, true, 1.0).top, 4) << "a rectangle too low keeps its top";
}

TEST(FreezeHint, OnlyForEmptyTooltipsOfTextsShownWhole) {
    Pitch7 font;
    struct Case {
        const char* caption;
        int cellWidth;
        bool wordBreak;
        bool whole;
    };
    const Case cases[] = {
        {"GET", 25, false, true},     // 21 <= 25 - 4
        {"GET", 24, false, false},    // cut off
        {"", 100, false, false},      // an empty cell gets no hint
        {"a\nb", 100, false, false},  // a break inside
        {"ab\n", 100, false, true},   // a break at the very end
        {"ab\r\n", 100, false, true},
        {"ab", 100, true, false},     // a wrapping column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(CellTextShownWhole(c.caption, c.cellWidth, c.wordBreak, font), c.whole);
    }
    EXPECT_EQ(CellTooltipWithFreezeHint("", true, true), kFreezeHintText);
    EXPECT_EQ(CellTooltipWithFreezeHint("the full text", true, true), "the full text");
    EXPECT_EQ(CellTooltipWithFreezeHint("", false, true), "");
    EXPECT_EQ(CellTooltipWithFreezeHint("", true, false), "");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Every character (not byte) is 7 pixels wide.
class CharPitch7 : public TextMeasurer {
public:
    TextExtent Measure(std::string_view text) const override {
        int chars = 0;
        for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return {chars * 7, 11};
    }
};

// A caption too wide for its cell keeps its leading characters and ends with
// the cut mark: never a shorter text that reads as another number.
TEST(CellCaption, ACutCaptionEndsWithTheMark) {
    struct Case {
        const char* caption;
        int width;
        const char* shown;
    } cases[] = {
        {"12748.000", 63, "12748.000"},   // exactly fits
        {"12748.000", 62, "12748.0\xE2\x80\xA6"},
        {"292.969", 42, "292.9\xE2\x80\xA6"},
        {"200 / gRPC OK", 70, "200 / gRP\xE2\x80\xA6"},
        {"K\xC3\xB6ln", 21, "K\xC3\xB6\xE2\x80\xA6"},  // whole characters only
        {"-0.125", 7, "\xE2\x80\xA6"},
        {"-0.125", 6, ""},
        {"", 0, ""},
    };
    CharPitch7 font;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const std::string shown = FitCellCaption(c.caption, c.width, font);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(font.Measure(shown).width, c.width);
        if (shown != c.caption && !shown.empty()) {
            EXPECT_EQ(shown.substr(shown.size() - kCutMark.size()), kCutMark) << "cut without its mark";
        }
    }
}

}  // namespace
}  // namespace corvane
