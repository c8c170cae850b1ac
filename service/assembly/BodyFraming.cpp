#include "service/assembly/BodyFraming.h"

#include <zlib.h>

#include <cinttypes>
#include <climits>
#include <vector>

#include "platform/capturekit/KitStream.h"
#include "service/LogDiagnostic.h"
#include "service/assembly/HeaderText.h"

namespace corvane {
namespace {

constexpr std::string_view kContentLength = "content-length";
constexpr int kMaxContentLengthDigits = 18;
// Maximum window with automatic detection of a zlib or gzip header.
constexpr int kAutoDetectWindowBits = 47;
constexpr int kRawDeflateWindowBits = -15;

struct Line {
    size_t start;
    size_t end;  // past the LF, or the text end
};

std::vector<Line> Lines(std::string_view text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back({pos, end});
        pos = end;
    }
    return lines;
}

bool IsContentLengthLine(std::string_view text, const Line& line) {
    return MatchNoCaseAt(text, line.start, kContentLength) && line.start + kContentLength.size() < line.end &&
           text[line.start + kContentLength.size()] == ':';
}

}  // namespace

bool FindContentLengthInText(std::string_view headerText, int64_t& value) {
    std::vector<Line> lines = Lines(headerText);
    for (size_t i = 1; i < lines.size(); ++i) {
        if (!IsContentLengthLine(headerText, lines[i])) continue;
        size_t pos = lines[i].start + kContentLength.size() + 1;
        while (pos < lines[i].end && (headerText[pos] == ' ' || headerText[pos] == '\t')) ++pos;
        int64_t result = 0;
        int digits = 0;
        for (; pos < lines[i].end && headerText[pos] >= '0' && headerText[pos] <= '9'; ++pos) {
            if (++digits > kMaxContentLengthDigits) return false;
            result = result * 10 + (headerText[pos] - '0');
        }
        if (digits == 0) return false;
        value = result;
        return true;
    }
    return false;
}

std::string RewriteContentLength(std::string_view headerText, int64_t length) {
    int64_t current = 0;
    if (headerText.empty() || length < 0 || !FindContentLengthInText(headerText, current) || current == length)
        return std::string(headerText);
    std::vector<Line> lines = Lines(headerText);
    std::string out;
    out.reserve(headerText.size() + 20);
    bool replaced = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = headerText.substr(lines[i].start, lines[i].end - lines[i].start);
        if (i > 0 && !replaced && IsContentLengthLine(headerText, lines[i])) {
            replaced = true;
            out += "Content-Length: " + std::to_string(length);
            bool endsLf = !line.empty() && line.back() == '\n';
            if (endsLf && line.size() >= 2 && line[line.size() - 2] == '\r') out.push_back('\r');
            if (endsLf) out.push_back('\n');
        } else {
            out += line;
        }
    }
    return out;
}

int32_t ClipStreamSize(int64_t size) {
    if (size >= 0 && size <= INT32_MAX) return static_cast<int32_t>(size);
    LogDiagnostic("Stream size clipped to INT_MAX. requested=%" PRId64, size);
    return INT32_MAX;
}

bool HasKnownContentEncoding(std::string_view value) {
    if (value.empty()) return false;
    std::string lower = ToLowerAscii(value);
    for (std::string_view coding : {"gzip", "x-gzip", "deflate", "compress", "x-compress", "br", "zstd"})
        if (lower.find(coding) != std::string::npos) return true;
    return false;
}

bool HasCompressedContent(std::string_view headerText) {
    std::string value = GetHeaderValue(headerText, "content-encoding:");
    if (value.empty()) value = GetHeaderValue(headerText, "content-encoding");
    return HasKnownContentEncoding(value);
}

ContentDecodeResult GetContentDecodeResult(std::string_view headerText, kit::KitStream* stream, uint64_t maxOutput) {
    if (headerText.empty() || !stream || stream->size() == 0) return ContentDecodeResult::NothingToDecode;
    std::string value = GetHeaderValue(headerText, "content-encoding:");
    if (!HasKnownContentEncoding(value)) return ContentDecodeResult::NothingToDecode;
    ContentDecodeResult result = kit::DecodeContent(*stream, value, maxOutput);
    // A known coding that the kit reads as "nothing to do" still was not decoded.
    return result == ContentDecodeResult::Decoded ? result : ContentDecodeResult::Failed;
}

int64_t GetDecodedContentSize(std::string_view headerText, const kit::KitStream& body, uint64_t maxOutput) {
    // Nothing to decode needs no copy: a body of gigabytes in a temporary
    // file would otherwise be on disk twice.
    if (body.size() == 0 || !HasKnownContentEncoding(GetHeaderValue(headerText, "content-encoding:")))
        return static_cast<int64_t>(body.size());
    // The copy draws on the one spool budget like the body it copies; one the
    // budget cuts short cannot be decoded whole, so the raw size stands.
    kit::KitStream copy;
    copy.allowCut();
    if (!body.copyTo(copy) || copy.cut()) return static_cast<int64_t>(body.size());
    GetContentDecodeResult(headerText, &copy, maxOutput);
    return static_cast<int64_t>(copy.size());
}

std::string NormalizeCodingToken(std::string_view token) {
    size_t semi = token.find(';');
    if (semi != std::string_view::npos) token = token.substr(0, semi);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    return ToLowerAscii(token);
}

int ParseContentEncoding(std::string_view value, std::string& coding) {
    int count = 0;
    std::string last;
    size_t pos = 0;
    while (true) {
        size_t comma = value.find(',', pos);
        std::string piece = NormalizeCodingToken(value.substr(pos, comma == std::string_view::npos ? value.npos : comma - pos));
        if (!piece.empty() && piece != "identity") {
            ++count;
            last = piece;
        }
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    if (count == 0) return 0;
    if (count == 1 && (last == "gzip" || last == "x-gzip" || last == "deflate")) {
        coding = last;
        return 1;
    }
    return 2;
}

struct ContentDecoder::Stream {
    z_stream zs{};
    ~Stream() { inflateEnd(&zs); }
};

ContentDecoder::ContentDecoder(size_t maxOutputPerFeed) : maxOutputPerFeed_(maxOutputPerFeed) {}
ContentDecoder::~ContentDecoder() = default;

void ContentDecoder::Reset() {
    stream_.reset();
    kept_ = kit::InflatedKeepMeter{};
    identity_ = true;
    failed_ = false;
    inflatesPastKept_ = false;
    deflate_ = false;
    rawRetryDone_ = false;
    outputSeen_ = false;
}

bool ContentDecoder::Fail() {
    failed_ = true;
    return false;
}

bool ContentDecoder::Begin(std::string_view contentEncoding) {
    Reset();
    std::string coding;
    int parsed = ParseContentEncoding(contentEncoding, coding);
    if (parsed == 0) return true;
    if (parsed == 2) return Fail();
    identity_ = false;
    deflate_ = coding == "deflate";
    auto stream = std::make_unique<Stream>();
    if (inflateInit2(&stream->zs, kAutoDetectWindowBits) != Z_OK) {
        // inflateEnd on a stream zlib refused is harmless: its state is null.
        return Fail();
    }
    stream_ = std::move(stream);
    return true;
}

bool ContentDecoder::Feed(const uint8_t* bytes, size_t length, std::string& out) {
    if (!stream_ || failed_) return Fail();
    if (length > UINT_MAX) return Fail();
    z_stream& zs = stream_->zs;
    // A restart as raw deflate drops only what this call appended.
    const size_t outputAtEntry = out.size();
    size_t produced = 0;
    kept_.AddWire(length);
    zs.next_in = const_cast<Bytef*>(bytes);
    zs.avail_in = static_cast<uInt>(length);
    unsigned char step[kStepBytes];
    while (true) {
        zs.next_out = step;
        zs.avail_out = sizeof step;
        int rc = inflate(&zs, Z_SYNC_FLUSH);
        size_t have = sizeof step - zs.avail_out;
        if (have > 0) {
            produced += have;
            if (produced > maxOutputPerFeed_ || !kept_.Take(have)) {
                inflatesPastKept_ = true;
                return Fail();
            }
            out.append(reinterpret_cast<const char*>(step), have);
            outputSeen_ = true;
        }
        switch (rc) {
            case Z_OK:
            case Z_BUF_ERROR:
                if (zs.avail_out > 0) return true;
                continue;
            case Z_STREAM_END:
                if (inflateReset(&zs) != Z_OK) return Fail();
                if (zs.avail_in > 0) continue;  // a further gzip member
                return true;
            case Z_DATA_ERROR:
                if (deflate_ && !rawRetryDone_ && !outputSeen_) {
                    rawRetryDone_ = true;
                    if (inflateReset2(&zs, kRawDeflateWindowBits) != Z_OK) return Fail();
                    zs.next_in = const_cast<Bytef*>(bytes);
                    zs.avail_in = static_cast<uInt>(length);
                    out.resize(outputAtEntry);
                    produced = 0;
                    continue;
                }
                return Fail();
            default:
                return Fail();
        }
    }
}

}  // namespace corvane
