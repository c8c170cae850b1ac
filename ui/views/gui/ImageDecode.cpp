#include "ui/views/gui/ImageDecode.h"

#include <wx/gifdecod.h>
#include <wx/imagbmp.h>
#include <wx/imaggif.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "platform/gui/WindowKit.h"
#include "ui/views/core/WebpDecoder.h"

namespace corvane {
namespace {

wxImage FromRgba(const RgbaPicture& p) {
    return gui::ImageFromRgba(p.Pixels, static_cast<int>(p.Width), static_cast<int>(p.Height));
}

}  // namespace

wxBitmapType ImageBitmapType(std::string_view format) {
    if (format == "png") return wxBITMAP_TYPE_PNG;
    if (format == "jpg") return wxBITMAP_TYPE_JPEG;
    if (format == "bmp") return wxBITMAP_TYPE_BMP;
    if (format == "ico") return wxBITMAP_TYPE_ICO;
    if (format == "gif") return wxBITMAP_TYPE_GIF;
    return wxBITMAP_TYPE_INVALID;
}

void EnsureImageHandlers() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP)) wxImage::AddHandler(new wxBMPHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxImage::AddHandler(new wxICOHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF)) wxImage::AddHandler(new wxGIFHandler);
}

GifFrames::GifFrames() = default;
GifFrames::~GifFrames() = default;
GifFrames::GifFrames(GifFrames&&) noexcept = default;
GifFrames& GifFrames::operator=(GifFrames&&) noexcept = default;

bool GifFrames::Load(std::string_view bytes) {
    auto decoder = std::make_unique<wxGIFDecoder>();
    wxMemoryInputStream in(bytes.data(), bytes.size());
    if (decoder->LoadGIF(in) != wxGIF_OK || decoder->GetFrameCount() == 0) return false;
    decoder_ = std::move(decoder);
    return true;
}

uint32_t GifFrames::Count() const { return decoder_ ? static_cast<uint32_t>(decoder_->GetFrameCount()) : 0; }

bool GifFrames::DrawFrame(uint32_t index, wxImage& canvas) const {
    if (!decoder_ || index >= Count() || !canvas.IsOk()) return false;
    wxImage frame;
    if (!decoder_->ConvertToImage(index, &frame) || !frame.IsOk()) return false;
    const wxPoint at = decoder_->GetFramePosition(index);
    canvas.Paste(frame, at.x, at.y);
    return true;
}

DecodedImage DecodeImageContent(std::string_view headerText, const TransactionMessage& message,
                                const ImageLimits& limits) {
    DecodedImage out;
    const std::string format = GetImageFormat(headerText);
    if (format.empty()) return out;
    std::optional<std::string> body = JoinImageBody(message, limits);
    if (!body) return out;
    // Nothing is decoded before its headers have given a size within the limits.
    auto info = ProbeImage(format, *body, limits);
    if (!info.ok()) return out;

    if (format == "webp") {
        std::optional<RgbaPicture> picture = DecodeWebpImage(*body, limits);
        if (!picture) return out;
        out.Picture = FromRgba(*picture);
        out.Format = format;
        return out;
    }
    EnsureImageHandlers();
    if (format == "gif") {
        GifFrames frames;
        if (!frames.Load(*body)) return out;
        wxImage canvas(static_cast<int>(info.value().Width), static_cast<int>(info.value().Height), true);
        if (!canvas.IsOk() || !frames.DrawFrame(0, canvas)) return out;
        out.Picture = std::move(canvas);
        out.FrameCount = frames.Count();
        out.FrameDelay = info.value().FrameDelays.empty() ? 0 : info.value().FrameDelays.front();
        if (out.FrameCount > 1) out.Frames = std::move(frames);
        out.Format = format;
        return out;
    }
    wxMemoryInputStream in(body->data(), body->size());
    wxImage image;
    {
        wxLogNull quiet;  // a broken picture is an empty viewer, not a log window
        if (!image.LoadFile(in, ImageBitmapType(format)) || !image.IsOk()) return out;
    }
    out.Picture = std::move(image);
    out.Format = format;
    return out;
}

ImageFrameList DecodeWebpFrameImages(std::string_view headerText, const TransactionMessage& message,
                                     const ImageLimits& limits) {
    ImageFrameList out;
    if (GetImageFormat(headerText) != "webp") return out;
    std::optional<std::string> body = JoinImageBody(message, limits);
    if (!body) return out;
    WebpFrameList frames = DecodeWebpFrames(*body, limits);
    if (frames.Frames.size() < 2) return out;
    for (const RgbaPicture& p : frames.Frames) out.Frames.push_back(FromRgba(p));
    out.Delays = std::move(frames.Delays);
    return out;
}

}  // namespace corvane
