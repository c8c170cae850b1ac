#include "ui/toolkit/MessageBarModel.h"

#include <algorithm>
#include <cstdio>

#include "ui/model/TrustHints.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

constexpr int kCloseGlyphMaxSide = 20;

// Every bar's markup is one horizontal panel holding one text block.
std::string BarMarkup(std::string_view foreground, std::string_view content) {
    std::string out = "<StackPanel Orientation='Horizontal' VerticalAlignment='Center' Margin='2,0,16,0'>";
    out += "<TextBlock Padding='10,0,10,0' VerticalAlignment='Center' Foreground='";
    out += foreground;
    out += "'>";
    out += content;
    out += "</TextBlock></StackPanel>";
    return out;
}

std::string SecondaryRun(std::string_view color, std::string_view text) {
    return "<Run Foreground='" + std::string(color) + "'>" + std::string(text) + "</Run>";
}

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

std::optional<MessageBarButtonKind> MessageBarButtonMap::KindOf(int commandId) const {
    auto it = kinds_.find(commandId);
    if (it == kinds_.end()) return std::nullopt;
    return it->second;
}

std::vector<MessageBarButton> UndecryptedTrafficBarButtons(const UndecryptedCause& cause, bool passThroughRunning) {
    if (passThroughRunning || (cause.Kind == kUndecryptedClientRefused && cause.PassMs != 0))
        return {{kUndecryptedTrafficCommand, "Why?", ""},
                {kEndTlsPassThroughCommand, "Decrypt Again", "Intercept it again from its next connection"},
                {kMessageBarCloseId, "", "Close"}};
    return {{kUndecryptedTrafficCommand, "Why?", ""}, {kMessageBarCloseId, "", "Close"}};
}
std::vector<MessageBarButton> UpdateBarButtons() {
    return {{kUpdateDownloadCommand, "Download", ""}, {kMessageBarCloseId, "", "Close"}};
}
std::vector<MessageBarButton> FiddlerImportBarButtons() {
    return {{kFiddlerImportCommand, "Import", ""}, {kMessageBarCloseId, "", "Close"}};
}
std::vector<MessageBarButton> ServiceBarButtons() { return {{kMessageBarCloseId, "", "Close"}}; }
std::vector<MessageBarButton> InstallSslBarButtons() {
    return {{kInstallSslCommand, "Install Certificate", ""}, {kMessageBarCloseId, "", "Close"}};
}

MessageBarColors GetMessageBarColors(int theme) {
    if (theme == kThemeDark)
        return {HtmlColor(0x202631), HtmlColor(0x2D3440), HtmlColor(0xE6EDF5), "#E6EDF5", "#C2CBD6"};
    return {HtmlColor(0xF3F5F7), HtmlColor(0xD5DCE3), HtmlColor(0x1F2933), "#1F2933", "#566473"};
}

ButtonPaint GetMessageBarButtonPaint(MessageBarButtonKind kind, int theme, bool pressed, bool hot) {
    if (kind == MessageBarButtonKind::Primary) {
        const COLORREF frame = HtmlColor(0x3A6297), text = HtmlColor(0xFFFFFF);
        if (pressed) return {HtmlColor(0x3A6297), frame, text};
        if (hot) return {HtmlColor(0x5A87C0), frame, text};
        return {HtmlColor(0x4C7AB5), frame, text};
    }
    if (theme == kThemeDark) {
        const COLORREF frame = HtmlColor(0x434D5B), text = HtmlColor(0xE6EDF5);
        if (pressed) return {HtmlColor(0x252C37), frame, text};
        if (hot) return {HtmlColor(0x384352), frame, text};
        return {HtmlColor(0x2D3440), frame, text};
    }
    const COLORREF frame = HtmlColor(0xC4CDD8), text = HtmlColor(0x1F2933);
    if (pressed) return {HtmlColor(0xD4DBE5), frame, text};
    if (hot) return {HtmlColor(0xDCE3EC), frame, text};
    return {HtmlColor(0xE3E8EF), frame, text};
}

CloseGlyph GetCloseGlyph(const Rect& button, int theme, bool hotOrPressed) {
    CloseGlyph g;
    const bool dark = theme == kThemeDark;
    if (hotOrPressed)
        g.color = dark ? HtmlColor(0xE6EDF5) : HtmlColor(0x1F2933);
    else
        g.color = dark ? HtmlColor(0xA9B4C0) : HtmlColor(0x6B7A89);
    const int w = button.Width(), h = button.Height();
    const int s = std::min({w, h, kCloseGlyphMaxSide});
    g.square = {button.left + (w - s) / 2, button.top + (h - s) / 2, button.left + (w + s) / 2,
                button.top + (h + s) / 2};
    const int a = Clamp(g.square.Width() - 6, 8, 10);
    const int b = Clamp(g.square.Height() - 6, 8, 10);
    const int cx = (g.square.left + g.square.right - 1) / 2;
    const int cy = (g.square.top + g.square.bottom - 1) / 2;
    g.from1 = {cx - a / 2, cy - b / 2};
    g.to1 = {cx + a / 2, cy + b / 2};
    g.from2 = {cx - a / 2, cy + b / 2};
    g.to2 = {cx + a / 2, cy - b / 2};
    return g;
}

void MessageBarSet::OnClosed(MessageBarKind kind) {
    if (current_ == kind) current_.reset();
}

std::optional<MessageBarKind> MessageBarSet::CloseCurrentBar() {
    std::optional<MessageBarKind> closed = current_;
    current_.reset();
    return closed;
}

int MessageBarHeight(int contentHeight) { return std::max(kMessageBarMinHeight, contentHeight); }

std::string EscapeMarkupText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string BuildUndecryptedTrafficMarkup(int theme, std::string_view application, std::string_view host,
                                          const UndecryptedCause& cause) {
    const MessageBarColors colors = GetMessageBarColors(theme);
    UndecryptedCause escaped = cause;
    escaped.Reason = EscapeMarkupText(cause.Reason);
    const std::string text =
        FormatUndecryptedHttpsText(EscapeMarkupText(application), EscapeMarkupText(host), escaped);
    return BarMarkup(colors.markupForeground, text);
}

std::string FormatUpdateBarMarkup(int theme) {
    const MessageBarColors colors = GetMessageBarColors(theme);
    return BarMarkup(colors.markupForeground,
                     "A new version of Corvane is available. " +
                         SecondaryRun(colors.markupSecondary, "Download it to get the latest fixes and features."));
}

std::string BuildInstallSslMarkup(int theme) {
    const MessageBarColors colors = GetMessageBarColors(theme);
    return BarMarkup(colors.markupForeground,
                     "HTTPS inspection is off until the Corvane root certificate is installed. " +
                         SecondaryRun(colors.markupSecondary,
                                      "Install it so that encrypted traffic can be decrypted and shown."));
}

std::string BuildFiddlerImportMarkup(int theme) {
    const MessageBarColors colors = GetMessageBarColors(theme);
    return BarMarkup(colors.markupForeground, "Import your data and settings from Fiddler Classic.");
}

namespace {

// The program at `servicePath` as one word of a shell line ("CorvaneSvc"
// when the path is not known).
std::string ServiceProgramWord(const std::string& servicePath) {
    if (servicePath.empty()) return "CorvaneSvc";
    std::string program = "'";
    for (char c : servicePath) program += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return program + "'";
}

}  // namespace

std::string ServiceGoneRemedy(bool installed, const std::string& servicePath, bool unitRemoved) {
    // systemctl knows no unit that "/remove" deleted: only an install
    // brings it back.
    if (installed && unitRemoved)
        return "The installed service was removed; install it again: sudo " + ServiceProgramWord(servicePath) +
               " /install";
    if (installed) return "Start it again: sudo systemctl reset-failed corvane && sudo systemctl start corvane";
    // A second scripts/run would start a second window as well, which this
    // one refuses; the service alone is what is missing.
    return "Start it again in a terminal: " + OwnServiceRunCommand(servicePath) +
           " (this window takes it up when it is back)";
}

std::string OwnServiceRunCommand(const std::string& servicePath) { return ServiceProgramWord(servicePath) + " /run"; }

std::string BuildServiceGoneMarkup(int theme, const std::string& remedy) {
    const MessageBarColors colors = GetMessageBarColors(theme);
    return BarMarkup(colors.markupForeground, "The Corvane capture service has stopped, so nothing is captured. " +
                                                  SecondaryRun(colors.markupSecondary, EscapeMarkupText(remedy + ".")));
}

std::string BuildServiceBackMarkup(int theme) {
    const MessageBarColors colors = GetMessageBarColors(theme);
    return BarMarkup(colors.markupForeground, "The Corvane capture service is running again.");
}

}  // namespace corvane
