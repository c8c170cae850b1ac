#include "ui/shell/commands/gui/FirstRunDlg.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/graphics.h>
#include <wx/region.h>

#include <algorithm>
#include <sstream>

#include "platform/gui/WindowKit.h"
#include "ui/shell/commands/gui/GuiColors.h"

namespace corvane {
namespace {

// The wizard's own palette, whatever the application's theme.
constexpr COLORREF kBackground = 0x271E18;
constexpr COLORREF kTopBand = 0x1E1712;
constexpr COLORREF kBottomBand = 0x1D1611;
constexpr COLORREF kLines = 0x54463A;
constexpr COLORREF kStepLabel = 0xF2E8DE;
constexpr COLORREF kMarkDone = 0x6D6146;
constexpr COLORREF kMarkCurrent = 0x988856;
constexpr COLORREF kMarkFuture = 0x473B31;
constexpr COLORREF kTitle = 0xF8F4EF;
constexpr COLORREF kBody = 0xC4B7AA;
constexpr COLORREF kAccent = 0xD6BC52;
constexpr COLORREF kAccentPressed = 0xB89E3E;
constexpr COLORREF kMuted = 0x9C8D7F;
constexpr COLORREF kTileFill = 0x37291D;
constexpr COLORREF kTileBorder = 0x4A3A2B;
constexpr COLORREF kErrorFill = 0x211C38;
constexpr COLORREF kErrorBorder = 0x453A88;
constexpr COLORREF kErrorText = 0xCEC9F2;
constexpr COLORREF kMainCaption = 0x160F0A;
constexpr COLORREF kBackBorder = 0x605246;
constexpr COLORREF kCloseFace = 0x1E1712;
constexpr COLORREF kCloseFacePressed = 0x2E241C;

constexpr int kTileSize = 64;
constexpr int kPictureSize = 38;
constexpr int kListColumnWithTile = 152;

// Two small glyphs of our own: a cross and a padlock.
constexpr char kCloseSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\" fill=\"none\" stroke=\"currentColor\">"
    "<path d=\"M4 4l8 8M12 4l-8 8\"/></svg>";
constexpr char kLockSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\" fill=\"none\" stroke=\"currentColor\">"
    "<rect x=\"3\" y=\"7\" width=\"10\" height=\"7\" rx=\"1\"/><path d=\"M5 7V5a3 3 0 0 1 6 0v2\"/></svg>";

wxFont PixelFont(int pixels, wxFontWeight weight) {
    return wxFont(wxFontInfo(wxSize(0, pixels)).Family(wxFONTFAMILY_SWISS).Weight(weight));
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::vector<std::string> WrapLines(wxDC& dc, const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& word : Words(text)) {
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && dc.GetTextExtent(wxString::FromUTF8(candidate)).x > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void RoundedRect(wxDC& dc, const FirstRunRect& r, COLORREF face, COLORREF border, int corner) {
    dc.SetBrush(wxBrush(ToWx(face)));
    dc.SetPen(wxPen(ToWx(border)));
    dc.DrawRoundedRectangle(r.x, r.y, r.w, r.h, corner);
}

}  // namespace

CFirstRunDlg::CFirstRunDlg(wxWindow* parent, InstallFn install)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(kFirstRunWidth, kFirstRunMinHeight),
               wxBORDER_NONE | wxWANTS_CHARS | wxFRAME_SHAPED),
      install_(std::move(install)),
      alive_(std::make_shared<CFirstRunDlg*>(this)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    stepFont_ = PixelFont(13, wxFONTWEIGHT_SEMIBOLD);
    titleFont_ = PixelFont(31, wxFONTWEIGHT_BOLD);
    bodyFont_ = PixelFont(17, wxFONTWEIGHT_NORMAL);
    headingFont_ = PixelFont(15, wxFONTWEIGHT_SEMIBOLD);
    smallFont_ = PixelFont(14, wxFONTWEIGHT_NORMAL);
    buttonFont_ = PixelFont(15, wxFONTWEIGHT_BOLD);
    RenderPictures();
    MeasureAndSize();
    ShowStep(0);
    CentreOnScreen();
    Bind(wxEVT_PAINT, &CFirstRunDlg::OnPaint, this);
    Bind(wxEVT_CHAR_HOOK, &CFirstRunDlg::OnCharHook, this);
    Bind(wxEVT_LEFT_DOWN, &CFirstRunDlg::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CFirstRunDlg::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CFirstRunDlg::OnMotion, this);
    Bind(wxEVT_SIZE, &CFirstRunDlg::OnSize, this);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { End(wxID_CANCEL); });
    // Shown, it takes the keyboard itself: it has no control that would,
    // and without a window manager nothing else gives it the focus, so
    // Return and Escape would reach no window.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        if (!event.IsShown()) return;
        std::weak_ptr<CFirstRunDlg*> weak = alive_;
        CallAfter([weak] {
            auto alive = weak.lock();
            if (!alive || !*alive || !(*alive)->IsShown()) return;
            gui::TakeKeyboard(**alive);
        });
    });
}

CFirstRunDlg::~CFirstRunDlg() { *alive_ = nullptr; }

void CFirstRunDlg::RenderPictures() {
    const SvgIconStyle picture{kAccent, 1.8f, 1.0f, kPictureSize};
    globe_ = SvgResourceBitmap("FIRST_RUN_SVG_GLOBE", picture);
    pen_ = SvgResourceBitmap("FIRST_RUN_SVG_SQUARE_PEN", picture);
    shield_ = SvgResourceBitmap("FIRST_RUN_SVG_SHIELD_CHECK", picture);
    closeGlyph_ = SvgTextBitmap(kCloseSvg, SvgIconStyle{kMuted, 1.5f, 1.0f, 16});
    lockGlyph_ = SvgTextBitmap(kLockSvg, SvgIconStyle{kMuted, 1.3f, 1.0f, 16});
}

int CFirstRunDlg::WrappedHeight(wxDC& dc, const wxFont& font, const std::string& text, int width) {
    if (text.empty()) return 0;
    dc.SetFont(font);
    const int lineHeight = dc.GetCharHeight();
    return static_cast<int>(std::max<size_t>(1, WrapLines(dc, text, width).size())) * lineHeight;
}

int CFirstRunDlg::MeasureBody(int step, wxDC& dc, int* headerBottom) {
    const FirstRunStep s = GetFirstRunStep(step, ServiceRunMode());
    const int width = kFirstRunWidth - 88 - kFirstRunMargin;
    int y = 90 + WrappedHeight(dc, titleFont_, s.Title, width);
    if (!s.Subtitle.empty()) y += 6 + WrappedHeight(dc, bodyFont_, s.Subtitle, width);
    if (!s.Description.empty()) y += 12 + WrappedHeight(dc, bodyFont_, s.Description, width);
    y += s.Description.empty() ? 28 : 20;
    *headerBottom = y;
    const int column = (step == 0 || shield_.IsOk()) ? kListColumnWithTile : kFirstRunMargin;
    const int textWidth = kFirstRunWidth - kFirstRunMargin - column - 18;
    for (const std::string& item : s.List) {
        const bool heading = item.rfind("[h]", 0) == 0;
        y += heading ? 8 + WrappedHeight(dc, headingFont_, item.substr(3), textWidth)
                     : WrappedHeight(dc, smallFont_, item, textWidth);
        y += 6;
    }
    if (step == 0) y = std::max(y, *headerBottom + 2 * kTileSize + 12);
    if (!s.AccentWord.empty()) y += 22 + WrappedHeight(dc, headingFont_, s.AccentWord, width);
    if (!s.PrivacyNote.empty()) y += 14 + 29 + WrappedHeight(dc, smallFont_, s.PrivacyNote, width - 22) + 8 + 60;
    return y;
}

void CFirstRunDlg::MeasureAndSize() {
    wxClientDC dc(this);
    int header0 = 0, header1 = 0;
    const int body0 = MeasureBody(0, dc, &header0);
    const int body1 = MeasureBody(1, dc, &header1);
    // Both steps' lists start at the same height.
    listTop_ = std::max(header0, header1);
    const int displayIndex = wxDisplay::GetFromWindow(this);
    const wxDisplay display(displayIndex == wxNOT_FOUND ? 0u : static_cast<unsigned>(displayIndex));
    const int height = FirstRunHeight(body0, body1, display.GetClientArea().GetHeight());
    SetSize(kFirstRunWidth, height);
    SetMinSize(wxSize(kFirstRunWidth, height));
    // Rounded corners where the window system can shape windows; square elsewhere.
    wxGraphicsPath path = wxGraphicsRenderer::GetDefaultRenderer()->CreatePath();
    path.AddRoundedRectangle(0, 0, kFirstRunWidth, height, 16);
    (void)SetShape(path);
}

void CFirstRunDlg::ShowStep(int step) {
    step_ = step >= 1 ? 1 : 0;
    if (step_ == 0) {
        installAttempted_ = false;
        installSucceeded_ = false;
        error_.clear();
    }
    texts_ = GetFirstRunStep(step_, ServiceRunMode());
    const wxSize size = GetClientSize();
    buttons_ = PlaceFirstRunButtons(step_, size.x, size.y);
    Refresh();
}

void CFirstRunDlg::OnSize(wxSizeEvent& event) {
    const wxSize size = GetClientSize();
    buttons_ = PlaceFirstRunButtons(step_, size.x, size.y);
    Refresh();
    event.Skip();
}

void CFirstRunDlg::End(int code) {
    if (IsModal())
        EndModal(code);
    else {
        SetReturnCode(code);
        Hide();
    }
}

void CFirstRunDlg::OnMainButton() {
    if (step_ == 0) {
        ShowStep(1);
        return;
    }
    if (waiting_) return;
    error_.clear();
    installAttempted_ = true;
    if (!install_) return;
    waiting_ = true;
    Refresh();
    std::weak_ptr<CFirstRunDlg*> weak = alive_;
    install_([weak](bool ok, const std::string& error) {
        auto alive = weak.lock();
        if (!alive || !*alive) return;
        CFirstRunDlg& self = **alive;
        self.waiting_ = false;
        if (ok) {
            self.installSucceeded_ = true;
            self.finished_ = true;
            self.End(wxID_OK);
        } else {
            self.error_ = error;
            self.Refresh();
        }
    });
}

void CFirstRunDlg::OnBackButton() {
    if (step_ != 1) return;
    error_.clear();
    ShowStep(0);
}

void CFirstRunDlg::OnLaterButton() {
    if (step_ != 1) return;
    finished_ = true;
    End(wxID_OK);
}

void CFirstRunDlg::OnCloseButton() { End(wxID_CANCEL); }

void CFirstRunDlg::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
        OnCloseButton();
        return;
    }
    const bool plainReturn = (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) &&
                             !event.ControlDown() && !event.AltDown() && !event.ShiftDown();
    if (plainReturn) {
        OnMainButton();
        return;
    }
    event.Skip();
}

void CFirstRunDlg::OnLeftDown(wxMouseEvent& event) {
    const wxPoint p = event.GetPosition();
    pressed_ = 0;
    if (buttons_.Main.Contains(p.x, p.y))
        pressed_ = kFirstRunMain;
    else if (buttons_.BackShown && buttons_.Back.Contains(p.x, p.y))
        pressed_ = kFirstRunBack;
    else if (buttons_.LaterShown && buttons_.Later.Contains(p.x, p.y))
        pressed_ = kFirstRunLater;
    else if (buttons_.Close.Contains(p.x, p.y))
        pressed_ = kFirstRunClose;
    if (pressed_ != 0) {
        Refresh();
        return;
    }
    if (p.y < kFirstRunDragBand) {
        dragging_ = true;
        dragStart_ = ClientToScreen(p);
        windowStart_ = GetPosition();
        if (!HasCapture()) CaptureMouse();
    }
}

void CFirstRunDlg::OnMotion(wxMouseEvent& event) {
    if (!dragging_) return;
    const wxPoint now = ClientToScreen(event.GetPosition());
    Move(windowStart_ + (now - dragStart_));
}

void CFirstRunDlg::OnLeftUp(wxMouseEvent& event) {
    if (dragging_) {
        dragging_ = false;
        if (HasCapture()) ReleaseMouse();
        return;
    }
    const int pressed = pressed_;
    pressed_ = 0;
    Refresh();
    const wxPoint p = event.GetPosition();
    switch (pressed) {
        case kFirstRunMain:
            if (buttons_.Main.Contains(p.x, p.y)) OnMainButton();
            break;
        case kFirstRunBack:
            if (buttons_.Back.Contains(p.x, p.y)) OnBackButton();
            break;
        case kFirstRunLater:
            if (buttons_.Later.Contains(p.x, p.y)) OnLaterButton();
            break;
        case kFirstRunClose:
            if (buttons_.Close.Contains(p.x, p.y)) OnCloseButton();
            break;
        default: break;
    }
}

void CFirstRunDlg::DrawWrapped(wxDC& dc, const std::string& text, int x, int y, int width) {
    const int lineHeight = dc.GetCharHeight();
    for (const std::string& line : WrapLines(dc, text, width)) {
        dc.DrawText(wxString::FromUTF8(line), x, y);
        y += lineHeight;
    }
}

void CFirstRunDlg::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const int w = size.x, h = size.y;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ToWx(kBackground)));
    dc.DrawRectangle(0, 0, w, h);
    dc.SetBrush(wxBrush(ToWx(kTopBand)));
    dc.DrawRectangle(0, 0, w, kFirstRunTopBand);
    dc.SetBrush(wxBrush(ToWx(kBottomBand)));
    dc.DrawRectangle(0, h - kFirstRunBottomBand, w, kFirstRunBottomBand);
    dc.SetPen(wxPen(ToWx(kLines)));
    dc.DrawLine(0, h - kFirstRunBottomBand, w, h - kFirstRunBottomBand);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, w, h);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

    // Step label and progress marks.
    dc.SetFont(stepFont_);
    dc.SetTextForeground(ToWx(kStepLabel));
    const wxString label = wxString::FromUTF8(texts_.StepLabel);
    const wxSize labelSize = dc.GetTextExtent(label);
    dc.DrawText(label, kFirstRunMargin, 28 + (26 - labelSize.y) / 2);
    dc.SetPen(*wxTRANSPARENT_PEN);
    for (int i = 0; i < 2; ++i) {
        const COLORREF mark = i < step_ ? kMarkDone : (i == step_ ? kMarkCurrent : kMarkFuture);
        dc.SetBrush(wxBrush(ToWx(mark)));
        dc.DrawRectangle(labelSize.x + 80 + i * 32, 40, 24, 3);
    }

    // Header.
    const int textWidth = w - 88 - kFirstRunMargin;
    int y = 90;
    dc.SetFont(titleFont_);
    dc.SetTextForeground(ToWx(kTitle));
    DrawWrapped(dc, texts_.Title, kFirstRunMargin, y, textWidth);
    y += WrappedHeight(dc, titleFont_, texts_.Title, textWidth);
    dc.SetTextForeground(ToWx(kBody));
    if (!texts_.Subtitle.empty()) {
        y += 6;
        dc.SetFont(bodyFont_);
        DrawWrapped(dc, texts_.Subtitle, kFirstRunMargin, y, textWidth);
        y += WrappedHeight(dc, bodyFont_, texts_.Subtitle, textWidth);
    }
    if (!texts_.Description.empty()) {
        y += 12;
        dc.SetFont(bodyFont_);
        DrawWrapped(dc, texts_.Description, kFirstRunMargin, y, textWidth);
        y += WrappedHeight(dc, bodyFont_, texts_.Description, textWidth);
    }
    y += texts_.Description.empty() ? 28 : 20;
    y = std::max(y, listTop_);

    // List.
    const bool tiles = step_ == 0 || shield_.IsOk();
    const int column = tiles ? kListColumnWithTile : kFirstRunMargin;
    const int itemWidth = w - kFirstRunMargin - column - 18;
    const auto drawTile = [&](int top, const wxBitmap& picture) {
        RoundedRect(dc, FirstRunRect{kFirstRunMargin, top, kTileSize, kTileSize}, kTileFill, kTileBorder, 10);
        if (picture.IsOk()) dc.DrawBitmap(picture, kFirstRunMargin + 13, top + 13, true);
    };
    if (step_ == 1 && shield_.IsOk()) drawTile(y, shield_);
    int headingIndex = 0;
    int tileBottom = 0;
    const auto measure = [&](ListItemKind kind, const std::string& text) {
        return WrappedHeight(dc, kind == ListItemKind::Heading ? headingFont_ : smallFont_, text,
                             kind == ListItemKind::Heading ? w - kFirstRunMargin - column : itemWidth);
    };
    const std::vector<PlacedListItem> placed = LayoutFirstRunList(texts_.List, y, h, measure);
    int offset = 0;
    int listBottom = y;
    for (const PlacedListItem& item : placed) {
        int top = item.Y + offset;
        switch (item.Kind) {
            case ListItemKind::Heading:
                if (step_ == 0 && headingIndex < 2) {
                    if (tileBottom > 0 && top < tileBottom + 12) {
                        offset += tileBottom + 12 - top;
                        top = tileBottom + 12;
                    }
                    drawTile(top, headingIndex == 0 ? globe_ : pen_);
                    tileBottom = top + kTileSize;
                }
                ++headingIndex;
                dc.SetFont(headingFont_);
                dc.SetTextForeground(ToWx(kTitle));
                DrawWrapped(dc, item.Text, column, top, w - kFirstRunMargin - column);
                break;
            case ListItemKind::Separator:
                dc.SetPen(wxPen(ToWx(kLines)));
                dc.DrawLine(column, top, w - kFirstRunMargin, top);
                break;
            case ListItemKind::Bullet:
                dc.SetPen(*wxTRANSPARENT_PEN);
                dc.SetBrush(wxBrush(ToWx(kAccent)));
                dc.DrawRectangle(column + 2, top + 8, 5, 5);
                dc.SetFont(smallFont_);
                dc.SetTextForeground(ToWx(kBody));
                DrawWrapped(dc, item.Text, column + 18, top, itemWidth);
                break;
        }
        listBottom = top + item.Height;
    }
    if (step_ == 1 && shield_.IsOk()) listBottom = std::max(listBottom, y + kTileSize);
    if (tileBottom > 0) listBottom = std::max(listBottom, tileBottom);
    listBottom = std::min(listBottom, FirstRunListLimit(h));

    // Accent word and sentence.
    if (!texts_.AccentWord.empty()) {
        const int ay = listBottom + 22;
        dc.SetFont(headingFont_);
        dc.SetTextForeground(ToWx(kAccent));
        const wxString word = wxString::FromUTF8(texts_.AccentWord);
        dc.DrawText(word, kFirstRunMargin, ay);
        const int wordWidth = dc.GetTextExtent(word).x;
        dc.SetFont(smallFont_);
        dc.SetTextForeground(ToWx(kBody));
        dc.DrawText(wxString::FromUTF8(texts_.AccentSentence), kFirstRunMargin + wordWidth + 12, ay + 1);
    }

    // Privacy note and the error box.
    if (step_ == 1) {
        int py = listBottom + 14;
        dc.SetPen(wxPen(ToWx(kLines)));
        dc.DrawLine(kFirstRunMargin, py, kFirstRunMargin + 160, py);
        if (lockGlyph_.IsOk()) dc.DrawBitmap(lockGlyph_, kFirstRunMargin, py + 29 - 8, true);
        dc.SetFont(smallFont_);
        dc.SetTextForeground(ToWx(kMuted));
        DrawWrapped(dc, texts_.PrivacyNote, kFirstRunMargin + 22, py + 29 - 8, textWidth - 22);
        py += 29 - 8 + WrappedHeight(dc, smallFont_, texts_.PrivacyNote, textWidth - 22);
        if (!error_.empty()) {
            const FirstRunRect box{kFirstRunMargin, py + 8, w - 2 * kFirstRunMargin, 60};
            dc.SetBrush(wxBrush(ToWx(kErrorFill)));
            dc.SetPen(wxPen(ToWx(kErrorBorder)));
            dc.DrawRectangle(box.x, box.y, box.w, box.h);
            dc.SetTextForeground(ToWx(kErrorText));
            DrawWrapped(dc, error_, box.x + 12, box.y + 10, box.w - 24);
        }
    }

    // Protocol line in the bottom band.
    const int protocolRight = buttons_.Main.x - 24;
    if (!texts_.ProtocolLine.empty() && protocolRight > kFirstRunMargin) {
        dc.SetFont(smallFont_);
        dc.SetTextForeground(ToWx(kMuted));
        const wxString text = wxControl::Ellipsize(wxString::FromUTF8(texts_.ProtocolLine), dc, wxELLIPSIZE_END,
                                                   protocolRight - kFirstRunMargin);
        const int ty = h - kFirstRunBottomBand + (kFirstRunBottomBand - dc.GetCharHeight()) / 2;
        dc.DrawText(text, kFirstRunMargin, ty);
    }

    // Buttons.
    const auto caption = [&](const FirstRunRect& r, const std::string& text, COLORREF colour, const wxFont& font) {
        dc.SetFont(font);
        dc.SetTextForeground(ToWx(colour));
        const wxString t = wxString::FromUTF8(text);
        const wxSize ts = dc.GetTextExtent(t);
        dc.DrawText(t, r.x + (r.w - ts.x) / 2, r.y + (r.h - ts.y) / 2);
    };
    const COLORREF mainFace = pressed_ == kFirstRunMain ? kAccentPressed : kAccent;
    RoundedRect(dc, buttons_.Main, mainFace, mainFace, 8);
    caption(buttons_.Main, waiting_ ? "Installing..." : texts_.MainButton, kMainCaption, buttonFont_);
    if (buttons_.BackShown) {
        RoundedRect(dc, buttons_.Back, kBottomBand, kBackBorder, 8);
        caption(buttons_.Back, "Back", pressed_ == kFirstRunBack ? kTitle : kBody, buttonFont_);
    }
    if (buttons_.LaterShown) {
        RoundedRect(dc, buttons_.Later, kBottomBand, kBottomBand, 8);
        caption(buttons_.Later, "Set up later", pressed_ == kFirstRunLater ? kBody : kMuted, smallFont_);
    }
    RoundedRect(dc, buttons_.Close, pressed_ == kFirstRunClose ? kCloseFacePressed : kCloseFace, kBackBorder, 5);
    if (closeGlyph_.IsOk())
        dc.DrawBitmap(closeGlyph_, buttons_.Close.x + (buttons_.Close.w - closeGlyph_.GetWidth()) / 2,
                      buttons_.Close.y + (buttons_.Close.h - closeGlyph_.GetHeight()) / 2, true);
}

}  // namespace corvane
