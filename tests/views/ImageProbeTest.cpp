#include "ui/views/core/ImageProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "views/ImageFixtures.h"

namespace corvane {
namespace {

using namespace viewtest;

std::string Jpeg(uint8_t sof, uint32_t width, uint32_t height) {
    std::string s("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    s += std::string("\xff\xff", 2);  // fill byte before the marker
    s.push_back(static_cast<char>(sof));
    s += std::string("\x00\x11\x08", 3);
    s.push_back(static_cast<char>(height >> 8));
    s.push_back(static_cast<char>(height & 0xFF));
    s.push_back(static_cast<char>(width >> 8));
    s.push_back(static_cast<char>(width & 0xFF));
    s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    s += std::string("\xff\xda\x00\x0c", 4) + std::string(10, '\0') + "\xff\xd9";
    return s;
}

struct Case {
    const char* name;
    const char* format;
    std::string bytes;
    ImageProbeError error;  // the refusal, for rows without a size
    uint32_t width = 0, height = 0, frames = 0;
};

TEST(ImageProbe, ReadsSizesFromHeadersAndRefusesWhatItCannotRead) {
    std::string hostilePng = PngHeader(65535, 65535);
    ASSERT_LE(hostilePng.size(), 100u);
    const std::string bmpEntry = BmpInfo(16, 32) + std::string(16 * 16 * 4, '\0');
    std::vector<Case> cases = {
        {"png", "png", PngHeader(3, 2), ImageProbeError::UnknownType, 3, 2, 1},
        {"png 65535 square", "png", hostilePng, ImageProbeError::TooLarge},
        {"png 16385 wide", "png", PngHeader(16385, 1), ImageProbeError::TooLarge},
        {"png 16384 square", "png", PngHeader(16384, 16384), ImageProbeError::TooLarge},
        {"png 16384 by 4096", "png", PngHeader(16384, 4096), ImageProbeError::UnknownType, 16384, 4096, 1},
        {"png zero", "png", PngHeader(0, 5), ImageProbeError::Malformed},
        {"png cut", "png", PngHeader(3, 2).substr(0, 20), ImageProbeError::Malformed},
        {"jpeg baseline", "jpg", Jpeg(0xC0, 640, 480), ImageProbeError::UnknownType, 640, 480, 1},
        {"jpeg progressive", "jpg", Jpeg(0xC2, 7, 9), ImageProbeError::UnknownType, 7, 9, 1},
        {"jpeg height from DNL", "jpg", Jpeg(0xC0, 640, 0), ImageProbeError::Malformed},
        {"jpeg huge", "jpg", Jpeg(0xC0, 65535, 65535), ImageProbeError::TooLarge},
        {"jpeg scan before frame", "jpg", std::string("\xff\xd8\xff\xda\x00\x02\xff\xd9", 8), ImageProbeError::Malformed},
        {"jpeg not jpeg", "jpg", "GIF89a....", ImageProbeError::Malformed},
        {"gif", "gif", Gif(4, 3, {{4, 3, 5}, {2, 2, 0}}), ImageProbeError::UnknownType, 4, 3, 2},
        {"gif without trailer", "gif", Gif(4, 3, {{4, 3}}, false), ImageProbeError::UnknownType, 4, 3, 1},
        {"gif without frames", "gif", Gif(4, 3, {}), ImageProbeError::Malformed},
        {"gif frame past the side limit", "gif", Gif(4, 3, {{4, 3}, {20000, 1}}), ImageProbeError::TooLarge},
        // 4 MiB of pixels a frame: 64 frames fill the animation budget exactly.
        {"gif at the frame budget", "gif", Gif(1024, 1024, std::vector<GifFrame>(64, {1024, 1024, 1})),
         ImageProbeError::UnknownType, 1024, 1024, 64},
        {"gif past the frame budget", "gif", Gif(1024, 1024, std::vector<GifFrame>(65, {1024, 1024, 1})),
         ImageProbeError::TooLarge},
        {"gif 5000 frames of 2000x2000", "gif", Gif(2000, 2000, std::vector<GifFrame>(5000, {2000, 2000, 1})),
         ImageProbeError::TooLarge},
        {"bmp bottom-up", "bmp", Bmp(5, 7), ImageProbeError::UnknownType, 5, 7, 1},
        {"bmp top-down", "bmp", Bmp(5, -7), ImageProbeError::UnknownType, 5, 7, 1},
        {"bmp zero width", "bmp", Bmp(0, 7), ImageProbeError::Malformed},
        {"bmp huge", "bmp", Bmp(100000, 100000), ImageProbeError::TooLarge},
        {"ico bitmap and png entries", "ico", Ico({bmpEntry, PngHeader(256, 256)}), ImageProbeError::UnknownType, 256,
         256, 2},
        {"ico hostile png entry", "ico", Ico({bmpEntry, hostilePng}), ImageProbeError::TooLarge},
        {"ico entry outside the file", "ico", Ico({bmpEntry}).substr(0, 40), ImageProbeError::Malformed},
        {"webp still", "webp", WebpStill(3, 2, 0xff0000ff), ImageProbeError::UnknownType, 3, 2, 1},
        {"webp animation", "webp",
         WebpAnimation(4, 4, {{WebpStill(4, 4, 0xff0000ff), 100}, {WebpStill(2, 2, 0x00ff00ff), 100}}),
         ImageProbeError::UnknownType, 4, 4, 2},
        {"webp garbage", "webp", "RIFF\x10\x00\x00\x00WEBPVP8 nonsense", ImageProbeError::Malformed},
        {"svg", "svg", "<svg/>", ImageProbeError::UnknownType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto probe = ProbeImage(c.format, c.bytes);
        if (c.width == 0) {
            ASSERT_FALSE(probe.ok());
            EXPECT_EQ(probe.error(), c.error);
            continue;
        }
        ASSERT_TRUE(probe.ok()) << static_cast<int>(probe.error());
        EXPECT_EQ(probe.value().Width, c.width);
        EXPECT_EQ(probe.value().Height, c.height);
        EXPECT_EQ(probe.value().FrameCount, c.frames);
    }
}

TEST(ImageProbe, WebpAnimationOfTenThousandFramesIsRefusedByItsBudget) {
    const std::string frame = WebpStill(1, 1, 0x808080ff);
    std::vector<WebpFrame> frames(10000, {frame, 50});
    const std::string webp = WebpAnimation(128, 128, frames);
    ASSERT_FALSE(webp.empty());
    auto probe = ProbeImage("webp", webp);
    ASSERT_FALSE(probe.ok());
    EXPECT_EQ(probe.error(), ImageProbeError::TooLarge);

    // The same animation within a larger budget is read, frames counted.
    ImageLimits roomy;
    roomy.MaxAnimationBytes = uint64_t{1} << 30;
    auto allowed = ProbeImage("webp", webp, roomy);
    ASSERT_TRUE(allowed.ok());
    EXPECT_EQ(allowed.value().FrameCount, 10000u);
}

TEST(ImageProbe, GifFrameDelaysAndTimerIntervals) {
    auto probe = ProbeImage("gif", Gif(2, 2, {{2, 2, 5}, {2, 2, 0}, {2, 2}}));
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(probe.value().FrameDelays, (std::vector<uint32_t>{5, 0, 0}));
    EXPECT_EQ(GifFrameIntervalMs(5), 50);
    EXPECT_EQ(GifFrameIntervalMs(0), 10);
}

TEST(ImageProbe, WebpDelaysComeFromTimestamps) {
    const std::vector<int> delays = WebpFrameDelays({100, 200, 300});
    EXPECT_EQ(delays, (std::vector<int>{100, 100, 100}));
    EXPECT_EQ(WebpFrameIntervalMs({100, 3, 0}, 0), 100);
    EXPECT_EQ(WebpFrameIntervalMs({100, 3, 0}, 1), 10);
    EXPECT_EQ(WebpFrameIntervalMs({100, 3, 0}, 2), 10);
    EXPECT_EQ(WebpFrameIntervalMs({100}, 5), 10);  // missing
}

TEST(ImageProbe, ViewableTypesAndTheirNames) {
    struct Row {
        const char* contentType;
        const char* format;
        const char* name;
    } rows[] = {
        {"image/png", "png", "PNG"},      {"image/jpeg", "jpg", "JPEG"},  {"IMAGE/GIF", "gif", "GIF"},
        {"image/bmp", "bmp", "BMP"},      {"image/x-icon", "ico", "ICO"}, {"image/webp", "webp", "WEBP"},
        {"image/svg+xml", "", ""},        {"image/tiff", "", ""},         {"text/html", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.contentType);
        const std::string header = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + r.contentType + "\r\n\r\n";
        EXPECT_EQ(GetImageFormat(header), r.format);
        EXPECT_EQ(IsViewableImageType(header), *r.format != '\0');
        EXPECT_EQ(GetImageTypeName(r.format), r.name);
    }
}

TEST(ImageProbe, JoinImageBodyRefusesEmptyAndOversizedBodies) {
    TransactionMessage m;
    EXPECT_FALSE(JoinImageBody(m).has_value());
    m.AddBlockCopy(1, "ab", 2, 0);
    m.AddBlockCopy(2, "cd", 2, 0);
    EXPECT_EQ(JoinImageBody(m).value_or(""), "abcd");
    ImageLimits tight;
    tight.MaxBodyBytes = 3;
    EXPECT_FALSE(JoinImageBody(m, tight).has_value());
}

}  // namespace
}  // namespace corvane
