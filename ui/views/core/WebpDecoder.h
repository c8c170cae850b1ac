#pragma once
// WebP pictures decoded with libwebp into plain RGBA pixels (rows top-down),
// after their headers passed the image limits. The windows turn the pixels
// into pictures; nothing here needs a display.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ui/views/core/ImageProbe.h"

namespace corvane {

struct RgbaPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Pixels;  // Width * Height * 4 bytes, R G B A
};

// A still picture, or the first frame of an animation on its canvas.
std::optional<RgbaPicture> DecodeWebpImage(std::string_view bytes, const ImageLimits& limits = {});

struct WebpFrameList {
    std::vector<RgbaPicture> Frames;  // each on the whole canvas
    std::vector<int> Delays;          // milliseconds, from the frames' timestamps
};
// All frames of an animation of two or more frames; empty for a still
// picture, an animation past the limits, or one with a frame that does not
// decode (the viewer then shows the first frame as a still picture).
WebpFrameList DecodeWebpFrames(std::string_view bytes, const ImageLimits& limits = {});

struct WebpAnimationInfo {
    uint32_t FrameCount = 0;
    int FirstFrameDurationMs = 0;
};
// Read by the demuxer alone: nothing is decoded.
WebpAnimationInfo GetWebpAnimationInfo(std::string_view bytes);

}  // namespace corvane
