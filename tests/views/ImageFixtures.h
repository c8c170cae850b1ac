#pragma once
// Pictures for the image tests, made in the test: headers written byte by
// byte (with just enough data after them for the header walkers), WebP with
// libwebp's own encoder and muxer.

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::viewtest {

inline void PutBe32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
inline void PutLe16(std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void PutLe32(std::string& s, uint32_t v) {
    PutLe16(s, v & 0xFFFF);
    PutLe16(s, v >> 16);
}

inline std::string PngHeader(uint32_t width, uint32_t height) {
    std::string s("\x89PNG\r\n\x1a\n", 8);
    PutBe32(s, 13);
    s += "IHDR";
    PutBe32(s, width);
    PutBe32(s, height);
    s += std::string("\x08\x06\x00\x00\x00", 5);
    PutBe32(s, 0);  // CRC: the walker does not check it
    PutBe32(s, 10);
    s += "IDAT" + std::string(10, '\x78') + std::string(4, '\0');
    PutBe32(s, 0);
    s += "IEND" + std::string(4, '\0');
    return s;
}

struct GifFrame {
    uint32_t Width;
    uint32_t Height;
    int DelayHundredths = -1;  // -1: no graphic control extension
};

inline std::string Gif(uint32_t width, uint32_t height, const std::vector<GifFrame>& frames, bool trailer = true) {
    std::string s = "GIF89a";
    PutLe16(s, width);
    PutLe16(s, height);
    s += std::string("\x80\x00\x00", 3);       // a global table of 2 colours
    s += std::string("\x00\x00\x00\xff\xff\xff", 6);
    s += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop forever
    for (const GifFrame& f : frames) {
        if (f.DelayHundredths >= 0) {
            s += std::string("\x21\xf9\x04\x00", 4);
            PutLe16(s, static_cast<uint32_t>(f.DelayHundredths));
            s += std::string("\x00\x00", 2);
        }
        s.push_back('\x2c');
        PutLe16(s, 0);
        PutLe16(s, 0);
        PutLe16(s, f.Width);
        PutLe16(s, f.Height);
        s.push_back('\x00');
        s += std::string("\x02\x02\x4c\x01\x00", 5);  // code size 2, one sub-block, end
    }
    if (trailer) s.push_back('\x3b');
    return s;
}

inline std::string BmpInfo(int32_t width, int32_t height) {
    std::string s;
    PutLe32(s, 40);
    PutLe32(s, static_cast<uint32_t>(width));
    PutLe32(s, static_cast<uint32_t>(height));
    PutLe16(s, 1);
    PutLe16(s, 32);
    s += std::string(24, '\0');
    return s;
}

inline std::string Bmp(int32_t width, int32_t height) {
    std::string s = "BM";
    PutLe32(s, 54);
    PutLe32(s, 0);
    PutLe32(s, 54);
    return s + BmpInfo(width, height);
}

// An icon of the given entries, each stored as it is.
inline std::string Ico(const std::vector<std::string>& entries) {
    std::string s;
    PutLe16(s, 0);
    PutLe16(s, 1);
    PutLe16(s, static_cast<uint32_t>(entries.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
    for (const std::string& e : entries) {
        s += std::string("\x10\x10\x00\x00", 4);
        PutLe16(s, 1);
        PutLe16(s, 32);
        PutLe32(s, static_cast<uint32_t>(e.size()));
        PutLe32(s, offset);
        offset += static_cast<uint32_t>(e.size());
    }
    for (const std::string& e : entries) s += e;
    return s;
}

inline std::string WebpStill(int width, int height, uint32_t rgba) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        for (int shift = 24; shift >= 0; shift -= 8) pixels.push_back(static_cast<uint8_t>(rgba >> shift));
    uint8_t* out = nullptr;
    size_t size = WebPEncodeLosslessRGBA(pixels.data(), width, height, width * 4, &out);
    std::string s(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return s;
}

struct WebpFrame {
    std::string Bitstream;  // a still WebP
    int DurationMs;
};

inline std::string WebpAnimation(int canvasWidth, int canvasHeight, const std::vector<WebpFrame>& frames) {
    WebPMux* mux = WebPMuxNew();
    WebPMuxSetCanvasSize(mux, canvasWidth, canvasHeight);
    WebPMuxAnimParams params{0xFFFFFFFFu, 0};
    WebPMuxSetAnimationParams(mux, &params);
    for (const WebpFrame& f : frames) {
        WebPMuxFrameInfo info{};
        info.bitstream = {reinterpret_cast<const uint8_t*>(f.Bitstream.data()), f.Bitstream.size()};
        info.duration = f.DurationMs;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_NO_BLEND;
        WebPMuxPushFrame(mux, &info, 1);
    }
    WebPData assembled{};
    std::string s;
    if (WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
        s.assign(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return s;
}

}  // namespace corvane::viewtest
