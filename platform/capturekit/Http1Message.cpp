#include "platform/capturekit/Http1Message.h"

#include <cstdio>

#include "platform/capturekit/PFHeader.h"

namespace corvane::kit {
namespace {

using ProtocolFilters::EqualsIgnoreCase;
using ProtocolFilters::StartsWithIgnoreCase;

std::string_view LineName(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    return line.substr(0, colon);
}

std::string_view LineValue(std::string_view line) {
    size_t colon = line.find(':');
    std::string_view v = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    return v;
}

bool EndsWithChunked(std::string_view value) {
    size_t comma = value.rfind(',');
    std::string_view last = comma == std::string_view::npos ? value : value.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
    return EqualsIgnoreCase(last, "chunked");
}

template <class F>
void ForEachLine(std::string_view text, F f) {
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol == std::string_view::npos ? text.size() : eol + 1);
        text.remove_prefix(line.size());
        if (!f(line)) break;
    }
}

bool IsEmptyLine(std::string_view line) { return line == "\r\n" || line == "\n" || line.empty() || line == "\r"; }

std::string WithLineEnd(std::string_view line) {
    std::string out(line);
    if (out.empty() || out.back() != '\n') out += "\r\n";
    return out;
}

}  // namespace

std::string MarkTransferEncoding(std::string_view headerLines) {
    std::string out;
    out.reserve(headerLines.size() + 16);
    ForEachLine(headerLines, [&](std::string_view line) {
        if (EqualsIgnoreCase(LineName(line), "transfer-encoding")) {
            out += kTransferEncodingMarker;
            out += line.substr(line.find(':'));
        } else {
            out += line;
        }
        return true;
    });
    return out;
}

bool ExpectsContinue(std::string_view lines) {
    while (!lines.empty()) {
        size_t eol = lines.find('\n');
        std::string_view line = lines.substr(0, eol);
        lines.remove_prefix(eol == std::string_view::npos ? lines.size() : eol + 1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || !ProtocolFilters::EqualsIgnoreCase(line.substr(0, colon), "expect"))
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        if (ProtocolFilters::EqualsIgnoreCase(value, "100-continue")) return true;
    }
    return false;
}

std::string WithoutField(std::string_view headerLines, std::string_view name) {
    std::string out;
    AppendWithoutField(out, headerLines, name);
    return out;
}

void AppendWithoutField(std::string& out, std::string_view headerLines, std::string_view name) {
    out.reserve(out.size() + headerLines.size());
    ForEachLine(headerLines, [&](std::string_view line) {
        if (!EqualsIgnoreCase(LineName(line), name)) out += line;
        return true;
    });
}

std::unique_ptr<KitObject> NewHttpObject(int type, std::string_view startLine, std::string_view headerLines) {
    auto object = CreateObject(type, 3);
    object->stream(kStreamStartLine)->write(startLine);
    object->stream(kStreamHeaders)->write(MarkTransferEncoding(headerLines));
    for (int i = 0; i < 3; ++i) object->stream(i)->seek(0);
    return object;
}

int StatusCodeOf(std::string_view startLine) {
    if (startLine.size() < 12 || !StartsWithIgnoreCase(startLine, "HTTP/")) return 0;
    size_t sp = startLine.find(' ');
    if (sp == std::string_view::npos || sp + 4 > startLine.size()) return 0;
    int code = 0;
    for (size_t i = sp + 1; i < sp + 4; ++i) {
        char c = startLine[i];
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

std::string ChunkPrefix(uint64_t size) {
    char buffer[32];
    int n = std::snprintf(buffer, sizeof buffer, "%llx\r\n", static_cast<unsigned long long>(size));
    return std::string(buffer, static_cast<size_t>(n));
}

Http1Framing FrameHttpObject(const KitObject& object, bool bodyAllowed) {
    Http1Framing framing;
    const KitStream* start = object.stream(kStreamStartLine);
    const KitStream* headers = object.stream(kStreamHeaders);
    const KitStream* body = object.stream(kStreamBody);
    uint64_t bodySize = body ? body->size() : 0;
    std::string startLine = start ? start->readAll() : std::string();
    std::string lines = headers ? headers->readAll() : std::string();

    framing.head = WithLineEnd(startLine);
    framing.sendBody = bodyAllowed;

    // First pass: does any Transfer-Encoding (real or marked) end in chunked?
    bool chunked = false;
    bool hadLength = false;
    ForEachLine(lines, [&](std::string_view line) {
        if (IsEmptyLine(line)) return false;
        std::string_view name = LineName(line);
        if (EqualsIgnoreCase(name, "transfer-encoding") || EqualsIgnoreCase(name, kTransferEncodingMarker))
            chunked = chunked || EndsWithChunked(LineValue(line));
        if (EqualsIgnoreCase(name, "content-length")) hadLength = true;
        return true;
    });
    framing.chunked = bodyAllowed && chunked;

    bool lengthWritten = false;
    std::string lengthLine = "Content-Length: " + std::to_string(bodySize) + "\r\n";
    ForEachLine(lines, [&](std::string_view line) {
        if (IsEmptyLine(line)) return false;
        std::string_view name = LineName(line);
        if (EqualsIgnoreCase(name, kTransferEncodingMarker)) {
            framing.head += "Transfer-Encoding";
            framing.head += WithLineEnd(line.substr(line.find(':')));
        } else if (StartsWithIgnoreCase(name, kMarkerPrefix)) {
            // other markers belong to the kit, not to the wire
        } else if (bodyAllowed && EqualsIgnoreCase(name, "content-length")) {
            if (!framing.chunked && !lengthWritten) {
                framing.head += lengthLine;
                lengthWritten = true;
            }
        } else {
            framing.head += WithLineEnd(line);
        }
        return true;
    });
    // A body needs a length; an empty body needs one only where one was given
    // or where the end of the message would otherwise be the end of the connection.
    if (bodyAllowed && !framing.chunked && !lengthWritten) {
        bool isResponse = object.type() == kObjectHttpResponse;
        if (bodySize > 0 || hadLength || isResponse) framing.head += lengthLine;
    }
    framing.head += "\r\n";
    return framing;
}

}  // namespace corvane::kit
