#include "ui/views/core/WebpDecoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "views/ImageFixtures.h"
#include "views/PeakMemory.h"

namespace corvane {
namespace {

using namespace viewtest;

const std::string kRed = WebpStill(4, 4, 0xff0000ffu);
const std::string kGreen = WebpStill(4, 4, 0x00ff00ffu);
const std::string kBlue = WebpStill(4, 4, 0x0000ffffu);

// A frame whose bitstream keeps its headers but not its data.
std::string BrokenFrame() {
    std::string s = kGreen;
    for (size_t i = 21; i < s.size(); ++i) s[i] = '\0';
    return s;
}

void ExpectColour(const RgbaPicture& p, uint32_t rgba) {
    ASSERT_EQ(p.Pixels.size(), size_t{p.Width} * p.Height * 4);
    for (size_t i = 0; i < p.Pixels.size(); i += 4) {
        uint32_t got = (uint32_t{p.Pixels[i]} << 24) | (uint32_t{p.Pixels[i + 1]} << 16) |
                       (uint32_t{p.Pixels[i + 2]} << 8) | p.Pixels[i + 3];
        ASSERT_EQ(got, rgba) << "pixel " << i / 4;
    }
}

TEST(WebpDecoder, StillPictureDecodesToRgbaRows) {
    auto picture = DecodeWebpImage(WebpStill(3, 2, 0x336699ffu));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->Width, 3u);
    EXPECT_EQ(picture->Height, 2u);
    ExpectColour(*picture, 0x336699ffu);
    EXPECT_TRUE(DecodeWebpFrames(kRed).Frames.empty());
    EXPECT_FALSE(DecodeWebpImage("RIFF\x04\x00\x00\x00WEBP").has_value());
}

TEST(WebpDecoder, AnimationFramesWaitTheirTimestampDifferences) {
    const std::string anim = WebpAnimation(4, 4, {{kRed, 100}, {kGreen, 100}, {kBlue, 100}});
    WebpFrameList list = DecodeWebpFrames(anim);
    ASSERT_EQ(list.Frames.size(), 3u);
    EXPECT_EQ(list.Delays, (std::vector<int>{100, 100, 100}));
    ExpectColour(list.Frames[1], 0x00ff00ffu);
    ExpectColour(list.Frames[2], 0x0000ffffu);

    WebpAnimationInfo info = GetWebpAnimationInfo(anim);
    EXPECT_EQ(info.FrameCount, 3u);
    EXPECT_EQ(info.FirstFrameDurationMs, 100);
    // The first frame stands for the animation where one picture is wanted.
    auto first = DecodeWebpImage(anim);
    ASSERT_TRUE(first.has_value());
    ExpectColour(*first, 0xff0000ffu);
}

TEST(WebpDecoder, OneUndecodableFrameLeavesTheFirstFrameAsAStillPicture) {
    const std::string anim = WebpAnimation(4, 4, {{kRed, 100}, {BrokenFrame(), 100}, {kBlue, 100}});
    ASSERT_EQ(GetWebpAnimationInfo(anim).FrameCount, 3u);
    EXPECT_TRUE(DecodeWebpFrames(anim).Frames.empty());
    auto still = DecodeWebpImage(anim);
    ASSERT_TRUE(still.has_value());
    ExpectColour(*still, 0xff0000ffu);
}

// The measurement itself sees a large allocation, so a pass below means
// the decoders really stayed small.
TEST(WebpDecoder, PeakMemoryMeasurementSeesLargeAllocations) {
    std::optional<uint64_t> growth = PeakGrowthBytes([] {
        std::vector<uint8_t> big(uint64_t{80} << 20, 1);
        EXPECT_EQ(big[big.size() / 2], 1);
    });
    if (!growth) GTEST_SKIP() << "the peak memory counter cannot be reset here";
    EXPECT_GE(*growth, uint64_t{64} << 20);
}

TEST(WebpDecoder, HostileAnimationDecodesNothingAndCostsLittleMemory) {
    const std::string frame = WebpStill(1, 1, 0x808080ffu);
    const std::string anim = WebpAnimation(1024, 1024, std::vector<WebpFrame>(10000, {frame, 10}));
    ASSERT_FALSE(anim.empty());
    std::optional<uint64_t> growth = PeakGrowthBytes([&] {
        EXPECT_TRUE(DecodeWebpFrames(anim).Frames.empty());
        EXPECT_FALSE(DecodeWebpImage(anim).has_value());
    });
    if (!growth) GTEST_SKIP() << "the peak memory counter cannot be reset here";
    EXPECT_LT(*growth, uint64_t{64} << 20);
}

TEST(WebpDecoder, HostileHeadersAreRefusedBeforeAnyAllocation) {
    const std::string png = PngHeader(65535, 65535);
    const std::string gif = Gif(2000, 2000, std::vector<GifFrame>(5000, {2000, 2000, 1}));
    std::optional<uint64_t> growth = PeakGrowthBytes([&] {
        EXPECT_FALSE(ProbeImage("png", png).ok());
        EXPECT_FALSE(ProbeImage("gif", gif).ok());
    });
    if (!growth) GTEST_SKIP() << "the peak memory counter cannot be reset here";
    EXPECT_LT(*growth, uint64_t{64} << 20);
}

}  // namespace
}  // namespace corvane
