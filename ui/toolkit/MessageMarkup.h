#pragma once
// The message bars' markup, read strictly: a StackPanel of TextBlocks (or one
// TextBlock), whose text may hold Runs, with only the attributes Orientation,
// VerticalAlignment, Margin, Padding, Foreground and FontWeight. Markup that
// does not parse, or holds anything else, is shown as its plain text. The
// result is drawn with Pango, so each text block also comes as Pango markup.

#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/AppHelpers.h"

namespace corvane {

inline constexpr size_t kMessageMarkupMaxBytes = 64 * 1024;

enum class MarkupAlignment { Top, Center, Bottom, Stretch };

struct MarkupSpan {
    std::string text;
    std::string foreground;  // "#RRGGBB", or empty for the block's colour
    bool bold = false;
    bool operator==(const MarkupSpan&) const = default;
};

struct MarkupTextBlock {
    Margins padding;
    MarkupAlignment alignment = MarkupAlignment::Stretch;
    std::vector<MarkupSpan> spans;
};

struct MessageMarkup {
    // False: the input was no markup of this subset; `plainText` is the input.
    bool isMarkup = false;
    std::string plainText;
    bool horizontal = false;
    MarkupAlignment alignment = MarkupAlignment::Stretch;
    Margins margin;
    std::vector<MarkupTextBlock> blocks;
};

MessageMarkup ParseMessageMarkup(std::string_view text);

// One text block as Pango markup (text escaped, colours as spans).
std::string ToPangoMarkup(const MarkupTextBlock& block);
// Text escaped for Pango markup.
std::string EscapePangoText(std::string_view text);

}  // namespace corvane
