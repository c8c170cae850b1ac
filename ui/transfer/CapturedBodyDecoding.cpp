#include "ui/transfer/CapturedBodyDecoding.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/capturekit/ContentDecoding.h"
#include "platform/capturekit/Http1Parser.h"
#include "platform/capturekit/KitStream.h"

namespace corvane {
namespace {

// The body without its chunked framing, or none when the message is not
// chunked or its framing does not read.
std::optional<std::string> Dechunked(const ParsedHttpMessage& message, std::string_view requestMethod) {
    kit::Http1Parser parser(message.IsResponse ? kit::Http1Role::Response : kit::Http1Role::Request);
    if (message.IsResponse) parser.ExpectResponseTo(requestMethod);
    const std::string whole = message.HeadBytes + message.Body;
    std::string_view rest = whole;
    std::string body;
    for (;;) {
        kit::Http1Step step = parser.Next(rest);
        if (step.kind == kit::Http1StepKind::NeedMore) step = parser.Finish(rest);
        rest.remove_prefix(std::min(step.consumed, rest.size()));
        switch (step.kind) {
            case kit::Http1StepKind::Head:
                if (!parser.head().chunked) return std::nullopt;
                break;
            case kit::Http1StepKind::Body:
                if (step.consumed == 0) return std::nullopt;  // no progress: never loop
                body.append(step.body);
                break;
            case kit::Http1StepKind::End: return body;
            default: return std::nullopt;
        }
    }
}

std::string ContentCoding(const ParsedHttpMessage& message) {
    std::string value;
    for (const ImportedHeaderField& field : message.Fields)
        if (EqualsIgnoreAsciiCase(field.Name, "content-encoding")) {
            value = field.Value;
            break;
        }
    return value;
}

}  // namespace

bool DecodeCapturedBody(ParsedHttpMessage& message, std::string_view requestMethod, uint64_t maxDecodedBytes) {
    if (message.Body.empty()) return false;
    const uint64_t wire = message.Body.size();
    bool changed = false;
    if (std::optional<std::string> plain = Dechunked(message, requestMethod)) {
        message.Body = std::move(*plain);
        changed = true;
    }
    const std::string coding = ContentCoding(message);
    if (!message.Body.empty() && !coding.empty()) {
        kit::KitStream stream;
        std::string decoded;
        if (stream.write(message.Body) == static_cast<int64_t>(message.Body.size()) &&
            kit::DecodeContent(stream, coding,
                               maxDecodedBytes == 0 ? kit::kDefaultDecodeCap
                                                    : std::min(maxDecodedBytes, kit::kDefaultDecodeCap)) ==
                kit::ContentDecodeResult::Decoded) {
            decoded.resize(static_cast<size_t>(stream.size()));
            stream.seek(0);
            if (stream.read(decoded.data(), decoded.size()) == static_cast<int64_t>(decoded.size())) {
                message.Body = std::move(decoded);
                changed = true;
            }
        }
    }
    if (changed) message.WireBodyBytes = wire;
    return changed;
}

}  // namespace corvane
