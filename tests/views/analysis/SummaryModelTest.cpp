#include "ui/views/analysis/SummaryModel.h"

#include <gtest/gtest.h>

#include <climits>

#include "ui/model/TransactionRecord.h"
#include "views/ImageFixtures.h"

namespace corvane {
namespace {

}  // namespace

void PrintTo(const SummaryItem& i, std::ostream* os) { *os << "{" << i.Caption << ": " << i.Value << "}"; }

namespace {

const SummaryCategory* Find(const std::vector<SummaryCategory>& list, const std::string& caption) {
    for (const SummaryCategory& c : list)
        if (c.Caption == caption) return &c;
    return nullptr;
}

const SummaryItem* Item(const SummaryCategory& c, const std::string& caption) {
    for (const SummaryItem& i : c.Items)
        if (i.Caption == caption) return &i;
    return nullptr;
}

void FillGzipResponse(TransactionRecord& r) {
    r.App = "curl";
    r.Method = "GET";
    r.Url = "https://example.test/data";
    r.StatusCode = "200";
    r.Request.HeaderText = "GET /data HTTP/1.1\r\nHost: example.test\r\n\r\n";
    r.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: Text/Plain; charset=UTF-8\r\nContent-Encoding: gzip\r\n\r\n";
    r.Response.ContentSizeRaw = 1000;
    r.Response.ContentSizeUnzip = 4000;
    r.ProtocolVersion = 11;
}

TEST(SummaryModelTest, OneTransaction) {
    TransactionRecord r;
    FillGzipResponse(r);
    std::vector<SummaryCategory> s = BuildTransactionSummary(r);
    ASSERT_EQ(s.size(), 3u);  // no Connection category for HTTP/1.1
    EXPECT_EQ(s[0].Caption, "Main");
    EXPECT_EQ(s[0].Items, (std::vector<SummaryItem>{
                              {"Application", "curl"},
                              {"Total Size (KB)", "1.100"},  // 42 + 84 header bytes and 1000 content bytes
                          }));
    const SummaryCategory& response = s[2];
    EXPECT_EQ(response.Caption, "Response Details");
    EXPECT_EQ(Item(response, "Status")->Value, "200");
    EXPECT_EQ(Item(response, "Content Type")->Value, "Text/Plain; charset=UTF-8");
    EXPECT_EQ(Item(response, "Content Size (KB)")->Value, "0.977");
    ASSERT_EQ(response.Children.size(), 1u);
    const SummaryCategory& compression = response.Children[0];
    EXPECT_EQ(compression.Items, (std::vector<SummaryItem>{{"Content Encoding", "gzip"},
                                                           {"Decompressed Size (KB)", "3.906"},
                                                           {"Compression Ratio", "75.0 %"}}));
    // No content, no content type, no compression.
    EXPECT_EQ(Item(s[1], "Content Type"), nullptr);
    EXPECT_TRUE(s[1].Children.empty());
}

TEST(SummaryModelTest, Http2WithoutAlpn) {
    TransactionRecord r;
    FillGzipResponse(r);
    r.ProtocolVersion = 20;
    r.ConnectionId = 4;
    std::vector<SummaryCategory> s = BuildTransactionSummary(r);
    const SummaryCategory* c = Find(s, "Connection");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Items, (std::vector<SummaryItem>{{"Protocol", "HTTP/2"}, {"Connection ID", "4"}}));
    r.ProtocolVersion = 11;
    r.StreamId = 3;
    s = BuildTransactionSummary(r);
    EXPECT_NE(Find(s, "Connection"), nullptr);
}

TEST(SummaryModelTest, PictureBlock) {
    TransactionRecord r;
    FillGzipResponse(r);
    PictureFacts gif;
    gif.TypeName = "GIF";
    gif.Width = 16;
    gif.Height = 8;
    gif.BitsPerPixel = 8;
    gif.Colours = 256;
    gif.Frames = 3;
    gif.DelayCentiseconds = 10;
    std::vector<SummaryCategory> s = BuildTransactionSummary(r, nullptr, &gif);
    const SummaryCategory& response = s.back();
    std::vector<std::string> children;
    for (const SummaryCategory& c : response.Children) children.push_back(c.Caption);
    EXPECT_EQ(children, (std::vector<std::string>{"Compression", "Image", "Image Animation"}));
    EXPECT_EQ(response.Children[1].Items, (std::vector<SummaryItem>{{"Image Type", "GIF"},
                                                                    {"Image Size", "16 x 8"},
                                                                    {"Bits per Pixel", "8"},
                                                                    {"Number of Colors", "256"}}));
    EXPECT_EQ(response.Children[2].Items, (std::vector<SummaryItem>{{"Frame Count", "3"}, {"Delay", "10"}}));

    PictureFacts png;
    png.TypeName = "PNG";
    png.BitsPerPixel = 32;
    png.HasResolution = true;
    png.HorizontalResolution = 72;
    png.VerticalResolution = 96;
    std::vector<SummaryCategory> still = BuildTransactionSummary(r, &png, nullptr);
    const SummaryCategory& request = still[1];
    ASSERT_EQ(request.Children.size(), 2u);
    EXPECT_EQ(request.Children[0].Items.size(), 3u);  // no colour count past 8 bits
    EXPECT_EQ(request.Children[1].Caption, "Image Resolution");
}

void SetBody(TransactionMessage& m, const std::string& contentType, const std::string& body) {
    m.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n\r\n";
    m.ClearBlocks();
    m.AddBlockCopy(1, body.data(), static_cast<int>(body.size()), 0);
    m.ContentSizeRaw = static_cast<int>(body.size());
    m.ContentSizeUnzip = m.ContentSizeRaw;
}

TEST(SummaryModelTest, PictureFactsComeFromTheHeaders) {
    TransactionRecord r;
    SetBody(r.Response, "image/gif",
            viewtest::Gif(20, 10, {{20, 10, 7}, {20, 10, 7}, {10, 5, 9}}));
    std::optional<PictureFacts> gif = ReadPictureFacts(r.Response);
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->TypeName, "GIF");
    EXPECT_EQ(gif->Width, 20);
    EXPECT_EQ(gif->Height, 10);
    EXPECT_EQ(gif->Frames, 3);
    EXPECT_EQ(gif->DelayCentiseconds, 7);
    EXPECT_EQ(gif->BitsPerPixel, 1);
    EXPECT_EQ(gif->Colours, 2);
    std::vector<SummaryCategory> s = BuildTransactionSummary(r, nullptr, &*gif);
    const SummaryCategory* animation = Find(s.back().Children, "Image Animation");
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(*Item(*animation, "Frame Count"), (SummaryItem{"Frame Count", "3"}));

    std::string png = viewtest::PngHeader(640, 480);
    // A pHYs chunk of 2835 dots a metre (72 dpi) before the image data.
    std::string phys;
    viewtest::PutBe32(phys, 9);
    phys += "pHYs";
    viewtest::PutBe32(phys, 2835);
    viewtest::PutBe32(phys, 3780);
    phys += std::string("\x01\0\0\0\0", 5);
    png.insert(33, phys);
    SetBody(r.Request, "image/png", png);
    std::optional<PictureFacts> still = ReadPictureFacts(r.Request);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->Frames, 1);
    EXPECT_EQ(still->BitsPerPixel, 32);
    EXPECT_EQ(still->HorizontalResolution, 72);
    EXPECT_EQ(still->VerticalResolution, 96);
    s = BuildTransactionSummary(r, &*still, nullptr);
    EXPECT_EQ(Find(s[1].Children, "Image Animation"), nullptr);
    EXPECT_NE(Find(s[1].Children, "Image Resolution"), nullptr);

    // JFIF at 300 dots a centimetre is 762 dpi; a grey 8-bit frame has 256 colours.
    std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x02\x01\x2C\x01\x2C\x00\x00", 20);
    jpeg += std::string("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x20\x01\x01\x11\x00", 13);
    jpeg += std::string("\xFF\xD9", 2);
    SetBody(r.Request, "image/jpeg", jpeg);
    std::optional<PictureFacts> grey = ReadPictureFacts(r.Request);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->TypeName, "JPEG");
    EXPECT_EQ(grey->Width, 32);
    EXPECT_EQ(grey->Height, 16);
    EXPECT_EQ(grey->BitsPerPixel, 8);
    EXPECT_EQ(grey->Colours, 256);
    EXPECT_EQ(grey->HorizontalResolution, 762);

    SetBody(r.Request, "image/bmp", viewtest::Bmp(4, 4));
    std::optional<PictureFacts> bmp = ReadPictureFacts(r.Request);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->BitsPerPixel, 32);
    // A picture past the viewer's limits, or not a picture, gives nothing.
    SetBody(r.Request, "image/png", viewtest::PngHeader(100000, 100000));
    EXPECT_FALSE(ReadPictureFacts(r.Request));
    SetBody(r.Request, "text/plain", "hello");
    EXPECT_FALSE(ReadPictureFacts(r.Request));
}

// A JPEG with an EXIF block (little-endian TIFF, IFD0 with maker, model,
// orientation and date) and a 16 x 32 frame header.
std::string JpegWithExif() {
    const std::string make = "Camco", model = "Shooter 9", date = "2026:12:14 10:20:30";
    std::string tiff("II\x2A\x00", 4);
    viewtest::PutLe32(tiff, 8);
    const uint32_t entries = 4;
    uint32_t data = 8 + 2 + 12 * entries + 4;
    std::string area;
    viewtest::PutLe16(tiff, entries);
    auto ascii = [&](uint32_t tag, const std::string& value) {
        viewtest::PutLe16(tiff, tag);
        viewtest::PutLe16(tiff, 2);
        viewtest::PutLe32(tiff, static_cast<uint32_t>(value.size() + 1));
        viewtest::PutLe32(tiff, data + static_cast<uint32_t>(area.size()));
        area += value;
        area.push_back('\0');
    };
    ascii(0x010F, make);
    ascii(0x0110, model);
    viewtest::PutLe16(tiff, 0x0112);
    viewtest::PutLe16(tiff, 3);
    viewtest::PutLe32(tiff, 1);
    viewtest::PutLe32(tiff, 6);
    ascii(0x0132, date);
    viewtest::PutLe32(tiff, 0);
    tiff += area;
    std::string jpeg("\xFF\xD8\xFF\xE1", 4);
    const size_t length = 2 + 6 + tiff.size();
    jpeg.push_back(static_cast<char>(length >> 8));
    jpeg.push_back(static_cast<char>(length & 0xFF));
    jpeg += std::string("Exif\0\0", 6) + tiff;
    jpeg += std::string("\xFF\xC0\x00\x11\x08\x00\x20\x00\x10\x03\x01\x11\x00\x02\x11\x01\x03\x11\x01", 19);
    jpeg += std::string("\xFF\xD9", 2);
    return jpeg;
}

TEST(SummaryModelTest, ExifOfAJpeg) {
    TransactionRecord r;
    SetBody(r.Response, "image/jpeg", JpegWithExif());
    std::optional<PictureFacts> photo = ReadPictureFacts(r.Response);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->Width, 16);
    EXPECT_EQ(photo->Height, 32);
    EXPECT_EQ(photo->BitsPerPixel, 24);
    ASSERT_TRUE(photo->HasExif);
    EXPECT_EQ(photo->CameraMaker, "Camco");
    EXPECT_EQ(photo->CameraModel, "Shooter 9");
    EXPECT_EQ(photo->Timestamp, "2026:12:14 10:20:30");
    EXPECT_EQ(photo->Orientation, 6);
    std::vector<SummaryCategory> s = BuildTransactionSummary(r, nullptr, &*photo);
    const SummaryCategory* exif = Find(s.back().Children, "Image Exif Info");
    ASSERT_NE(exif, nullptr);
    EXPECT_EQ(exif->Items, (std::vector<SummaryItem>{{"Camera Maker", "Camco"},
                                                     {"Camera Model", "Shooter 9"},
                                                     {"Image Size", "0 x 0"},
                                                     {"Timestamp", "2026:12:14 10:20:30"},
                                                     {"Orientation", "6"}}));
    // A cut EXIF block gives no camera facts and no failure.
    std::string cut = JpegWithExif().substr(0, 40);
    SetBody(r.Response, "image/jpeg", cut + std::string("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x20\x01\x01\x11\x00\xFF\xD9", 15));
    std::optional<PictureFacts> broken = ReadPictureFacts(r.Response);
    if (broken) {
        EXPECT_EQ(broken->CameraModel, "");
    }
}

TEST(SummaryModelTest, Selection) {
    TransactionRecord a;
    FillGzipResponse(a);
    a.Timings.sendStart = 0;  // no send start: the earliest one present counts
    a.Timings.recvEnd = 5000;
    TransactionRecord b;
    b.Timings.sendStart = 1000;
    b.Timings.recvEnd = 3500;
    b.Request.ContentSizeRaw = INT_MAX;
    b.Response.ContentSizeRaw = INT_MAX;
    b.Response.ContentSizeUnzip = INT_MAX;
    std::vector<SummaryCategory> s = BuildSelectionSummary({&a, nullptr, &b});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].Items, (std::vector<SummaryItem>{{"Request", "3"}, {"Total (sec)", "4.000"}}));
    const int64_t sent = static_cast<int64_t>(a.Request.HeaderText.size()) + INT_MAX;
    const int64_t received = static_cast<int64_t>(a.Response.HeaderText.size()) + 1000 + INT_MAX;
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.3f", static_cast<double>(sent + received) / 1024.0);
    EXPECT_EQ(Item(s[1], "Total (KB)")->Value, buf);
    ASSERT_EQ(s[1].Children.size(), 1u);
    EXPECT_EQ(s[1].Children[0].Caption, "Compression");
    EXPECT_TRUE(BuildSelectionSummary({}).empty());
}

}  // namespace
}  // namespace corvane
