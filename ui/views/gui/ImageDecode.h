#pragma once
// Captured pictures turned into wxImage: the headers are read and checked
// against the image limits first (ProbeImage), and only a picture that
// passes is handed to wx's handlers (JPEG, PNG, BMP, ICO, GIF) or libwebp.
// Nothing here needs a display.

#include <wx/image.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/HttpTransaction.h"
#include "ui/views/core/ImageProbe.h"

class wxGIFDecoder;

namespace corvane {

// A GIF's frames, kept in the decoder's compact form; each is expanded to
// pixels only when it is shown.
class GifFrames {
public:
    GifFrames();
    ~GifFrames();
    GifFrames(GifFrames&&) noexcept;
    GifFrames& operator=(GifFrames&&) noexcept;

    bool Load(std::string_view bytes);
    uint32_t Count() const;
    // The canvas after drawing frame `index` over `canvas` (the previous
    // frame's picture); false when the frame cannot be expanded.
    bool DrawFrame(uint32_t index, wxImage& canvas) const;

private:
    std::unique_ptr<wxGIFDecoder> decoder_;
};

struct DecodedImage {
    wxImage Picture;          // invalid when nothing could be decoded
    std::string Format;       // "png", "jpg", ..., "webp"; empty without a picture
    uint32_t FrameCount = 1;  // a GIF's frames
    uint32_t FrameDelay = 0;  // a GIF's first frame delay, hundredths of a second
    GifFrames Frames;         // a GIF of two or more frames
    bool IsValid() const { return Picture.IsOk(); }
};

// The picture of a message whose content type names one; nothing for an
// empty body, an unknown type, a picture past the limits or one that does
// not decode.
DecodedImage DecodeImageContent(std::string_view headerText, const TransactionMessage& message,
                                const ImageLimits& limits = {});

// An animated WebP's frames as pictures on the canvas, with their delays;
// empty unless the content type is WebP and two or more frames decode.
struct ImageFrameList {
    std::vector<wxImage> Frames;
    std::vector<int> Delays;
};
ImageFrameList DecodeWebpFrameImages(std::string_view headerText, const TransactionMessage& message,
                                     const ImageLimits& limits = {});

// wx's handler for a picture format ("png", "jpg", ...); invalid for WebP
// and anything else.
wxBitmapType ImageBitmapType(std::string_view format);

// Registers the picture handlers once.
void EnsureImageHandlers();

}  // namespace corvane
