#include "ui/views/core/ImageProbe.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <memory>

#include "ui/model/ContentClassification.h"

namespace corvane {
namespace {

using Probe = Result<ImageHeaderInfo, ImageProbeError>;

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

uint32_t Be16(std::string_view b, size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 8) | static_cast<uint8_t>(b[at + 1]);
}
uint32_t Be32(std::string_view b, size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }
uint32_t Le16(std::string_view b, size_t at) {
    return static_cast<uint8_t>(b[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
}
uint32_t Le32(std::string_view b, size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

// Checks one picture (or frame) of width x height against the limits.
bool WithinPictureLimits(uint64_t width, uint64_t height, const ImageLimits& limits) {
    return width <= limits.MaxSide && height <= limits.MaxSide && width * height <= limits.MaxPixels;
}

Probe Single(uint64_t width, uint64_t height, const ImageLimits& limits) {
    if (width == 0 || height == 0) return Fail(ImageProbeError::Malformed);
    if (!WithinPictureLimits(width, height, limits)) return Fail(ImageProbeError::TooLarge);
    ImageHeaderInfo info;
    info.Width = static_cast<uint32_t>(width);
    info.Height = static_cast<uint32_t>(height);
    info.DecodedBytes = width * height * 4;
    return info;
}

Probe ProbePng(std::string_view b, const ImageLimits& limits) {
    if (b.size() < 24 || b.substr(0, 8) != kPngSignature || b.substr(12, 4) != "IHDR")
        return Fail(ImageProbeError::Malformed);
    return Single(Be32(b, 16), Be32(b, 20), limits);
}

bool IsJpegFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

Probe ProbeJpeg(std::string_view b, const ImageLimits& limits) {
    if (b.size() < 4 || static_cast<uint8_t>(b[0]) != 0xFF || static_cast<uint8_t>(b[1]) != 0xD8)
        return Fail(ImageProbeError::Malformed);
    size_t pos = 2;
    while (pos < b.size()) {
        if (static_cast<uint8_t>(b[pos]) != 0xFF) return Fail(ImageProbeError::Malformed);
        while (pos < b.size() && static_cast<uint8_t>(b[pos]) == 0xFF) ++pos;  // fill bytes
        if (pos >= b.size()) break;
        const uint8_t marker = static_cast<uint8_t>(b[pos++]);
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) break;  // image data before any frame header
        if (pos + 2 > b.size()) break;
        const uint32_t length = Be16(b, pos);
        if (length < 2) break;
        if (IsJpegFrameMarker(marker)) {
            // A height of 0 is given later by a DNL segment: unknown here.
            if (length < 7 || pos + 7 > b.size()) break;
            return Single(Be16(b, pos + 5), Be16(b, pos + 3), limits);
        }
        pos += length;
    }
    return Fail(ImageProbeError::Malformed);
}

// Skips a run of GIF data sub-blocks; false when the data ends inside it.
bool SkipSubBlocks(std::string_view b, size_t& pos) {
    while (pos < b.size()) {
        const uint8_t size = static_cast<uint8_t>(b[pos++]);
        if (size == 0) return true;
        if (pos + size > b.size()) return false;
        pos += size;
    }
    return false;
}

Probe ProbeGif(std::string_view b, const ImageLimits& limits) {
    if (b.size() < 13 || (b.substr(0, 6) != "GIF87a" && b.substr(0, 6) != "GIF89a"))
        return Fail(ImageProbeError::Malformed);
    ImageHeaderInfo info;
    info.Width = Le16(b, 6);
    info.Height = Le16(b, 8);
    info.FrameCount = 0;
    if (!WithinPictureLimits(info.Width, info.Height, limits)) return Fail(ImageProbeError::TooLarge);
    const uint64_t canvasPixels = uint64_t{info.Width} * info.Height;
    size_t pos = 13;
    if (const uint8_t packed = static_cast<uint8_t>(b[10]); packed & 0x80) pos += 3u << ((packed & 7) + 1);
    uint32_t pendingDelay = 0;
    // Every frame is counted before the decoder sees the picture: the
    // decoder expands all frames at once.
    while (pos < b.size()) {
        const uint8_t kind = static_cast<uint8_t>(b[pos++]);
        if (kind == 0x3B) break;
        if (kind == 0x21) {
            if (pos >= b.size()) break;
            const uint8_t label = static_cast<uint8_t>(b[pos++]);
            if (label == 0xF9 && pos + 5 <= b.size() && static_cast<uint8_t>(b[pos]) == 4)
                pendingDelay = Le16(b, pos + 2);
            if (!SkipSubBlocks(b, pos)) break;
        } else if (kind == 0x2C) {
            if (pos + 9 > b.size()) break;
            const uint32_t w = Le16(b, pos + 4), h = Le16(b, pos + 6);
            const uint8_t packed = static_cast<uint8_t>(b[pos + 8]);
            pos += 9;
            if (packed & 0x80) pos += 3u << ((packed & 7) + 1);
            if (!WithinPictureLimits(w, h, limits)) return Fail(ImageProbeError::TooLarge);
            info.DecodedBytes += std::max(canvasPixels, uint64_t{w} * h) * 4;
            if (info.DecodedBytes > limits.MaxAnimationBytes) return Fail(ImageProbeError::TooLarge);
            ++info.FrameCount;
            info.FrameDelays.push_back(pendingDelay);
            pendingDelay = 0;
            ++pos;  // LZW minimum code size
            if (pos > b.size() || !SkipSubBlocks(b, pos)) break;
        } else {
            break;
        }
    }
    if (info.FrameCount == 0 || info.Width == 0 || info.Height == 0) return Fail(ImageProbeError::Malformed);
    return info;
}

Probe ProbeBmpInfo(std::string_view b, size_t at, bool icoHalfHeight, const ImageLimits& limits) {
    if (at + 4 > b.size()) return Fail(ImageProbeError::Malformed);
    const uint32_t headerSize = Le32(b, at);
    int64_t width = 0, height = 0;
    if (headerSize == 12 && at + 12 <= b.size()) {
        width = Le16(b, at + 4);
        height = Le16(b, at + 6);
    } else if (headerSize >= 16 && at + 12 <= b.size()) {
        width = static_cast<int32_t>(Le32(b, at + 4));
        height = static_cast<int32_t>(Le32(b, at + 8));
    } else {
        return Fail(ImageProbeError::Malformed);
    }
    if (height < 0) height = -height;  // top-down rows
    if (icoHalfHeight) height /= 2;    // the colour and mask bitmaps stacked
    if (width <= 0 || height <= 0) return Fail(ImageProbeError::Malformed);
    return Single(static_cast<uint64_t>(width), static_cast<uint64_t>(height), limits);
}

Probe ProbeBmp(std::string_view b, const ImageLimits& limits) {
    if (b.size() < 26 || b.substr(0, 2) != "BM") return Fail(ImageProbeError::Malformed);
    return ProbeBmpInfo(b, 14, false, limits);
}

Probe ProbeIco(std::string_view b, const ImageLimits& limits) {
    if (b.size() < 6 || Le16(b, 0) != 0 || (Le16(b, 2) != 1 && Le16(b, 2) != 2))
        return Fail(ImageProbeError::Malformed);
    const uint32_t count = Le16(b, 4);
    if (count == 0 || 6 + size_t{count} * 16 > b.size()) return Fail(ImageProbeError::Malformed);
    ImageHeaderInfo info;
    info.FrameCount = count;
    // The decoder chooses which entry it shows, so every entry is read from
    // its own header (a PNG entry, or a bitmap) and must pass.
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = 6 + size_t{i} * 16;
        const uint64_t size = Le32(b, entry + 8), offset = Le32(b, entry + 12);
        if (offset + size > b.size() || size < 12) return Fail(ImageProbeError::Malformed);
        std::string_view data = b.substr(offset, size);
        Probe one = data.substr(0, 8) == kPngSignature ? ProbePng(data, limits) : ProbeBmpInfo(data, 0, true, limits);
        if (!one) return one;
        info.Width = std::max(info.Width, one.value().Width);
        info.Height = std::max(info.Height, one.value().Height);
        info.DecodedBytes = std::max(info.DecodedBytes, one.value().DecodedBytes);
    }
    return info;
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

Probe ProbeWebp(std::string_view b, const ImageLimits& limits) {
    const auto* data = reinterpret_cast<const uint8_t*>(b.data());
    int width = 0, height = 0;
    if (!WebPGetInfo(data, b.size(), &width, &height)) return Fail(ImageProbeError::Malformed);
    Probe still = Single(static_cast<uint64_t>(width), static_cast<uint64_t>(height), limits);
    if (!still) return still;
    WebPData webp{data, b.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&webp));
    if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG)) return still;
    ImageHeaderInfo info = still.value();
    info.FrameCount = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    // The animation decoder gives every frame as a whole canvas.
    info.DecodedBytes = uint64_t{info.Width} * info.Height * 4 * std::max(info.FrameCount, 1u);
    if (info.DecodedBytes > limits.MaxAnimationBytes) return Fail(ImageProbeError::TooLarge);
    return info;
}

constexpr const char* kViewableFormats[] = {"jpg", "png", "gif", "bmp", "ico", "webp"};

}  // namespace

std::string GetImageFormat(std::string_view headerText) {
    std::string ext = ClassifyHeaderContentType(headerText, "");
    for (const char* f : kViewableFormats)
        if (ext == f) return ext;
    return {};
}

bool IsViewableImageType(std::string_view headerText) { return !GetImageFormat(headerText).empty(); }

std::string GetImageTypeName(std::string_view format) {
    if (format == "jpg") return "JPEG";
    if (format == "png") return "PNG";
    if (format == "gif") return "GIF";
    if (format == "bmp") return "BMP";
    if (format == "ico") return "ICO";
    if (format == "webp") return "WEBP";
    return {};
}

Result<ImageHeaderInfo, ImageProbeError> ProbeImage(std::string_view format, std::string_view bytes,
                                                    const ImageLimits& limits) {
    if (bytes.size() > limits.MaxBodyBytes) return Fail(ImageProbeError::TooLarge);
    if (format == "png") return ProbePng(bytes, limits);
    if (format == "jpg") return ProbeJpeg(bytes, limits);
    if (format == "gif") return ProbeGif(bytes, limits);
    if (format == "bmp") return ProbeBmp(bytes, limits);
    if (format == "ico") return ProbeIco(bytes, limits);
    if (format == "webp") return ProbeWebp(bytes, limits);
    return Fail(ImageProbeError::UnknownType);
}

std::optional<std::string> JoinImageBody(const TransactionMessage& message, const ImageLimits& limits) {
    uint64_t total = 0;
    for (const ContentBlock& block : message.Blocks) total += static_cast<uint64_t>(std::max(block.Length, 0));
    if (total == 0 || total > limits.MaxBodyBytes) return std::nullopt;
    std::string out;
    out.reserve(total);
    for (const ContentBlock& block : message.Blocks) out += block.View();
    return out;
}

int GifFrameIntervalMs(uint32_t delayHundredths) { return static_cast<int>(std::max(delayHundredths, 1u)) * 10; }

std::vector<int> WebpFrameDelays(const std::vector<int>& timestampsMs) {
    std::vector<int> delays;
    delays.reserve(timestampsMs.size());
    int previous = 0;
    for (int t : timestampsMs) {
        delays.push_back(t - previous);
        previous = t;
    }
    return delays;
}

int WebpFrameIntervalMs(const std::vector<int>& delaysMs, size_t index) {
    return index < delaysMs.size() ? std::max(delaysMs[index], kMinFrameIntervalMs) : kMinFrameIntervalMs;
}

}  // namespace corvane
