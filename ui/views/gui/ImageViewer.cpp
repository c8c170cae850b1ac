#include "ui/views/gui/ImageViewer.h"

#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/mstream.h>

#include "platform/gui/Prompts.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/views/core/ImageSave.h"

namespace corvane {
namespace {

bool PutOnClipboard(const wxImage& image) {
    wxClipboardLocker locker;
    if (!locker) return false;
    return wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(image)));
}

}  // namespace

CImageViewer::CImageViewer(wxWindow* parent, int id, gui::Prompts& prompts)
    : wxScrolledCanvas(parent, id, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL | wxFULL_REPAINT_ON_RESIZE),
      prompts_(prompts),
      clipboard_(PutOnClipboard),
      timer_(this) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetScrollRate(10, 10);
    Bind(wxEVT_PAINT, &CImageViewer::OnPaint, this);
    Bind(wxEVT_CONTEXT_MENU, &CImageViewer::OnContextMenu, this);
    Bind(wxEVT_TIMER, &CImageViewer::OnTimer, this, timer_.GetId());
}

CImageViewer::~CImageViewer() { timer_.Stop(); }

const wxImage& CImageViewer::Current() const {
    if (frameList_.Frames.size() >= 2) return frameList_.Frames[animation_.CurrentFrame()];
    return decoded_.Picture;
}

wxImage& CImageViewer::CurrentMutable() { return const_cast<wxImage&>(Current()); }

void CImageViewer::ClearImage() {
    timer_.Stop();
    animation_.Clear();
    decoded_ = DecodedImage{};
    frameList_ = ImageFrameList{};
    webpBytes_.clear();
    SetVirtualSize(0, 0);
    Refresh();
}

void CImageViewer::SetImage(const TransactionMessage& message, std::string_view headerText) {
    ClearImage();
    frameList_ = DecodeWebpFrameImages(headerText, message);
    if (frameList_.Frames.size() < 2) {
        frameList_ = ImageFrameList{};
        decoded_ = DecodeImageContent(headerText, message);
        if (!decoded_.IsValid()) {
            ClearImage();
            return;
        }
    }
    // WebP is saved as it came: keep the received bytes.
    if (GetImageFormat(headerText) == "webp")
        if (std::optional<std::string> body = JoinImageBody(message)) webpBytes_ = std::move(*body);
    SetVirtualSize(Current().GetWidth(), Current().GetHeight());
    Refresh();
    if (frameList_.Frames.size() >= 2)
        animation_.StartFrameList(frameList_.Delays);
    else
        animation_.StartGif(decoded_.Frames.Count(), decoded_.FrameDelay);
    StartTimer();
}

void CImageViewer::StartTimer() {
    if (std::optional<int> interval = animation_.IntervalMs()) timer_.Start(*interval);
    else timer_.Stop();
}

void CImageViewer::Advance() {
    if (!animation_.IntervalMs()) return;
    animation_.Advance();
    if (frameList_.Frames.size() >= 2) {
        StartTimer();  // each WebP frame waits its own delay
    } else {
        decoded_.Frames.DrawFrame(static_cast<uint32_t>(animation_.CurrentFrame()), decoded_.Picture);
    }
    Refresh();
}

void CImageViewer::OnTimer(wxTimerEvent&) { Advance(); }

void CImageViewer::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const bool dark = AppTheme::Instance().IsDark();
    dc.SetBackground(wxBrush(dark ? wxColour(0x25, 0x25, 0x25) : *wxWHITE));
    dc.Clear();
    if (!HasPicture()) return;
    DoPrepareDC(dc);
    dc.DrawBitmap(wxBitmap(Current()), 0, 0, true);
}

void CImageViewer::OnContextMenu(wxContextMenuEvent&) {
    wxMenu menu;
    menu.Append(kImageCopy, "Copy Image");
    menu.AppendSeparator();
    menu.Append(kImageRotateLeft, "Rotate Left");
    menu.Append(kImageRotateRight, "Rotate Right");
    menu.Append(kImageMirror, "Mirror");
    menu.Append(kImageFlip, "Flip");
    menu.AppendSeparator();
    menu.Append(kImageSave, "Save Image");
    const int chosen = GetPopupMenuSelectionFromUser(menu);
    if (chosen != wxID_NONE) RunCommand(chosen);
}

void CImageViewer::RunCommand(int command) {
    if (!HasPicture()) return;
    wxImage& picture = CurrentMutable();
    switch (command) {
        case kImageCopy:
            if (!clipboard_(picture)) prompts_.ShowError("The clipboard data could not be set.");
            return;
        case kImageRotateLeft: picture = picture.Rotate90(false); break;
        case kImageRotateRight: picture = picture.Rotate90(true); break;
        case kImageMirror: picture = picture.Mirror(true); break;
        case kImageFlip: picture = picture.Mirror(false); break;
        case kImageSave: Save(); return;
        default: return;
    }
    Refresh();
}

void CImageViewer::Save() {
    const std::string format = frameList_.Frames.size() >= 2 ? std::string("webp") : decoded_.Format;
    std::optional<ImageSaveChoice> choice = GetImageSaveChoice(format);
    if (!choice) return;
    const std::string name = GetImageTypeName(format);
    std::optional<std::string> path = prompts_.PickSaveFile(
        "Save Image", std::string(kImageSaveFileName) + "." + choice->Extension,
        {{name + " files (*." + choice->Extension + ")", "*." + choice->Extension}});
    if (!path) return;
    std::string bytes;
    if (format == "webp") {
        if (webpBytes_.empty()) return;
        bytes = webpBytes_;
    } else {
        // Encoded in memory first, then written whole: a failed write
        // leaves no partial file behind.
        wxMemoryOutputStream out;
        {
            wxLogNull quiet;
            if (!Current().SaveFile(out, ImageBitmapType(format))) {
                prompts_.ShowError("The picture could not be encoded as " + name + ".");
                return;
            }
        }
        bytes.resize(out.GetLength());
        out.CopyTo(bytes.data(), bytes.size());
    }
    Status saved = SaveReceivedImageBytes(*path, bytes);
    if (!saved) prompts_.ShowError("The picture could not be saved to " + *path + ": " + saved.error());
}

}  // namespace corvane
