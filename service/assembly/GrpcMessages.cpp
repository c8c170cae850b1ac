#include "service/assembly/GrpcMessages.h"

#include <algorithm>

#include "ipc/HttpTransactionSender.h"
#include "platform/base/Clock.h"
#include "platform/capturekit/ContentDecoding.h"
#include "platform/capturekit/InflatedKeepAllowance.h"
#include "platform/capturekit/PFHeader.h"
#include "service/LogDiagnostic.h"
#include "service/assembly/HeaderText.h"

namespace corvane {
namespace {

constexpr std::string_view kGrpcContentType = "application/grpc";
constexpr std::string_view kGrpcWebContentType = "application/grpc-web";
constexpr std::string_view kGrpcWebTextContentType = "application/grpc-web-text";
// The flag bit of a gRPC-Web trailer frame; its low bit still says compressed.
constexpr uint8_t kGrpcWebTrailerFlag = 0x80;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

uint32_t ReadBigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// A prefix that cannot start a message: flag byte above 1 or a length with
// its top bit set.
bool BadPrefix(const uint8_t* p) { return p[0] > 1 || (ReadBigEndian32(p + 1) & 0x80000000u) != 0; }

std::string FirstBlock(std::string_view raw) {
    auto blocks = SplitHeaderBlocks(raw);
    if (blocks.empty()) return {};
    return std::string(raw.substr(blocks[0].first, blocks[0].second - blocks[0].first));
}

}  // namespace

bool IsGrpcContentType(std::string_view contentType) {
    return contentType.size() >= kGrpcContentType.size() &&
           EqualsNoCase(contentType.substr(0, kGrpcContentType.size()), kGrpcContentType);
}

bool IsGrpcHeaderBlock(std::string_view headerText) {
    return IsGrpcContentType(GetHeaderValue(headerText, "content-type:"));
}

GrpcFraming GetGrpcFraming(std::string_view contentType) {
    if (StartsWithNoCase(contentType, kGrpcWebTextContentType)) return GrpcFraming::WebText;
    if (StartsWithNoCase(contentType, kGrpcWebContentType)) return GrpcFraming::Web;
    return GrpcFraming::Grpc;
}

GrpcFraming GetGrpcFramingOfHeaders(std::string_view headerText) {
    return GetGrpcFraming(GetHeaderValue(headerText, "content-type:"));
}

GrpcFraming GetResponseGrpcFraming(std::string_view requestHeaderText, std::string_view responseHeaderText) {
    std::string type = GetHeaderValue(responseHeaderText, "content-type:");
    if (!IsGrpcContentType(type)) type = GetHeaderValue(requestHeaderText, "content-type:");
    return GetGrpcFraming(type);
}

std::string GetGrpcPath(std::string_view headerText, std::string_view requestMetadataRaw) {
    std::string path = GetBlockHeaderValue(FirstBlock(requestMetadataRaw), ":path");
    if (path.empty()) path = ParseRequestLine(headerText).target;
    return path;
}

bool SplitGrpcPath(std::string_view path, std::string& service, std::string& method) {
    service.clear();
    method.clear();
    size_t query = path.find('?');
    if (query != std::string_view::npos) path = path.substr(0, query);
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size()) return false;
    service.assign(path.substr(0, slash));
    method.assign(path.substr(slash + 1));
    return true;
}

GrpcRequestFields DetectGrpcRequest(std::string_view headerText, std::string_view requestMetadataRaw) {
    GrpcRequestFields fields;
    if (IsGrpcHeaderBlock(headerText)) {
        fields.IsGrpc = 1;
        fields.GrpcEncoding = GetHeaderValue(headerText, "grpc-encoding:");
        fields.GrpcAcceptEncoding = GetHeaderValue(headerText, "grpc-accept-encoding:");
        // Only a gRPC call names a service and a method: every REST path of
        // the shape /a/b would otherwise be taken for one, and the desktop
        // side would show and filter it as gRPC.
        SplitGrpcPath(GetGrpcPath(headerText, requestMetadataRaw), fields.GrpcService, fields.GrpcMethod);
    }
    return fields;
}

void SplitTrailerBlock(std::string& responseMetadataRaw, std::string& trailersRaw) {
    trailersRaw.clear();
    auto blocks = SplitHeaderBlocks(responseMetadataRaw);
    if (blocks.size() < 2) return;
    const auto& last = blocks.back();
    std::string lastText = responseMetadataRaw.substr(last.first, last.second - last.first);
    kit::ProtocolFilters::PFHeader header;
    if (!lastText.empty() && header.parse(lastText) && header.findFirstField(":status")) return;
    trailersRaw = std::move(lastText);
    responseMetadataRaw.resize(blocks[blocks.size() - 2].second);
}

bool ReadGrpcStatus(bool requestIsGrpc, std::string_view responseHeaderText, std::string& responseMetadataRaw,
                    std::string& trailersRaw, GrpcStatusFields& status) {
    status = GrpcStatusFields{};
    SplitTrailerBlock(responseMetadataRaw, trailersRaw);
    if (!requestIsGrpc && !IsGrpcHeaderBlock(responseHeaderText)) return false;
    std::string_view source = !trailersRaw.empty() ? std::string_view(trailersRaw) : responseMetadataRaw;
    if (source.empty()) source = responseHeaderText;
    status.GrpcStatus = GetBlockHeaderValue(source, "grpc-status");
    status.GrpcStatusMessage = GetBlockHeaderValue(source, "grpc-message");
    return true;
}

std::string GetResponseGrpcEncoding(std::string_view responseHeaderText, std::string_view responseMetadataRaw,
                                    std::string_view trailersRaw) {
    std::string value = GetHeaderValue(responseHeaderText, "grpc-encoding:");
    if (value.empty()) value = GetBlockHeaderValue(responseMetadataRaw, "grpc-encoding");
    if (value.empty()) value = GetBlockHeaderValue(trailersRaw, "grpc-encoding");
    return value;
}

bool GrpcDecodedShare::Take(uint64_t bytes) {
    if (held_.TryGrow(bytes)) return true;
    ++refused_;
    largestRefused_ = std::max(largestRefused_, bytes);
    return false;
}

void GrpcDecodedShare::LogRefused(LogThrottle& throttle, uint32_t nowTick, uint32_t transactionId) const {
    if (refused_ == 0 || !throttle.ShouldLog(nowTick)) return;
    LogDiagnostic("gRPC messages are kept as received: decoded they would pass the service's budget for decoded "
                  "content. id=%u, messages=%u, largest=%llu, held=%llu, budget=%llu",
                  transactionId, refused_, static_cast<unsigned long long>(largestRefused_),
                  static_cast<unsigned long long>(budget_.held()), static_cast<unsigned long long>(budget_.limit()));
}

bool DecodeGrpcPayload(bool compressed, std::string_view encoding, const uint8_t* bytes, int64_t length,
                       std::string& payload, GrpcDecodedShare& share) {
    payload.clear();
    if (!bytes || length < 0) return false;
    std::string_view data(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    if (!compressed) {
        payload.assign(data);
        return true;
    }
    std::string lower = ToLowerAscii(encoding);
    if (lower == "identity") {
        payload.assign(data);
        return true;
    }
    if (lower != "gzip" && lower != "x-gzip" && lower != "deflate") return false;
    // The desktop side keeps every payload it is handed: one that inflates
    // past the allowance of its wire size goes on as received, as a body does.
    auto inflated = kit::DecompressBytes(data, lower, kit::InflatedKeepLimit(data.size(), kGrpcMaxDecodedPayload));
    if (!inflated || inflated->empty()) return false;
    // Held until the batch is sent, so it counts with every decoded body and
    // message the service holds meanwhile; one that does not fit goes on as
    // received, as one past the allowance does.
    if (!share.Take(inflated->size())) return false;
    payload = std::move(*inflated);
    return true;
}

namespace {

std::vector<GrpcMessageEntry> SplitFrames(const uint8_t* body, size_t length, std::string_view encoding,
                                          GrpcDecodedShare& share, bool web, std::string* trailers) {
    std::vector<GrpcMessageEntry> entries;
    auto addRaw = [&](size_t from) {
        GrpcMessageEntry raw;
        raw.Number = entries.empty() ? 1 : entries.back().Number + 1;
        raw.Encoding.assign(encoding);
        raw.Payload.assign(reinterpret_cast<const char*>(body) + from, length - from);
        entries.push_back(std::move(raw));
    };
    if (!body || length < 1) return entries;
    if (length < kGrpcPrefixBytes) {
        addRaw(0);
        return entries;
    }
    size_t i = 0;
    while (true) {
        const uint8_t* p = body + i;
        uint32_t messageLength = ReadBigEndian32(p + 1);
        const bool trailerFrame = web && (p[0] & ~uint8_t{1}) == kGrpcWebTrailerFlag;
        if ((p[0] > 1 && !trailerFrame) || messageLength > length - i - kGrpcPrefixBytes) {
            addRaw(i);
            return entries;
        }
        const uint8_t* message = p + kGrpcPrefixBytes;
        if (trailerFrame) {
            // The trailers of the call, not a message of it.
            std::string text;
            if (!DecodeGrpcPayload((p[0] & 1) != 0, encoding, message, messageLength, text, share))
                text.assign(reinterpret_cast<const char*>(message), messageLength);
            if (trailers) trailers->append(text);
        } else {
            GrpcMessageEntry entry;
            entry.Number = entries.empty() ? 1 : entries.back().Number + 1;
            entry.Compressed = p[0] == 1;
            entry.ParseSucceeded =
                DecodeGrpcPayload(entry.Compressed, encoding, message, messageLength, entry.Payload, share);
            if (!entry.ParseSucceeded) entry.Payload.assign(reinterpret_cast<const char*>(message), messageLength);
            if (entry.Compressed) entry.Encoding.assign(encoding);
            entries.push_back(std::move(entry));
        }
        i += kGrpcPrefixBytes + messageLength;
        size_t left = length - i;
        if (left == 0) return entries;
        if (left < kGrpcPrefixBytes) {
            addRaw(i);
            return entries;
        }
    }
}

}  // namespace

std::vector<GrpcMessageEntry> ParseGrpcMessages(const uint8_t* body, size_t length, std::string_view encoding,
                                                GrpcDecodedShare& share, GrpcFraming framing, std::string* trailers) {
    if (framing != GrpcFraming::WebText) return SplitFrames(body, length, encoding, share, framing == GrpcFraming::Web, trailers);
    if (!body || length == 0) return {};
    const std::string_view text(reinterpret_cast<const char*>(body), length);
    ChunkedBase64Decoder decoder;
    std::string frames;
    frames.reserve(length / 4 * 3 + 3);
    size_t used = 0;
    const bool whole = decoder.Feed(text, frames, &used) && decoder.Finish(frames);
    auto entries = SplitFrames(reinterpret_cast<const uint8_t*>(frames.data()), frames.size(), encoding, share,
                               true, trailers);
    if (!whole) {
        // What is not Base64 is kept as it came, never dropped.
        GrpcMessageEntry raw;
        raw.Number = entries.empty() ? 1 : entries.back().Number + 1;
        raw.Encoding.assign(encoding);
        // Past the first character that is no Base64, or the one character
        // left over at the end that no byte can be made of.
        raw.Payload.assign(text.substr(decoder.failed() ? used : text.find_last_not_of(" \t\r\n")));
        entries.push_back(std::move(raw));
    }
    return entries;
}

void TakeGrpcWebTrailers(std::string_view frameTrailers, std::string& trailersRaw, std::string& grpcStatus,
                         std::string& grpcStatusMessage) {
    if (frameTrailers.empty()) return;
    if (trailersRaw.empty()) trailersRaw.assign(frameTrailers);
    if (grpcStatus.empty()) {
        grpcStatus = GetBlockHeaderValue(frameTrailers, "grpc-status");
        if (grpcStatusMessage.empty()) grpcStatusMessage = GetBlockHeaderValue(frameTrailers, "grpc-message");
    }
}

GrpcMessageEntry GrpcRequestSplitter::RawEntry(std::string bytes) {
    GrpcMessageEntry raw;
    raw.Number = nextNumber_++;
    raw.Encoding = encoding_;
    raw.Payload = std::move(bytes);
    return raw;
}

void GrpcRequestSplitter::StreamPart(std::string_view& chunk, std::vector<GrpcMessageEntry>& out) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(streamLeft_, chunk.size()));
    if (n == 0) return;
    GrpcMessageEntry part;
    part.Number = streamNumber_;
    part.ParseSucceeded = true;
    part.Payload.assign(chunk.substr(0, n));
    part.Offset = streamSize_ - streamLeft_;
    part.Total = streamSize_;
    streamLeft_ -= static_cast<uint32_t>(n);
    part.EndsMessage = streamLeft_ == 0;
    chunk.remove_prefix(n);
    out.push_back(std::move(part));
}

void GrpcRequestSplitter::Feed(const uint8_t* bytes, size_t length, std::vector<GrpcMessageEntry>& out,
                               GrpcDecodedShare& share) {
    if (!bytes || length == 0) return;
    std::string_view chunk(reinterpret_cast<const char*>(bytes), length);
    if (framing_ != GrpcFraming::WebText || framingLost_) {
        FeedFrames(chunk, out, share);
        return;
    }
    std::string frames;
    size_t used = 0;
    const bool read = text_.Feed(chunk, frames, &used);
    FeedFrames(frames, out, share);
    if (read) return;
    // Past what is not Base64 nothing is framed: the rest goes on raw, as it came.
    framingLost_ = true;
    Flush(out);
    if (used < chunk.size()) out.push_back(RawEntry(std::string(chunk.substr(used))));
}

void GrpcRequestSplitter::FeedFrames(std::string_view chunk, std::vector<GrpcMessageEntry>& out,
                                     GrpcDecodedShare& share) {
    if (chunk.empty()) return;
    if (framingLost_) {
        // No prefix can be trusted after a bad one (zeros would read as
        // millions of empty messages): each chunk goes on raw, as it came.
        out.push_back(RawEntry(std::string(chunk)));
        return;
    }
    if (skipBytes_ > 0) {
        size_t skip = static_cast<size_t>(std::min<uint64_t>(skipBytes_, chunk.size()));
        skipBytes_ -= skip;
        chunk.remove_prefix(skip);
    }
    if (streamLeft_ > 0) StreamPart(chunk, out);
    pending_.append(chunk);
    while (pending_.size() > 4) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(pending_.data());
        if (BadPrefix(p)) {
            framingLost_ = true;
            Flush(out);
            return;
        }
        const uint64_t messageLength = ReadBigEndian32(p + 1);
        const uint64_t whole = kGrpcPrefixBytes + messageLength;
        if (whole > maxPending_) {
            // Too big to hold: once the limit is reached, report that much as
            // a raw entry and pass over the rest of the message.
            if (pending_.size() < maxPending_) return;
            out.push_back(RawEntry(pending_.substr(0, maxPending_)));
            skipBytes_ = whole - maxPending_;
            pending_.erase(0, maxPending_);
            size_t skip = static_cast<size_t>(std::min<uint64_t>(skipBytes_, pending_.size()));
            skipBytes_ -= skip;
            pending_.erase(0, skip);
            continue;
        }
        if (pending_.size() < whole) {
            if (p[0] != 0 || messageLength < streamFrom_) return;
            // Long and uncompressed: what is here goes now, the rest as it comes.
            streamNumber_ = nextNumber_++;
            streamSize_ = static_cast<uint32_t>(messageLength);
            streamLeft_ = streamSize_;
            std::string held = pending_.substr(kGrpcPrefixBytes);
            pending_.clear();
            std::string_view rest(held);
            StreamPart(rest, out);
            return;
        }
        GrpcMessageEntry entry;
        entry.Number = nextNumber_++;
        entry.Compressed = p[0] == 1;
        // An empty message hands no bytes to the decoder, so it reads as not parsed.
        const uint8_t* message = messageLength > 0 ? p + kGrpcPrefixBytes : nullptr;
        entry.ParseSucceeded =
            DecodeGrpcPayload(entry.Compressed, encoding_, message, static_cast<int64_t>(messageLength), entry.Payload,
                              share);
        if (!entry.ParseSucceeded)
            entry.Payload.assign(pending_.data() + kGrpcPrefixBytes, static_cast<size_t>(messageLength));
        if (entry.Compressed) entry.Encoding = encoding_;
        out.push_back(std::move(entry));
        pending_.erase(0, static_cast<size_t>(whole));
    }
}

void GrpcRequestSplitter::Flush(std::vector<GrpcMessageEntry>& out) {
    if (streamLeft_ > 0) {
        // Cut short: the message ends with the bytes that came, not parsed.
        GrpcMessageEntry end;
        end.Number = streamNumber_;
        end.Offset = streamSize_ - streamLeft_;
        end.Total = end.Offset;
        out.push_back(std::move(end));
        streamLeft_ = 0;
    }
    // An unpadded last quad of a text body (padding is the rule) joins the
    // bytes still pending.
    if (framing_ == GrpcFraming::WebText && !framingLost_) (void)text_.Finish(pending_);
    if (pending_.empty()) return;
    out.push_back(RawEntry(std::move(pending_)));
    pending_.clear();
}

void GrpcRequestSplitter::DropPending() {
    pending_.clear();
    text_ = ChunkedBase64Decoder{};
    streamLeft_ = 0;
    skipBytes_ = 0;
    framingLost_ = false;
}

bool SendGrpcEntries(HttpTransactionSender& sender, uint32_t id, uint32_t direction,
                     const std::vector<GrpcMessageEntry>& entries, const Clock& clock) {
    bool all = true;
    for (const GrpcMessageEntry& e : entries) {
        if (e.Total >= 0) {
            all &= sender.SendGrpcMessageRange(id, direction, e.Number, e.Compressed ? 1 : 0, e.ParseSucceeded ? 1 : 0,
                                               e.Encoding, reinterpret_cast<const uint8_t*>(e.Payload.data()),
                                               static_cast<int64_t>(e.Payload.size()), e.Offset,
                                               static_cast<uint32_t>(e.Total), e.EndsMessage, clock.CounterMs());
            continue;
        }
        all &= sender.SendGrpcMessage(id, direction, e.Number, e.Compressed ? 1 : 0, e.ParseSucceeded ? 1 : 0,
                                      e.Encoding, reinterpret_cast<const uint8_t*>(e.Payload.data()),
                                      static_cast<int64_t>(e.Payload.size()), clock.CounterMs());
    }
    return all;
}

}  // namespace corvane
