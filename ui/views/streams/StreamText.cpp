#include "ui/views/streams/StreamText.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>

#include "ui/model/ContentClassification.h"
#include "ui/model/JsonCodec.h"
#include "ui/model/TextUtil.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/streams/WebSocketDecoding.h"

namespace corvane {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string FormatInt64(int64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%" PRId64, n);
    return buf;
}

std::string FormatSeconds(double seconds) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.3f", seconds);
    return buf;
}

// Appends one dump row of up to 16 bytes: hex columns, "| ", the printable bytes.
void AppendHexRow(std::string& out, std::string_view row) {
    for (size_t i = 0; i < 16; ++i) {
        if (i < row.size()) {
            const auto b = static_cast<uint8_t>(row[i]);
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 15];
            out += ' ';
        } else {
            out += "   ";
        }
    }
    out += "| ";
    for (char c : row) {
        const auto b = static_cast<uint8_t>(c);
        out += b >= 32 && b <= 126 ? c : '.';
    }
    out += "\r\n";
}

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Decimal digits only, within a signed 32-bit number.
bool ParseCode(std::string_view s, int64_t& code) {
    if (!IsDigits(s) || s.size() > 10) return false;
    int64_t n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    if (n > INT32_MAX) return false;
    code = n;
    return true;
}

size_t FindNoCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (size_t i = 0; i + needle.size() <= text.size(); ++i)
        if (modeltext::EqualsNoCase(text.substr(i, needle.size()), needle)) return i;
    return std::string_view::npos;
}

// Control characters other than TAB, LF and CR: valid text, but ones a
// text view would drop, cut at or draw as nothing.
bool IsHiddenControl(uint8_t b) { return (b < 32 && b != 9 && b != 10 && b != 13) || b == 127; }

bool HasHiddenControls(std::string_view bytes) {
    for (char c : bytes)
        if (IsHiddenControl(static_cast<uint8_t>(c))) return true;
    return false;
}

// Each such character as \x and its two hex digits (DEL \x7F), so the
// text reads whole and shows where they are. Plain ASCII, as every font
// draws it: the Control Pictures symbols (U+2400...) are in no font a
// default Debian desktop has, and came out as boxes of hex digits.
std::string WithVisibleControls(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() + 16);
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (!IsHiddenControl(b)) {
            out.push_back(c);
            continue;
        }
        out += "\\x";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

}  // namespace

PropertyLine MakeLine(std::string name, std::string value, int category) {
    return PropertyLine{std::move(name), std::move(value), category};
}

void AddTextLine(std::vector<PropertyLine>& lines, std::string name, std::string_view text, int category) {
    std::string_view trimmed = modeltext::TrimView(text);
    if (trimmed.empty()) return;
    lines.push_back(MakeLine(std::move(name), std::string(trimmed), category));
}

void AddCountLine(std::vector<PropertyLine>& lines, std::string name, int64_t count, int category) {
    if (count < 1) return;
    lines.push_back(MakeLine(std::move(name), FormatInt64(count), category));
}

std::string FormatByteSize(int64_t n) {
    char buf[64];
    if (n < 1024) {
        std::snprintf(buf, sizeof(buf), "%" PRId64 " B", n);
    } else if (n >= 1048576) {
        std::snprintf(buf, sizeof(buf), "%.1f MB", static_cast<double>(n) / 1048576.0);
    } else {
        std::snprintf(buf, sizeof(buf), "%.1f KB", static_cast<double>(n) / 1024.0);
    }
    return buf;
}

std::string MakeOneLinePreview(std::string_view text) {
    std::string out;
    std::string pendingBlanks;  // white space seen since the last visible character
    size_t codePoints = 0;
    int continuationLeft = 0;
    auto emit = [&](char c) {
        const auto b = static_cast<uint8_t>(c);
        if ((b & 0xC0) == 0x80 && continuationLeft > 0) {
            --continuationLeft;
            out += c;
            return true;
        }
        if (codePoints == kPreviewCodePoints) return false;
        ++codePoints;
        continuationLeft = b >= 0xF0 && b <= 0xF7 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC0 && b <= 0xDF ? 1 : 0;
        out += c;
        return true;
    };
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        if (modeltext::IsSpace(c)) {
            // Runs of blanks become one blank; other white space stays as it is.
            if (c != ' ' || pendingBlanks.empty() || pendingBlanks.back() != ' ') pendingBlanks += c;
            continue;
        }
        if (!out.empty()) {
            for (char blank : pendingBlanks)
                if (!emit(blank)) return out + "...";
        }
        pendingBlanks.clear();
        if (!emit(c)) return out + "...";
    }
    return out;
}

std::string HexDumpText(std::string_view bytes) {
    if (bytes.empty()) return "No data";
    const std::string_view shown = bytes.substr(0, kHexDumpBytes);
    std::string out;
    out.reserve((shown.size() / 16 + 1) * 70);
    for (size_t i = 0; i < shown.size(); i += 16) AppendHexRow(out, shown.substr(i, 16));
    if (bytes.size() > kHexDumpBytes) out += kTooLargeNote;
    return out;
}

std::string SseHexDumpText(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    for (; i < bytes.size() && out.size() < kHexDumpChars; i += 16) AppendHexRow(out, bytes.substr(i, 16));
    if (i < bytes.size()) out += kTooLargeNote;
    return out;
}

namespace {

// The block's dump has a row of 68 characters per 16 bytes, plus one more
// row; the bytes of the rows that 65536 characters reach are enough.
constexpr size_t kRowChars = 68;
constexpr size_t kHexBytesShown = (kHexDumpChars / kRowChars + 1) * 16;
static_assert(kHexBytesShown <= kDecodedBinaryKeptBytes, "a decoded binary message keeps what its dump shows");

}  // namespace

std::string WebSocketFrameHexText(const ContentBlock& frame) {
    if (frame.Length <= 0) return "No data";
    const size_t length = static_cast<size_t>(frame.Length);
    const size_t fullChars = (length / 16 + 1) * kRowChars;
    if (fullChars <= kHexDumpChars) return frame.HexDump(true);
    return WebSocketPayloadHexText(frame.View(), length);
}

std::string WebSocketPayloadHexText(std::string_view bytes, uint64_t totalLength) {
    if (bytes.empty() || totalLength == 0) return "No data";
    const bool whole = (totalLength / 16 + 1) * kRowChars <= kHexDumpChars && totalLength <= bytes.size();
    ContentBlock head;
    head.Length = static_cast<int>(std::min(bytes.size(), kHexBytesShown));
    head.Payload.reset(new uint8_t[static_cast<size_t>(head.Length)]);
    std::copy_n(bytes.data(), head.Length, head.Payload.get());
    std::string out = head.HexDump(true);
    if (whole) return out;
    out.resize(std::min(out.size(), kHexDumpChars));
    out += kTooLargeNote;
    return out;
}

std::string GetWebSocketOpcodeName(int opCode) {
    switch (opCode) {
        case 0: return "Continuation";
        case 1: return "Text";
        case 2: return "Binary";
        case 8: return "Close";
        case 9: return "Ping";
        case 10: return "Pong";
        default: return "Unknown";
    }
}

std::string FormatWebSocketOpcode(int opCode) {
    return GetWebSocketOpcodeName(opCode) + " (" + std::to_string(opCode) + ")";
}

namespace {

struct PayloadTextView {
    bool Available = false;
    std::string_view Text;
    // The text with its hidden controls drawn as symbols, when it has any.
    std::string Shown;
    const char* Note = "";

    std::string_view Readable() const { return Shown.empty() ? Text : std::string_view(Shown); }
};

PayloadTextView ExaminePayloadText(int opCode, std::string_view bytes, bool compressedNotDecoded) {
    PayloadTextView result;
    if (opCode != 0 && opCode != 1 && opCode != 8) {
        // A binary message kept compressed says so, as a text one does.
        if (compressedNotDecoded && !bytes.empty() && opCode < 8) result.Note = kWebSocketKeptNote;
        return result;
    }
    if (bytes.empty()) {
        result.Note = "No payload";
        return result;
    }
    if (opCode == 8 && bytes.size() >= 2) {
        bytes.remove_prefix(2);
        if (bytes.empty()) {
            result.Note = "No text payload";
            return result;
        }
    }
    // Compressed bytes are never the message's text, even when they happen
    // to look like text.
    if (!compressedNotDecoded && JsonCodec::IsValidUtf8(bytes)) {
        result.Available = true;
        result.Text = bytes;
        result.Note = "Available";
        // U+0000 and the other control characters are text too: the frame
        // is shown as text with them made visible.
        if (HasHiddenControls(bytes)) {
            result.Shown = WithVisibleControls(bytes);
            result.Note = "Available; control characters are shown as \\xHH";
        }
        return result;
    }
    result.Note = compressedNotDecoded ? kWebSocketKeptNote : "Invalid UTF-8 text";
    return result;
}

}  // namespace

WebSocketPayloadText GetWebSocketPayloadText(int opCode, std::string_view bytes, bool compressedNotDecoded) {
    PayloadTextView v = ExaminePayloadText(opCode, bytes, compressedNotDecoded);
    return WebSocketPayloadText{v.Available, std::string(v.Readable()), v.Note, !v.Shown.empty()};
}

std::string GetWebSocketFramePreview(const ContentBlock& frame) {
    PayloadTextView v = ExaminePayloadText(frame.OpCode, frame.View(), frame.Compress && !frame.PayloadDecoded);
    return v.Available ? MakeOneLinePreview(v.Readable()) : std::string(v.Note);
}

int64_t StreamReferenceTime(const TransactionRecord& record) {
    if (record.Timings.value8 > 0) return record.Timings.value8;
    if (record.Timings.sendStart > 0) return record.Timings.sendStart;
    return 0;
}

std::string FormatStreamOffset(int64_t timing, int64_t reference) {
    if (timing <= 0) return {};
    if (reference <= 0 || timing < reference) return FormatInt64(timing);
    return FormatSeconds(static_cast<double>(timing - reference) / 1000.0);
}

std::string FormatGrpcMessageOffset(int64_t timing, int64_t reference) {
    if (timing <= 0 || reference <= 0 || timing < reference) return {};
    return FormatSeconds(static_cast<double>(timing - reference) / 1000.0);
}

std::string FormatGrpcStatus(const TransactionRecord& record) {
    int64_t code = 0;
    bool found = ParseCode(modeltext::TrimView(record.GrpcStatus), code);
    if (!found) {
        std::string_view trailers = record.TrailersRaw;
        size_t at = FindNoCase(trailers, "grpc-status:");
        if (at != std::string_view::npos) {
            std::string_view rest = trailers.substr(at + 12);
            found = ParseCode(modeltext::TrimView(rest.substr(0, rest.find('\n'))), code);
        }
    }
    if (!found) return {};
    return std::to_string(code) + " " + GrpcStatusCodeName(code);
}

std::string NormalizeMetadataText(std::string_view text) {
    std::string out;
    text = modeltext::TrimView(text);
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view visible = modeltext::TrimView(line);
        if (line.empty() || (!visible.empty() && visible.front() == ':')) continue;
        if (!out.empty()) out += "\r\n";
        out += line;
    }
    return out;
}

void AddMetadataLines(std::vector<PropertyLine>& lines, std::string_view text, int category, bool skipStatusLines,
                      bool collectTrailerDeclarations) {
    const std::string normalized = NormalizeMetadataText(text);
    std::string_view rest = normalized;
    std::string declared;
    int unnamed = 0;
    while (!rest.empty()) {
        size_t lf = rest.find('\n');
        std::string_view line = modeltext::TrimView(rest.substr(0, lf));
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (line.empty()) continue;
        if (skipStatusLines && (modeltext::StartsWithNoCase(line, "grpc-status:") ||
                                modeltext::StartsWithNoCase(line, "grpc-message:")))
            continue;
        std::string name, value;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            name = "Metadata " + std::to_string(++unnamed);
            value = std::string(line);
        } else {
            name = modeltext::Trim(line.substr(0, colon));
            value = modeltext::Trim(line.substr(colon + 1));
        }
        const std::string lower = modeltext::Lower(name);
        if (lower.rfind("x-exhdr-", 0) == 0) {
            // The capture's own copies of the request's pseudo-headers.
            if (category != kCategoryClient) continue;
            if (lower == "x-exhdr-method") name = ":method";
            else if (lower == "x-exhdr-authority") name = ":authority";
            else if (lower == "x-exhdr-path") name = ":path";
            else continue;
        }
        if (collectTrailerDeclarations && (lower == "trailer" || lower == "trailers")) {
            if (!value.empty()) {
                if (!declared.empty()) declared += ", ";
                declared += value;
            }
            continue;
        }
        if (!name.empty()) lines.push_back(MakeLine(std::move(name), std::move(value), category));
    }
    if (!declared.empty()) lines.push_back(MakeLine("Declared Trailers", std::move(declared), kCategoryTrailers));
}

}  // namespace corvane
