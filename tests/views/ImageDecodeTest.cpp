// Pictures of captured bodies turned into wx pictures without a display:
// small fixtures made with ImageMagick and the webp tools, and hostile
// pictures that must decode nothing and cost little memory.

#include "ui/views/gui/ImageDecode.h"

#include <gtest/gtest.h>
#include <wx/colour.h>
#include <wx/init.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "views/ImageFixtures.h"
#include "views/PeakMemory.h"
#include "views/ViewFixtures.h"

namespace corvane {
namespace {

using namespace viewtest;

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(CORVANE_VIEW_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TransactionMessage Message(const std::string& contentType, std::string_view body, size_t blockSize = 0) {
    TransactionMessage m;
    m.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n";
    AddBody(m, body, blockSize);
    return m;
}

wxColour PixelAt(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// wx's base library for the handlers; no display is opened.
class WxBase : public ::testing::Test {
protected:
    wxInitializer init_;
};

TEST_F(WxBase, EachViewableTypeDecodesAtItsSizeAndColour) {
    struct Case {
        const char* file;
        const char* type;
        int width, height;
        wxColour colour;
        const char* format;
    } cases[] = {
        {"red.png", "image/png", 4, 3, wxColour(255, 0, 0), "png"},
        {"blue.jpg", "image/jpeg", 8, 8, wxColour(0, 0, 254), "jpg"},
        {"green.bmp", "image/bmp", 5, 4, wxColour(0, 255, 0), "bmp"},
        {"yellow.ico", "image/x-icon", 16, 16, wxColour(255, 255, 0), "ico"},
        {"delay5.gif", "image/gif", 6, 6, wxColour(255, 0, 0), "gif"},
        {"steps.webp", "image/webp", 6, 6, wxColour(255, 0, 0), "webp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = Fixture(c.file);
        ASSERT_FALSE(bytes.empty());
        // In blocks of 7 bytes: the body is joined before decoding.
        TransactionMessage m = Message(c.type, bytes, 7);
        DecodedImage d = DecodeImageContent(m.HeaderText, m);
        ASSERT_TRUE(d.IsValid());
        EXPECT_EQ(d.Format, c.format);
        EXPECT_EQ(d.Picture.GetWidth(), c.width);
        EXPECT_EQ(d.Picture.GetHeight(), c.height);
        const wxColour got = PixelAt(d.Picture, c.width / 2, c.height / 2);
        // JPEG is lossy by a step or two.
        EXPECT_NEAR(got.Red(), c.colour.Red(), 3);
        EXPECT_NEAR(got.Green(), c.colour.Green(), 3);
        EXPECT_NEAR(got.Blue(), c.colour.Blue(), 3);
    }
}

TEST_F(WxBase, GifFramesAndDelaysComeFromTheFile) {
    struct Case {
        const char* file;
        uint32_t delay;
        int intervalMs;
    } cases[] = {{"delay5.gif", 5, 50}, {"delay0.gif", 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TransactionMessage m = Message("image/gif", Fixture(c.file));
        DecodedImage d = DecodeImageContent(m.HeaderText, m);
        ASSERT_TRUE(d.IsValid());
        EXPECT_EQ(d.FrameCount, 2u);
        EXPECT_EQ(d.FrameDelay, c.delay);
        EXPECT_EQ(GifFrameIntervalMs(d.FrameDelay), c.intervalMs);
        // The second frame is green over the whole canvas.
        ASSERT_TRUE(d.Frames.DrawFrame(1, d.Picture));
        EXPECT_EQ(PixelAt(d.Picture, 3, 3), wxColour(0, 255, 0));
        EXPECT_FALSE(d.Frames.DrawFrame(2, d.Picture));
    }
}

TEST_F(WxBase, WebpAnimationsGiveTheirFramesAndTimestampDelays) {
    for (const char* file : {"steps.webp", "fromgif.webp"}) {
        SCOPED_TRACE(file);
        TransactionMessage m = Message("image/webp", Fixture(file));
        ImageFrameList list = DecodeWebpFrameImages(m.HeaderText, m);
        ASSERT_EQ(list.Frames.size(), 3u);
        EXPECT_EQ(list.Delays, (std::vector<int>{100, 100, 100}));
        const wxColour expected[] = {wxColour(255, 0, 0), wxColour(0, 255, 0), wxColour(0, 0, 255)};
        for (size_t i = 0; i < 3; ++i) {
            const wxColour got = PixelAt(list.Frames[i], 3, 3);
            // gif2webp encodes lossily.
            EXPECT_NEAR(got.Red(), expected[i].Red(), 8) << "frame " << i;
            EXPECT_NEAR(got.Green(), expected[i].Green(), 8) << "frame " << i;
            EXPECT_NEAR(got.Blue(), expected[i].Blue(), 8) << "frame " << i;
        }
    }
}

TEST_F(WxBase, AnimationWithABadFrameIsShownAsItsStillFirstFrame) {
    const std::string red = WebpStill(4, 4, 0xff0000ffu);
    std::string broken = WebpStill(4, 4, 0x00ff00ffu);
    for (size_t i = 21; i < broken.size(); ++i) broken[i] = '\0';
    TransactionMessage m = Message("image/webp", WebpAnimation(4, 4, {{red, 100}, {broken, 100}, {red, 100}}));
    EXPECT_TRUE(DecodeWebpFrameImages(m.HeaderText, m).Frames.empty());
    DecodedImage d = DecodeImageContent(m.HeaderText, m);
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(PixelAt(d.Picture, 1, 1), wxColour(255, 0, 0));
}

TEST_F(WxBase, WhatIsNotAViewablePictureDecodesNothing) {
    struct Case {
        const char* name;
        const char* type;
        std::string body;
    } cases[] = {
        {"svg", "image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>"},
        {"empty png", "image/png", ""},
        {"png cut after its header", "image/png", Fixture("red.png").substr(0, 40)},
        {"text called a jpeg", "image/jpeg", "not a picture at all"},
        {"png called a gif", "image/gif", Fixture("red.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionMessage m = Message(c.type, c.body);
        DecodedImage d = DecodeImageContent(m.HeaderText, m);
        EXPECT_FALSE(d.IsValid());
        EXPECT_TRUE(d.Format.empty());
    }
}

TEST_F(WxBase, HostilePicturesDecodeNothingAndCostLittleMemory) {
    const std::string png = PngHeader(65535, 65535);
    ASSERT_LE(png.size(), 100u);
    const std::string gif = Gif(2000, 2000, std::vector<GifFrame>(5000, {2000, 2000, 1}));
    const std::string frame = WebpStill(1, 1, 0x808080ffu);
    const std::string webp = WebpAnimation(1024, 1024, std::vector<WebpFrame>(10000, {frame, 10}));
    struct Case {
        const char* name;
        const char* type;
        const std::string& body;
    } cases[] = {{"png of 65535 x 65535", "image/png", png},
                 {"gif of 5000 frames of 2000 x 2000", "image/gif", gif},
                 {"webp of 10000 frames", "image/webp", webp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionMessage m = Message(c.type, c.body);
        std::optional<uint64_t> growth = PeakGrowthBytes([&] {
            EXPECT_FALSE(DecodeImageContent(m.HeaderText, m).IsValid());
            EXPECT_TRUE(DecodeWebpFrameImages(m.HeaderText, m).Frames.empty());
        });
        if (!growth) GTEST_SKIP() << "the peak memory counter cannot be reset here";
        EXPECT_LT(*growth, uint64_t{64} << 20);
    }
}

}  // namespace
}  // namespace corvane
