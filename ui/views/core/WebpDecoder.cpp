#include "ui/views/core/WebpDecoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

namespace corvane {
namespace {

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
using AnimDecoder = std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter>;

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

struct WebpBufferDeleter {
    void operator()(uint8_t* p) const { WebPFree(p); }
};

AnimDecoder OpenAnimation(std::string_view bytes, WebPAnimInfo& info) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return nullptr;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    AnimDecoder decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) return nullptr;
    return decoder;
}

RgbaPicture CanvasPicture(const uint8_t* pixels, const WebPAnimInfo& info) {
    RgbaPicture picture;
    picture.Width = info.canvas_width;
    picture.Height = info.canvas_height;
    picture.Pixels.assign(pixels, pixels + size_t{info.canvas_width} * info.canvas_height * 4);
    return picture;
}

}  // namespace

std::optional<RgbaPicture> DecodeWebpImage(std::string_view bytes, const ImageLimits& limits) {
    if (!ProbeImage("webp", bytes, limits)) return std::nullopt;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int width = 0, height = 0;
    std::unique_ptr<uint8_t, WebpBufferDeleter> still(WebPDecodeRGBA(data, bytes.size(), &width, &height));
    if (still) {
        RgbaPicture picture;
        picture.Width = static_cast<uint32_t>(width);
        picture.Height = static_cast<uint32_t>(height);
        picture.Pixels.assign(still.get(), still.get() + size_t(width) * size_t(height) * 4);
        return picture;
    }
    WebPAnimInfo info{};
    AnimDecoder decoder = OpenAnimation(bytes, info);
    uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp)) return std::nullopt;
    return CanvasPicture(pixels, info);
}

WebpFrameList DecodeWebpFrames(std::string_view bytes, const ImageLimits& limits) {
    WebpFrameList list;
    auto probe = ProbeImage("webp", bytes, limits);
    if (!probe || probe.value().FrameCount < 2) return list;
    WebPAnimInfo info{};
    AnimDecoder decoder = OpenAnimation(bytes, info);
    if (!decoder || info.frame_count < 2) return list;
    std::vector<int> timestamps;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp)) return {};
        list.Frames.push_back(CanvasPicture(pixels, info));
        timestamps.push_back(timestamp);
    }
    if (list.Frames.size() < 2) return {};
    list.Delays = WebpFrameDelays(timestamps);
    return list;
}

WebpAnimationInfo GetWebpAnimationInfo(std::string_view bytes) {
    WebpAnimationInfo result;
    WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) return result;
    result.FrameCount = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    WebPIterator it;
    if (WebPDemuxGetFrame(demux.get(), 1, &it)) {
        result.FirstFrameDurationMs = it.duration;
        WebPDemuxReleaseIterator(&it);
    }
    return result;
}

}  // namespace corvane
