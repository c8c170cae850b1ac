#include "ui/toolkit/MessageMarkup.h"

#include <tinyxml2.h>

#include <cstring>
#include <optional>

#include "ui/toolkit/MessageBarModel.h"
#include "ui/toolkit/NumberScan.h"

namespace corvane {
namespace {

constexpr int kMaxMarginValue = 1000;

struct Inherited {
    std::string foreground;
    bool bold = false;
};

bool IsBlank(const char* text) {
    for (; text && *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
    return true;
}

std::optional<MarkupAlignment> ReadAlignment(std::string_view v) {
    if (v == "Top") return MarkupAlignment::Top;
    if (v == "Center") return MarkupAlignment::Center;
    if (v == "Bottom") return MarkupAlignment::Bottom;
    if (v == "Stretch") return MarkupAlignment::Stretch;
    return std::nullopt;
}

// "a", "h,v" or "l,t,r,b"; every number whole and within bounds.
std::optional<Margins> ReadThickness(std::string_view v) {
    std::vector<int> numbers;
    size_t pos = 0;
    while (true) {
        size_t comma = v.find(',', pos);
        std::string_view part = v.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        size_t used = 0;
        std::optional<int> n = numberscan::ScanInt(part, &used);
        if (!n || used != part.size() || *n < 0 || *n > kMaxMarginValue) return std::nullopt;
        numbers.push_back(*n);
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    if (numbers.size() == 1) return Margins{numbers[0], numbers[0], numbers[0], numbers[0]};
    if (numbers.size() == 2) return Margins{numbers[0], numbers[1], numbers[0], numbers[1]};
    if (numbers.size() == 4) return Margins{numbers[0], numbers[1], numbers[2], numbers[3]};
    return std::nullopt;
}

bool IsHtmlColor(std::string_view v) {
    if (v.size() != 7 || v[0] != '#') return false;
    for (size_t i = 1; i < v.size(); ++i) {
        char c = v[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::optional<bool> ReadWeight(std::string_view v) {
    if (v == "Normal") return false;
    if (v == "Bold" || v == "SemiBold") return true;
    return std::nullopt;
}

// Reads the attributes an element may carry; false on any other attribute
// or a value outside its set.
struct ElementAttributes {
    std::optional<bool> horizontal;
    std::optional<MarkupAlignment> alignment;
    std::optional<Margins> margin, padding;
    std::optional<std::string> foreground;
    std::optional<bool> bold;
};

bool ReadAttributes(const tinyxml2::XMLElement* e, std::initializer_list<std::string_view> allowed,
                    ElementAttributes* out) {
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        std::string_view name = a->Name(), value = a->Value();
        bool permitted = false;
        for (std::string_view n : allowed) permitted = permitted || n == name;
        if (!permitted) return false;
        if (name == "Orientation") {
            if (value != "Horizontal" && value != "Vertical") return false;
            out->horizontal = value == "Horizontal";
        } else if (name == "VerticalAlignment") {
            if (!(out->alignment = ReadAlignment(value))) return false;
        } else if (name == "Margin") {
            if (!(out->margin = ReadThickness(value))) return false;
        } else if (name == "Padding") {
            if (!(out->padding = ReadThickness(value))) return false;
        } else if (name == "Foreground") {
            if (!IsHtmlColor(value)) return false;
            out->foreground = std::string(value);
        } else if (name == "FontWeight") {
            if (!(out->bold = ReadWeight(value))) return false;
        }
    }
    return true;
}

void AppendSpan(MarkupTextBlock* block, std::string text, const Inherited& style) {
    if (text.empty()) return;
    if (!block->spans.empty() && block->spans.back().foreground == style.foreground &&
        block->spans.back().bold == style.bold) {
        block->spans.back().text += text;
        return;
    }
    block->spans.push_back({std::move(text), style.foreground, style.bold});
}

bool ReadRun(const tinyxml2::XMLElement* run, const Inherited& outer, MarkupTextBlock* block) {
    ElementAttributes attrs;
    if (!ReadAttributes(run, {"Foreground", "FontWeight"}, &attrs)) return false;
    Inherited style = outer;
    if (attrs.foreground) style.foreground = *attrs.foreground;
    if (attrs.bold) style.bold = *attrs.bold;
    for (const tinyxml2::XMLNode* n = run->FirstChild(); n; n = n->NextSibling()) {
        const tinyxml2::XMLText* text = n->ToText();
        if (!text) return false;  // a run holds text only
        AppendSpan(block, text->Value(), style);
    }
    return true;
}

bool ReadTextBlock(const tinyxml2::XMLElement* e, MarkupTextBlock* block) {
    ElementAttributes attrs;
    if (!ReadAttributes(e, {"VerticalAlignment", "Margin", "Padding", "Foreground", "FontWeight"}, &attrs))
        return false;
    if (attrs.padding) block->padding = *attrs.padding;
    if (attrs.alignment) block->alignment = *attrs.alignment;
    Inherited style;
    if (attrs.foreground) style.foreground = *attrs.foreground;
    if (attrs.bold) style.bold = *attrs.bold;
    for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
        if (const tinyxml2::XMLText* text = n->ToText()) {
            AppendSpan(block, text->Value(), style);
            continue;
        }
        const tinyxml2::XMLElement* child = n->ToElement();
        if (!child || std::strcmp(child->Name(), "Run") != 0 || !ReadRun(child, style, block)) return false;
    }
    return true;
}

bool ReadStackPanel(const tinyxml2::XMLElement* e, MessageMarkup* out) {
    ElementAttributes attrs;
    if (!ReadAttributes(e, {"Orientation", "VerticalAlignment", "Margin"}, &attrs)) return false;
    out->horizontal = attrs.horizontal.value_or(false);
    if (attrs.alignment) out->alignment = *attrs.alignment;
    if (attrs.margin) out->margin = *attrs.margin;
    for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
        if (const tinyxml2::XMLText* text = n->ToText()) {
            if (!IsBlank(text->Value())) return false;  // text belongs in a TextBlock
            continue;
        }
        const tinyxml2::XMLElement* child = n->ToElement();
        if (!child || std::strcmp(child->Name(), "TextBlock") != 0) return false;
        MarkupTextBlock block;
        if (!ReadTextBlock(child, &block)) return false;
        out->blocks.push_back(std::move(block));
    }
    return true;
}

bool ReadDocument(std::string_view text, MessageMarkup* out) {
    if (text.size() > kMessageMarkupMaxBytes) return false;
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* root = nullptr;
    for (const tinyxml2::XMLNode* n = doc.FirstChild(); n; n = n->NextSibling()) {
        if (const tinyxml2::XMLText* t = n->ToText(); t && IsBlank(t->Value())) continue;
        if (root || !n->ToElement()) return false;  // one element, nothing else
        root = n->ToElement();
    }
    if (!root) return false;
    if (std::strcmp(root->Name(), "StackPanel") == 0) return ReadStackPanel(root, out);
    if (std::strcmp(root->Name(), "TextBlock") == 0) {
        MarkupTextBlock block;
        if (!ReadTextBlock(root, &block)) return false;
        out->blocks.push_back(std::move(block));
        return true;
    }
    return false;
}

}  // namespace

MessageMarkup ParseMessageMarkup(std::string_view text) {
    MessageMarkup markup;
    if (ReadDocument(text, &markup)) {
        markup.isMarkup = true;
        return markup;
    }
    MessageMarkup plain;
    plain.plainText = std::string(text);
    MarkupTextBlock block;
    block.spans.push_back({plain.plainText, "", false});
    plain.blocks.push_back(std::move(block));
    return plain;
}

std::string EscapePangoText(std::string_view text) {
    // Pango's attribute quotes too, beside what the bars' own markup escapes.
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\'' && text[i] != '"') continue;
        out += EscapeMarkupText(text.substr(start, i - start));
        out += text[i] == '\'' ? "&apos;" : "&quot;";
        start = i + 1;
    }
    out += EscapeMarkupText(text.substr(start));
    return out;
}

std::string ToPangoMarkup(const MarkupTextBlock& block) {
    std::string out;
    for (const MarkupSpan& span : block.spans) {
        if (span.foreground.empty() && !span.bold) {
            out += EscapePangoText(span.text);
            continue;
        }
        out += "<span";
        if (!span.foreground.empty()) out += " foreground='" + span.foreground + "'";
        if (span.bold) out += " weight='bold'";
        out += '>';
        out += EscapePangoText(span.text);
        out += "</span>";
    }
    return out;
}

}  // namespace corvane
