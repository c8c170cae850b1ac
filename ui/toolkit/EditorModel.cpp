#include "ui/toolkit/EditorModel.h"

#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/ProfileStore.h"

namespace corvane {
namespace {

constexpr char kHtmlNames[] =
    "!doctype a abbr accept accept-charset accesskey acronym action address align alink allow "
    "allowfullscreen alt applet archive area article aside async audio autocapitalize autocomplete "
    "autofocus autoplay axis b background base basefont bdi bdo bgcolor bgsound big blink blockquote "
    "body border br button canvas caption cellpadding cellspacing center char charoff charset checked "
    "cite class classid clear code codebase codetype col colgroup color cols colspan command compact "
    "content contenteditable contextmenu controls coords crossorigin data datafld dataformatas datalist "
    "datapagesize datasrc datetime dd declare decoding default defer del details dfn dialog dir dirname "
    "disabled div dl download draggable dropzone dt em embed enctype enterkeyhint face fieldset "
    "figcaption figure font footer for form formaction formenctype formmethod formnovalidate formtarget "
    "frame frameborder frameset h1 h2 h3 h4 h5 h6 head header headers height hgroup hidden high hr href "
    "hreflang hspace html http-equiv i icon id iframe ilayer img input inputmode ins integrity is "
    "isindex ismap itemid itemprop itemref itemscope itemtype kbd keygen kind label lang language layer "
    "leftmargin legend li link list listing loading longdesc loop low main manifest map marginheight "
    "marginwidth mark marquee max maxlength media menu menuitem meta meter method min minlength multicol "
    "multiple muted name nav nobr noembed noframes nohref nolayer nomodule nonce noresize noscript "
    "noshade novalidate nowrap object ol onabort onafterprint onbeforeprint onbeforeunload onblur "
    "oncanplay oncanplaythrough onchange onclick oncontextmenu oncopy oncuechange oncut ondblclick "
    "ondrag ondragend ondragenter ondragleave ondragover ondragstart ondrop ondurationchange onemptied "
    "onended onerror onfocus onhashchange oninput oninvalid onkeydown onkeypress onkeyup onload "
    "onloadeddata onloadedmetadata onloadstart onmessage onmousedown onmousemove onmouseout onmouseover "
    "onmouseup onmousewheel onoffline ononline onpagehide onpageshow onpaste onpause onplay onplaying "
    "onpopstate onprogress onratechange onreset onresize onscroll onsearch onseeked onseeking onselect "
    "onstalled onstorage onsubmit onsuspend ontimeupdate ontoggle onunload onvolumechange onwaiting open "
    "optgroup optimum option output p param pattern picture ping placeholder plaintext playsinline "
    "poster pre preload profile progress prompt q readonly referrerpolicy rel required rev reversed rows "
    "rowspan rp rt ruby rules s samp sandbox scheme scope script scrolling section select selected shape "
    "size sizes slot small source spacer span spellcheck src srcdoc srclang srcset standby start step "
    "strike strong style sub summary sup svg:svg tabindex table target tbody td template text textarea "
    "tfoot th thead time title topmargin tr track translate tt type u ul usemap valign value valuetype "
    "var version video vlink vspace wbr width wrap xml xmlns xmp";

constexpr char kCssProperties[] =
    "align-content align-items align-self alignment-adjust alignment-baseline all animation "
    "animation-delay animation-direction animation-duration animation-fill-mode "
    "animation-iteration-count animation-name animation-play-state animation-timing-function appearance "
    "azimuth backface-visibility background background-attachment background-blend-mode background-clip "
    "background-color background-image background-origin background-position background-repeat "
    "background-size baseline-shift binding bleed bookmark-label bookmark-level bookmark-state "
    "bookmark-target border border-bottom border-bottom-color border-bottom-left-radius "
    "border-bottom-right-radius border-bottom-style border-bottom-width border-collapse border-color "
    "border-image border-image-outset border-image-repeat border-image-slice border-image-source "
    "border-image-width border-left border-left-color border-left-style border-left-width border-radius "
    "border-right border-right-color border-right-style border-right-width border-spacing border-style "
    "border-top border-top-color border-top-left-radius border-top-right-radius border-top-style "
    "border-top-width border-width bottom box-align box-decoration-break box-direction box-flex "
    "box-flex-group box-lines box-ordinal-group box-orient box-pack box-shadow box-sizing break-after "
    "break-before break-inside caption-side clear clip clip-path color color-profile column-count "
    "column-fill column-gap column-rule column-rule-color column-rule-style column-rule-width "
    "column-span column-width columns content counter-increment counter-reset crop cue cue-after "
    "cue-before cursor direction display dominant-baseline drop-initial-after-adjust "
    "drop-initial-after-align drop-initial-before-adjust drop-initial-before-align drop-initial-size "
    "drop-initial-value elevation empty-cells filter fit fit-position flex flex-basis flex-direction "
    "flex-flow flex-grow flex-shrink flex-wrap float float-offset font font-family font-feature-settings "
    "font-kerning font-size font-size-adjust font-stretch font-style font-variant font-weight gap grid "
    "grid-area grid-auto-columns grid-auto-flow grid-auto-rows grid-column grid-column-end "
    "grid-column-start grid-row grid-row-end grid-row-start grid-template grid-template-areas "
    "grid-template-columns grid-template-rows hanging-punctuation height hyphens icon image-orientation "
    "image-rendering image-resolution inline-box-align justify-content left letter-spacing line-break "
    "line-height line-stacking line-stacking-ruby line-stacking-shift line-stacking-strategy list-style "
    "list-style-image list-style-position list-style-type margin margin-bottom margin-left margin-right "
    "margin-top mark mark-after mark-before marker-offset marks marquee-direction marquee-loop "
    "marquee-play-count marquee-speed marquee-style mask max-height max-width min-height min-width "
    "mix-blend-mode move-to nav-down nav-index nav-left nav-right nav-up object-fit object-position "
    "opacity order orphans outline outline-color outline-offset outline-style outline-width overflow "
    "overflow-style overflow-wrap overflow-x overflow-y padding padding-bottom padding-left "
    "padding-right padding-top page page-break-after page-break-before page-break-inside page-policy "
    "pause pause-after pause-before perspective perspective-origin phonemes pitch pitch-range "
    "play-during pointer-events position presentation-level punctuation-trim quotes rendering-intent "
    "resize rest rest-after rest-before richness right rotation rotation-point row-gap ruby-align "
    "ruby-overhang ruby-position ruby-span scroll-behavior size speak speak-header speak-numeral "
    "speak-punctuation speech-rate stress string-set tab-size table-layout target target-name target-new "
    "target-position text-align text-align-last text-decoration text-decoration-color "
    "text-decoration-line text-decoration-style text-emphasis text-height text-indent text-justify "
    "text-outline text-overflow text-shadow text-transform text-underline-position text-wrap top "
    "transform transform-origin transform-style transition transition-delay transition-duration "
    "transition-property transition-timing-function unicode-bidi user-select vertical-align visibility "
    "voice-balance voice-duration voice-family voice-pitch voice-pitch-range voice-rate voice-stress "
    "voice-volume volume white-space widows width will-change word-break word-spacing word-wrap "
    "writing-mode z-index";

constexpr char kJavaScriptWords[] =
    "debugger abstract async await boolean break byte case catch char class const continue default delete do "
    "double else enum export extends final finally float for from function goto if implements import in "
    "instanceof int interface let long native new null of package private protected public return short static "
    "super switch synchronized this throw throws transient try typeof var void volatile while with true false "
    "prototype yield";

constexpr char kBrowserNames[] =
    "alert all anchor anchors area assign blur button checkbox clearInterval clearTimeout clientInformation close "
    "closed confirm constructor crypto decodeURI decodeURIComponent defaultStatus document element elements embed "
    "embeds encodeURI encodeURIComponent escape event fileUpload focus form forms frame innerHeight innerWidth "
    "layer layers link location mimeTypes navigate navigator frames frameRate hidden history image images "
    "offscreenBuffering onblur onclick onerror onfocus onkeydown onkeypress onkeyup onmouseover onload onmouseup "
    "onmousedown onsubmit open opener option outerHeight outerWidth packages pageXOffset pageYOffset parent "
    "parseFloat parseInt password pkcs11 plugin prompt propertyIsEnum radio reset screenX screenY scroll secure "
    "select self setInterval setTimeout status submit taint text textarea top unescape untaint window";

constexpr char kJavaScriptGlobals[] =
    "Array Date eval hasOwnProperty Infinity isFinite isNaN isPrototypeOf Math NaN Number Object prototype String "
    "toString undefined valueOf";

constexpr char kCssPseudoClasses[] =
    "active after before check checked disabled empty enabled first first-child first-letter first-line "
    "first-of-type focus hover indeterminate invalid lang last-child last-of-type left link not nth-child "
    "nth-last-child nth-of-type nth-last-of-type only-child only-of-type optional read-only read-write required "
    "right root selection target valid visited";

constexpr char kJsonKeywords[] = "false null true";

struct StyleRow {
    int first;
    int last;
    uint32_t fore;  // #RRGGBB
    int64_t back;   // #RRGGBB, or -1 for the theme's background
};

struct LanguageStyles {
    std::vector<StyleRow> light;
    std::vector<StyleRow> dark;
};

const LanguageStyles* StylesOf(int language) {
    static const LanguageStyles kHtml{
        {{1, 1, 0x0000FF, -1}, {2, 2, 0x000000, -1}, {3, 3, 0xFF0000, -1}, {4, 4, 0x000000, -1},
         {5, 5, 0xFF0000, -1}, {6, 7, 0x8000FF, -1}, {9, 9, 0x008000, -1}, {10, 10, 0x000000, 0xFEFDE0},
         {11, 11, 0x0000FF, -1}, {17, 17, 0xFF8000, -1}, {19, 19, 0xFF8000, 0xFEFDE0},
         {21, 21, 0x000000, 0xA6CAF0}},
        {{1, 4, 0xFF6400, -1}, {5, 5, 0xD8FA3C, -1}, {6, 7, 0x61CE3C, -1}, {9, 9, 0xAEAEAE, -1},
         {10, 10, 0xD8FA3C, -1}, {11, 11, 0xFF6400, -1}, {17, 17, 0xD8FA3C, -1}, {19, 19, 0xD8FA3C, -1},
         {21, 21, 0x61CE3C, -1}}};
    static const LanguageStyles kCss{
        {{1, 1, 0x0000FF, -1}, {2, 2, 0xFF0000, -1}, {3, 3, 0xFF8000, -1}, {4, 4, 0xFF8080, -1},
         {5, 5, 0x000000, -1}, {6, 6, 0x8080C0, -1}, {7, 7, 0x000000, -1}, {8, 8, 0x000000, -1},
         {9, 9, 0x008000, -1}, {10, 10, 0x0080FF, -1}, {11, 11, 0xFF0000, -1}, {12, 12, 0x0080FF, -1}},
        {{1, 4, 0xFF6400, -1}, {5, 5, 0xFBDE2D, -1}, {6, 7, 0x8DA6CE, -1}, {8, 8, 0xD8FA3C, -1},
         {9, 9, 0xAEAEAE, -1}, {10, 10, 0xFF6400, -1}, {11, 12, 0xFBDE2D, -1}}};
    static const LanguageStyles kJavaScript{
        {{1, 2, 0x008000, -1}, {3, 3, 0x008080, -1}, {4, 4, 0xFF8000, -1}, {5, 5, 0x0000FF, -1},
         {6, 7, 0x808080, -1}, {10, 10, 0x000080, -1}, {13, 14, 0x000000, -1}, {15, 15, 0x008080, -1},
         {16, 16, 0x8000FF, -1}, {17, 18, 0x008080, -1}},
        {{1, 3, 0xAEAEAE, -1}, {4, 4, 0xD8FA3C, -1}, {5, 5, 0xFBDE2D, -1}, {6, 7, 0x61CE3C, -1},
         {10, 10, 0xFBDE2D, -1}, {13, 13, 0xD8FA3C, -1}, {14, 14, 0x61CE3C, -1}, {15, 15, 0xAEAEAE, -1},
         {16, 16, 0xFBDE2D, -1}, {17, 18, 0xAEAEAE, -1}}};
    static const LanguageStyles kJson{
        {{1, 1, 0xFF0000, -1}, {2, 3, 0x800000, -1}, {4, 4, 0x0000FF, -1}, {5, 5, 0xE3E0F3, -1},
         {6, 7, 0xFF00E9, -1}, {8, 8, 0x8000FF, -1}, {9, 9, 0x800000, -1}, {10, 10, 0xE3E0F3, -1},
         {11, 11, 0x008000, -1}, {12, 12, 0xE3E0F3, -1}, {13, 13, 0xD19F9C, -1}},
        {{1, 1, 0x5E8DF7, -1}, {2, 3, 0x61CE3C, -1}, {4, 4, 0xFF6400, -1}, {5, 5, 0xF1F1E6, -1},
         {6, 7, 0x737687, -1}, {8, 8, 0xF1C03A, -1}, {9, 9, 0x61CE3C, -1}, {10, 10, 0xF1F1E6, -1},
         {11, 11, 0x5FECBE, -1}, {12, 12, 0xF1F1E6, -1}, {13, 13, 0x924A65, -1}}};
    static const LanguageStyles kXml{
        {{1, 2, 0x0000FF, -1}, {3, 5, 0xFF0000, -1}, {6, 7, 0x800000, -1}, {9, 9, 0x008000, -1},
         {10, 10, 0x000000, 0xFEFDE0}, {11, 11, 0x0000FF, -1}, {12, 13, 0xFF0000, 0xFFFF00},
         {17, 17, 0xFF8000, -1}, {21, 21, 0x000000, 0xA6CAF0}},
        {{1, 4, 0xFF6400, -1}, {5, 5, 0xD8FA3C, -1}, {6, 7, 0x61CE3C, -1}, {9, 9, 0xAEAEAE, -1},
         {10, 10, 0xD8FA3C, -1}, {11, 11, 0xFF6400, -1}, {12, 13, 0x7F90AA, -1}, {17, 17, 0xD8FA3C, -1},
         {21, 21, 0x61CE3C, -1}}};
    static const LanguageStyles kHeaders{{{0, 0, 0x006000, -1}, {4, 5, 0x600000, -1}},
                                         {{0, 0, 0x61CE3C, -1}, {4, 5, 0xFF6400, -1}}};
    switch (language) {
        case kEditorLanguageHtml: return &kHtml;
        case kEditorLanguageCss: return &kCss;
        case kEditorLanguageJavaScript: return &kJavaScript;
        case kEditorLanguageJson: return &kJson;
        case kEditorLanguageXml: return &kXml;
        case kEditorLanguageHeaders: return &kHeaders;
        default: return nullptr;
    }
}

constexpr char kSettingsSection[] = "Settings";

}  // namespace

EditorLexerSetup GetEditorLanguage(int language) {
    switch (language) {
        case kEditorLanguageHtml: return {kLexerHtml, {kHtmlNames, kJavaScriptWords, ""}};
        case kEditorLanguageCss: return {kLexerCss, {kCssProperties, kCssPseudoClasses, ""}};
        case kEditorLanguageJavaScript: return {kLexerCpp, {kJavaScriptWords, kBrowserNames, kJavaScriptGlobals}};
        case kEditorLanguageJson: return {kLexerJson, {kJsonKeywords, "", ""}};
        case kEditorLanguageXml: return {kLexerXml, {"", "", ""}};
        case kEditorLanguageHeaders: return {kLexerMakefile, {"", "", ""}};
        default: return {kLexerNull, {"", "", ""}};
    }
}

EditorThemeColors GetEditorThemeColors(int theme) {
    if (theme == kThemeDark)
        return {HtmlColor(0xF8F8F8), HtmlColor(0x252525), HtmlColor(0x4B4B4B), HtmlColor(0x204080)};
    return {HtmlColor(0x0C0C0C), HtmlColor(0xFFFFFF), HtmlColor(0xA0A0A0), HtmlColor(0x80C6FF)};
}

std::array<EditorStyleColors, kEditorStyleCount> GetEditorStyles(int language, int theme) {
    const EditorThemeColors colors = GetEditorThemeColors(theme);
    const bool dark = theme == kThemeDark;
    std::array<EditorStyleColors, kEditorStyleCount> styles;
    styles.fill({colors.text, colors.background});
    styles[kStyleLineNumber] = dark ? EditorStyleColors{HtmlColor(0xAAAAAA), HtmlColor(0x333333)}
                                    : EditorStyleColors{HtmlColor(0x333333), HtmlColor(0xF8F8F8)};
    styles[kStyleIndentGuide] = {HtmlColor(0xAAAAAA), colors.background};
    if (const LanguageStyles* table = StylesOf(language)) {
        for (const StyleRow& row : dark ? table->dark : table->light) {
            for (int s = row.first; s <= row.last; ++s) {
                styles[s].fore = HtmlColor(row.fore);
                if (row.back >= 0) styles[s].back = HtmlColor(static_cast<uint32_t>(row.back));
            }
        }
    }
    return styles;
}

std::vector<std::pair<std::string, std::string>> GetEditorFoldProperties() {
    std::vector<std::pair<std::string, std::string>> props;
    for (const char* name : {"fold", "fold.html", "fold.preprocessor", "fold.html.preprocessor",
                             "fold.hypertext.comment", "fold.hypertext.heredoc", "fold.cpp", "fold.cpp.syntax.based",
                             "fold.compact", "fold.comment", "fold.at.else", "fold.on.open", "fold.highlight"})
        props.emplace_back(name, "1");
    props.emplace_back("fold.symbols", "3");
    props.emplace_back("fold.margin.width", "20");
    props.emplace_back("fold.flags", "64");
    return props;
}

std::string EditorSettingName(std::string_view setting, int controlId) {
    return std::string(setting) + "_" + std::to_string(controlId);
}

EditorSettings LoadEditorSettings(const IProfileStore& profile, int controlId) {
    auto read = [&](const char* setting, bool fallback) {
        std::optional<int> v = profile.GetProfileInt(kSettingsSection, EditorSettingName(setting, controlId));
        return v ? *v != 0 : fallback;
    };
    EditorSettings s;
    s.wrap = read("WrapMode", false);
    s.lineNumbers = read("LineNumbers", true);
    s.foldMargin = read("FoldMargin", true);
    s.hexView = read("HexView", true);
    return s;
}

Status StoreEditorSetting(IProfileStore& profile, std::string_view setting, int controlId, bool on) {
    return profile.WriteProfileInt(kSettingsSection, EditorSettingName(setting, controlId), on ? 1 : 0);
}

void EditorWrapState::SetTextNoWrap(bool noWrap) {
    if (noWrap == forcedOff_) return;
    if (noWrap) {
        saved_ = wrap_;
        wrap_ = false;
    } else {
        wrap_ = saved_;
    }
    forcedOff_ = noWrap;
}

std::vector<EditorMenuItem> BuildEditorContextMenu(const EditorMenuState& s) {
    std::vector<EditorMenuItem> items = {
        {kCmdCopy, s.hasSelection, false},
        {kCmdPaste, !s.readOnly, false},
        {kCmdSelectAll, true, false},
        {kCmdWordWrap, !s.wrapForcedOff, s.wrapping},
    };
    // The margins are switched by their owners; their items never show here.
    if (!s.hideHexItem) items.push_back({kCmdHexView, true, s.hexView});
    if (s.hasOwnerCommand) items.push_back({kCmdOwnerCommand, true, false});
    return items;
}

std::vector<EditorAccelerator> GetEditorAccelerators() {
    return {{true, 'W', kCmdWordWrap}, {true, 'F', kCmdFind}, {false, kKeyF3, kCmdFindNext}};
}

int EditorFindFlags(bool matchCase, bool wholeWord) { return (matchCase ? 4 : 0) | (wholeWord ? 2 : 0); }

EditorFindRange GetEditorFindRange(bool down, long long caret, long long selectionStart, long long textLength) {
    if (down) return {caret + 1, textLength};
    const long long from = selectionStart < 0 ? caret : selectionStart;
    return {from - 1, 0};
}

std::string LineNumberWidthText(long long lineCount) {
    std::string text = "_";
    text += std::to_string(lineCount);
    return text;
}

}  // namespace corvane
