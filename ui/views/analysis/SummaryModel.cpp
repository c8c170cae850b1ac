#include "ui/views/analysis/SummaryModel.h"

#include <algorithm>
#include <cinttypes>
#include <memory>

#include <libexif/exif-data.h>
#include <cstdio>

#include "ui/model/HttpText.h"
#include "ui/model/TextUtil.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/core/ImageProbe.h"

namespace corvane {
namespace {

std::string Format3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.3f", v);
    return buf;
}

std::string KbText(int64_t bytes) { return Format3(static_cast<double>(bytes) / 1024.0); }

std::string Ratio(int64_t compressed, int64_t decompressed) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.1f %%",
                  static_cast<double>(decompressed - compressed) * 100.0 / static_cast<double>(decompressed));
    return buf;
}

void AddInt(SummaryCategory& c, const char* caption, int64_t value, bool always) {
    std::string text = value != 0 ? std::to_string(value) : std::string();
    if (always || !text.empty()) c.Items.push_back({caption, std::move(text)});
}

void AddText(SummaryCategory& c, const char* caption, std::string text, bool always) {
    if (always || !text.empty()) c.Items.push_back({caption, std::move(text)});
}

void AddKb(SummaryCategory& c, const char* caption, int64_t bytes) { c.Items.push_back({caption, KbText(bytes)}); }

// The selection's kilobytes: an empty value for 0.
void AddKbOrEmpty(SummaryCategory& c, const char* caption, int64_t bytes) {
    c.Items.push_back({caption, bytes != 0 ? KbText(bytes) : std::string()});
}

void AddPicture(SummaryCategory& side, const PictureFacts& p) {
    SummaryCategory image{"Image", {}, {}};
    AddText(image, "Image Type", p.TypeName, true);
    AddText(image, "Image Size", std::to_string(p.Width) + " x " + std::to_string(p.Height), true);
    AddText(image, "Bits per Pixel", std::to_string(p.BitsPerPixel), true);
    if (p.BitsPerPixel <= 8) AddText(image, "Number of Colors", std::to_string(p.Colours), true);
    side.Children.push_back(std::move(image));
    if (p.HasResolution) {
        SummaryCategory resolution{"Image Resolution", {}, {}};
        AddText(resolution, "Horizontal", std::to_string(p.HorizontalResolution), true);
        AddText(resolution, "Vertical", std::to_string(p.VerticalResolution), true);
        side.Children.push_back(std::move(resolution));
    }
    if (p.Frames >= 2) {
        SummaryCategory animation{"Image Animation", {}, {}};
        AddText(animation, "Frame Count", std::to_string(p.Frames), true);
        AddText(animation, "Delay", std::to_string(p.DelayCentiseconds), true);
        side.Children.push_back(std::move(animation));
    }
    if (p.HasExif) {
        SummaryCategory exif{"Image Exif Info", {}, {}};
        AddText(exif, "Camera Maker", p.CameraMaker, false);
        AddText(exif, "Camera Model", p.CameraModel, false);
        AddText(exif, "Image Size", std::to_string(p.ExifWidth) + " x " + std::to_string(p.ExifHeight), true);
        AddText(exif, "Timestamp", p.Timestamp, false);
        if (p.Orientation != 0) AddText(exif, "Orientation", std::to_string(p.Orientation), true);
        side.Children.push_back(std::move(exif));
    }
}

void AddSide(SummaryCategory& c, const TransactionMessage& m, const PictureFacts* picture) {
    AddKb(c, "Header Size (KB)", static_cast<int64_t>(m.HeaderText.size()));
    AddKb(c, "Content Size (KB)", m.ContentSizeRaw);
    if (m.ContentSizeRaw != 0) AddText(c, "Content Type", FindHeaderValue(m.HeaderText, "content-type:"), false);
    if (m.ContentSizeUnzip != m.ContentSizeRaw && m.ContentSizeUnzip > 0) {
        SummaryCategory compression{"Compression", {}, {}};
        AddText(compression, "Content Encoding", FindHeaderValue(m.HeaderText, "content-encoding:"), true);
        AddKb(compression, "Decompressed Size (KB)", m.ContentSizeUnzip);
        AddText(compression, "Compression Ratio", Ratio(m.ContentSizeRaw, m.ContentSizeUnzip), true);
        c.Children.push_back(std::move(compression));
    }
    if (picture) AddPicture(c, *picture);
}

uint32_t Be32(std::string_view b, size_t at) {
    return at + 4 <= b.size() ? (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
                                    (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16) |
                                    (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8) |
                                    static_cast<uint8_t>(b[at + 3])
                              : 0;
}
uint32_t Le16(std::string_view b, size_t at) {
    return at + 2 <= b.size() ? static_cast<uint8_t>(b[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8)
                              : 0;
}
uint32_t Be16(std::string_view b, size_t at) {
    return at + 2 <= b.size() ? (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 8) | static_cast<uint8_t>(b[at + 1])
                              : 0;
}
uint32_t Le32(std::string_view b, size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }
int DotsPerInch(double perMetre) { return static_cast<int>(perMetre * 0.0254 + 0.5); }

void ReadPngFacts(std::string_view b, PictureFacts& f) {
    const uint32_t depth = b.size() > 24 ? static_cast<uint8_t>(b[24]) : 8;
    const uint32_t colourType = b.size() > 25 ? static_cast<uint8_t>(b[25]) : 6;
    static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    f.BitsPerPixel = static_cast<int>(depth) * (colourType <= 6 ? kChannels[colourType] : 0);
    f.Colours = f.BitsPerPixel > 0 && f.BitsPerPixel <= 8 ? int64_t{1} << f.BitsPerPixel : 0;
    // Walk the chunks before the image data for the palette and the density.
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint32_t length = Be32(b, at);
        const std::string_view type = b.substr(at + 4, 4);
        if (type == "IDAT" || length > b.size() - at - 12) break;
        if (type == "PLTE" && colourType == 3) f.Colours = length / 3;
        if (type == "pHYs" && length >= 9 && static_cast<uint8_t>(b[at + 16]) == 1) {
            f.HorizontalResolution = DotsPerInch(Be32(b, at + 8));
            f.VerticalResolution = DotsPerInch(Be32(b, at + 12));
        }
        at += 12 + length;
    }
}

void ReadJpegFacts(std::string_view b, PictureFacts& f) {
    for (size_t at = 2; at + 4 <= b.size();) {
        if (static_cast<uint8_t>(b[at]) != 0xFF) break;
        const uint8_t marker = static_cast<uint8_t>(b[at + 1]);
        const uint32_t length = Be16(b, at + 2);
        if (marker == 0xE0 && b.substr(at + 4, 5) == std::string_view("JFIF\0", 5) && at + 16 <= b.size()) {
            const uint8_t units = static_cast<uint8_t>(b[at + 11]);
            const double scale = units == 1 ? 1.0 : units == 2 ? 2.54 : 0.0;
            f.HorizontalResolution = static_cast<int>(Be16(b, at + 12) * scale + 0.5);
            f.VerticalResolution = static_cast<int>(Be16(b, at + 14) * scale + 0.5);
        }
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader && at + 10 <= b.size()) {
            f.BitsPerPixel = static_cast<uint8_t>(b[at + 4]) * static_cast<uint8_t>(b[at + 9]);
            break;
        }
        at += 2 + length;
    }
    if (f.BitsPerPixel > 0 && f.BitsPerPixel <= 8) f.Colours = int64_t{1} << f.BitsPerPixel;
}

struct ExifDataUnref {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

// Camera facts of a JPEG from its EXIF block, read by libexif.
void ReadExifFacts(std::string_view b, PictureFacts& f) {
    std::unique_ptr<ExifData, ExifDataUnref> data(
        exif_data_new_from_data(reinterpret_cast<const unsigned char*>(b.data()), static_cast<unsigned>(b.size())));
    if (!data) return;
    const ExifByteOrder order = exif_data_get_byte_order(data.get());
    auto entry = [&](ExifTag tag) { return exif_data_get_entry(data.get(), tag); };
    auto text = [&](ExifTag tag) {
        ExifEntry* e = entry(tag);
        if (!e) return std::string();
        char buf[256] = {};
        exif_entry_get_value(e, buf, sizeof(buf));
        return std::string(modeltext::TrimView(buf));
    };
    auto number = [&](ExifTag tag) -> int64_t {
        ExifEntry* e = entry(tag);
        if (!e || !e->data || e->components < 1) return 0;
        if (e->format == EXIF_FORMAT_SHORT && e->size >= 2) return exif_get_short(e->data, order);
        if (e->format == EXIF_FORMAT_LONG && e->size >= 4) return exif_get_long(e->data, order);
        return 0;
    };
    f.CameraMaker = text(EXIF_TAG_MAKE);
    f.CameraModel = text(EXIF_TAG_MODEL);
    f.Timestamp = text(EXIF_TAG_DATE_TIME_ORIGINAL);
    if (f.Timestamp.empty()) f.Timestamp = text(EXIF_TAG_DATE_TIME);
    f.ExifWidth = static_cast<int>(number(EXIF_TAG_PIXEL_X_DIMENSION));
    f.ExifHeight = static_cast<int>(number(EXIF_TAG_PIXEL_Y_DIMENSION));
    f.Orientation = static_cast<int>(number(EXIF_TAG_ORIENTATION));
    f.HasExif = !f.CameraMaker.empty() || !f.CameraModel.empty() || !f.Timestamp.empty() || f.ExifWidth != 0 ||
                f.Orientation != 0;
}

void ReadBmpFacts(std::string_view b, PictureFacts& f) {
    f.BitsPerPixel = static_cast<int>(Le16(b, 28));
    f.HorizontalResolution = DotsPerInch(static_cast<int32_t>(Le32(b, 38)));
    f.VerticalResolution = DotsPerInch(static_cast<int32_t>(Le32(b, 42)));
    const uint32_t used = Le32(b, 46);
    if (f.BitsPerPixel > 0 && f.BitsPerPixel <= 8) f.Colours = used != 0 ? used : int64_t{1} << f.BitsPerPixel;
}

}  // namespace

std::optional<PictureFacts> ReadPictureFacts(const TransactionMessage& message) {
    const std::string format = GetImageFormat(message.HeaderText);
    if (format.empty()) return std::nullopt;
    std::optional<std::string> body = JoinImageBody(message);
    if (!body) return std::nullopt;
    Result<ImageHeaderInfo, ImageProbeError> probe = ProbeImage(format, *body);
    if (!probe.ok()) return std::nullopt;
    PictureFacts f;
    f.TypeName = GetImageTypeName(format);
    f.Width = static_cast<int>(probe.value().Width);
    f.Height = static_cast<int>(probe.value().Height);
    f.Frames = static_cast<int>(probe.value().FrameCount);
    f.DelayCentiseconds = probe.value().FrameDelays.empty() ? 0 : static_cast<int>(probe.value().FrameDelays[0]);
    const std::string_view b = *body;
    if (format == "png") {
        f.HasResolution = true;
        ReadPngFacts(b, f);
    } else if (format == "jpg") {
        f.HasResolution = true;
        ReadJpegFacts(b, f);
        ReadExifFacts(b, f);
    } else if (format == "bmp") {
        f.HasResolution = true;
        ReadBmpFacts(b, f);
    } else if (format == "gif") {
        const uint8_t packed = b.size() > 10 ? static_cast<uint8_t>(b[10]) : 0;
        f.BitsPerPixel = (packed & 7) + 1;
        f.Colours = int64_t{1} << f.BitsPerPixel;
    } else {
        f.BitsPerPixel = 32;
    }
    return f;
}

std::vector<SummaryCategory> BuildTransactionSummary(const TransactionRecord& r, const PictureFacts* requestPicture,
                                                     const PictureFacts* responsePicture) {
    std::vector<SummaryCategory> out;
    SummaryCategory main{"Main", {}, {}};
    AddInt(main, "PID", r.ProcessId, false);
    AddText(main, "Application", r.App, true);
    AddText(main, "IP Address", r.IpAddr, false);
    AddKb(main, "Total Size (KB)", RecordByteSize64(r));
    AddText(main, "Issue", GetTransactionProblemText(&r), false);
    out.push_back(std::move(main));

    if (r.ProtocolVersion == 20 || r.StreamId != 0) {
        SummaryCategory connection{"Connection", {}, {}};
        AddText(connection, "Protocol", "HTTP/2", true);
        AddText(connection, "ALPN", r.NegotiatedAlpn, false);
        AddInt(connection, "Connection ID", r.ConnectionId, false);
        AddInt(connection, "Stream ID", r.StreamId, false);
        out.push_back(std::move(connection));
    }

    SummaryCategory request{"Request Details", {}, {}};
    AddText(request, "Method", r.Method, true);
    AddText(request, "URL", r.Url, true);
    AddSide(request, r.Request, requestPicture);
    out.push_back(std::move(request));

    SummaryCategory response{"Response Details", {}, {}};
    AddText(response, "Status", r.StatusCode, true);
    AddSide(response, r.Response, responsePicture);
    out.push_back(std::move(response));
    return out;
}

std::vector<SummaryCategory> BuildSelectionSummary(const std::vector<const TransactionRecord*>& records) {
    std::vector<SummaryCategory> out;
    if (records.empty()) return out;
    int64_t earliest = 0, latest = 0, sent = 0, received = 0, receivedDecompressed = 0;
    for (const TransactionRecord* r : records) {
        if (!r) continue;
        if (r->Timings.sendStart != 0 && (earliest == 0 || r->Timings.sendStart < earliest))
            earliest = r->Timings.sendStart;
        latest = std::max(latest, r->Timings.recvEnd);
        sent += static_cast<int64_t>(r->Request.HeaderText.size()) + r->Request.ContentSizeRaw;
        received += static_cast<int64_t>(r->Response.HeaderText.size()) + r->Response.ContentSizeRaw;
        receivedDecompressed += static_cast<int64_t>(r->Response.HeaderText.size()) + r->Response.ContentSizeUnzip;
    }
    SummaryCategory main{"Main", {}, {}};
    AddInt(main, "Request", static_cast<int64_t>(records.size()), true);
    const int64_t total = latest - earliest;
    AddText(main, "Total (sec)", total != 0 ? Format3(static_cast<double>(total) / 1000.0) : std::string(), true);
    out.push_back(std::move(main));

    SummaryCategory size{"Size", {}, {}};
    AddKbOrEmpty(size, "Sent (KB)", sent);
    AddKbOrEmpty(size, "Received (KB)", received);
    AddKbOrEmpty(size, "Total (KB)", sent + received);
    if (receivedDecompressed != received && receivedDecompressed > 0) {
        SummaryCategory compression{"Compression", {}, {}};
        AddKbOrEmpty(compression, "Received Decompressed (KB)", receivedDecompressed);
        AddText(compression, "Compression Ratio", Ratio(received, receivedDecompressed), true);
        size.Children.push_back(std::move(compression));
    }
    out.push_back(std::move(size));
    return out;
}

}  // namespace corvane
