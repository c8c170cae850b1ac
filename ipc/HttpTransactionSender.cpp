#include "ipc/HttpTransactionSender.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ipc/IpcCodec.h"
#include "platform/base/DiagnosticSink.h"

namespace corvane {

namespace {

constexpr size_t kMarkerLength = sizeof(kIpcTruncatedMarker) - 1;

// One line of each kind per 30 s for the whole process.
LogThrottle g_truncatedThrottle;
LogThrottle g_tooLargeThrottle;

std::vector<std::string*> CuttableStrings(HttpTransactionMessage& message) {
    struct Visitor {
        std::vector<std::string*> operator()(NewRequestMessage& m) {
            return {&m.User,        &m.App,          &m.IpAddr,       &m.Url,
                    &m.HeaderText,  &m.NegotiatedAlpn, &m.GrpcService, &m.GrpcMethod,
                    &m.GrpcEncoding, &m.GrpcAcceptEncoding, &m.RequestMetadataRaw};
        }
        std::vector<std::string*> operator()(ResponseMessage& m) {
            return {&m.StatusCode, &m.HeaderText, &m.GrpcStatus, &m.GrpcStatusMessage, &m.ResponseMetadataRaw,
                    &m.TrailersRaw};
        }
        std::vector<std::string*> operator()(GrpcMessagePartMessage& m) { return {&m.Encoding}; }
        std::vector<std::string*> operator()(SseEventMessage& m) { return {&m.EventId, &m.EventType}; }
        std::vector<std::string*> operator()(SseSummaryMessage& m) { return {&m.SseLastEventId}; }
        std::vector<std::string*> operator()(SseFinalStateMessage& m) {
            return {&m.ResponseMetadataRaw, &m.TrailersRaw};
        }
        // Body, frame parts: their parts always fit.
        std::vector<std::string*> operator()(BodyDataPart&) { return {}; }
        std::vector<std::string*> operator()(WebSocketFramePartMessage&) { return {}; }
    };
    return std::visit(Visitor{}, message);
}

TransactionKey PartKey(uint32_t id, int64_t time) {
    TransactionKey key;
    key.Id = id;
    key.Timestamp = time;
    return key;
}

}  // namespace

bool TruncateLongestIpcString(const std::vector<std::string*>& strings, int64_t excess) {
    std::string* longest = nullptr;
    for (std::string* s : strings)
        if (s && s->size() > kMarkerLength && (!longest || s->size() > longest->size())) longest = s;
    if (!longest) return false;
    const int64_t length = static_cast<int64_t>(longest->size());
    int64_t target = length - excess;
    if (excess < 1 || excess >= length || target < static_cast<int64_t>(kMarkerLength))
        target = static_cast<int64_t>(kMarkerLength);
    if (target > static_cast<int64_t>(kMarkerLength)) {
        longest->resize(static_cast<size_t>(target) - kMarkerLength);
        longest->append(kIpcTruncatedMarker);
    } else {
        longest->assign(kIpcTruncatedMarker);
    }
    return true;
}

bool BuildHttpTransactionMessage(HttpTransactionMessage& message, IpcBuffer& out, size_t& sizeBeforeCut,
                                 bool& truncated) {
    truncated = false;
    out.Clear();
    EncodeHttpTransactionMessage(message, out);
    sizeBeforeCut = out.size();
    while (out.size() > kHttpTransactionMessageMax) {
        if (!TruncateLongestIpcString(CuttableStrings(message),
                                      static_cast<int64_t>(out.size() - kHttpTransactionMessageMax)))
            return false;
        truncated = true;
        out.Clear();
        EncodeHttpTransactionMessage(message, out);
    }
    return true;
}

bool HttpTransactionSender::Send(HttpTransactionMessage& message) {
    IpcBuffer buffer;
    size_t before = 0;
    bool truncated = false;
    const int kind = static_cast<int>(message.index());
    if (!BuildHttpTransactionMessage(message, buffer, before, truncated)) {
        if (g_tooLargeThrottle.ShouldLog(clock_.TickCount()))
            LogDiagnostic(
                "HTTP transaction is too large for one IPC packet after string truncation. type=%d, originalSize=%d",
                kind, static_cast<int>(before));
        return false;
    }
    if (truncated && g_truncatedThrottle.ShouldLog(clock_.TickCount()))
        LogDiagnostic("HTTP transaction strings truncated before IPC send. type=%d, originalSize=%d, finalSize=%d",
                      kind, static_cast<int>(before), static_cast<int>(buffer.size()));
    return sink_.Send(slot_, buffer, IpcWriteMode::Wait, kIpcHttpTransactionNoProgressMs);
}

bool HttpTransactionSender::SendNewRequestMessage(NewRequestMessage& request) {
    HttpTransactionMessage message(std::move(request));
    bool ok = Send(message);
    request = std::move(std::get<NewRequestMessage>(message));  // keep the cut strings
    return ok;
}

bool HttpTransactionSender::SendResponseMessage(ResponseMessage& response) {
    HttpTransactionMessage message(std::move(response));
    bool ok = Send(message);
    response = std::move(std::get<ResponseMessage>(message));
    return ok;
}

bool HttpTransactionSender::SendSseSummaryMessage(SseSummaryMessage& summary) {
    HttpTransactionMessage message(std::move(summary));
    bool ok = Send(message);
    summary = std::move(std::get<SseSummaryMessage>(message));
    return ok;
}

bool HttpTransactionSender::SendSseFinalStateMessage(SseFinalStateMessage& state) {
    HttpTransactionMessage message(std::move(state));
    bool ok = Send(message);
    state = std::move(std::get<SseFinalStateMessage>(message));
    return ok;
}

bool HttpTransactionSender::SendBodyParts(bool request, uint32_t id, uint32_t packetId, const uint8_t* bytes,
                                          size_t length, int64_t time) {
    if (!bytes || length == 0) return true;
    for (size_t offset = 0; offset < length; offset += kHttpBodyPartMax) {
        size_t n = std::min(kHttpBodyPartMax, length - offset);
        BodyDataPart part{PartKey(id, time), request ? packetId : 0,
                          std::string(reinterpret_cast<const char*>(bytes + offset), n)};
        HttpTransactionMessage message = request ? HttpTransactionMessage(RequestDataMessage{std::move(part)})
                                                 : HttpTransactionMessage(ResponseDataMessage{std::move(part)});
        if (!Send(message)) return false;
    }
    return true;
}

bool HttpTransactionSender::SendRequestDataMessages(uint32_t id, uint32_t packetId, const uint8_t* bytes,
                                                    size_t length, int64_t time) {
    return SendBodyParts(true, id, packetId, bytes, length, time);
}

bool HttpTransactionSender::SendResponseDataMessages(uint32_t id, const uint8_t* bytes, size_t length,
                                                     int64_t time) {
    return SendBodyParts(false, id, 0, bytes, length, time);
}

bool HttpTransactionSender::SendGrpcMessage(uint32_t id, uint32_t direction, uint32_t number, uint32_t compressed,
                                            uint32_t parseSucceeded, const std::string& encoding,
                                            const uint8_t* payload, int64_t length, int64_t time) {
    if (length < 0 || static_cast<uint64_t>(length) > UINT32_MAX) return false;
    return SendGrpcMessageRange(id, direction, number, compressed, parseSucceeded, encoding, payload, length, 0,
                                static_cast<uint32_t>(length), true, time);
}

bool HttpTransactionSender::SendGrpcMessageRange(uint32_t id, uint32_t direction, uint32_t number,
                                                 uint32_t compressed, uint32_t parseSucceeded,
                                                 const std::string& encoding, const uint8_t* payload, int64_t length,
                                                 uint32_t offset, uint32_t total, bool endsMessage, int64_t time) {
    if (length < 0 || (length > 0 && !payload) || static_cast<uint64_t>(length) > total - uint64_t{offset} ||
        offset > total)
        return false;
    const size_t stretch = static_cast<size_t>(length);
    size_t done = 0;
    do {
        size_t n = std::min(kGrpcPartMax, stretch - done);
        GrpcMessagePartMessage part;
        part.Key = PartKey(id, time);
        part.Direction = direction;
        part.Number = number;
        part.Size = total;
        part.Compressed = compressed;
        part.ParseSucceeded = parseSucceeded;
        part.Encoding = encoding;
        part.Offset = static_cast<uint32_t>(offset + done);
        part.IsLastPart = endsMessage && done + n >= stretch ? 1 : 0;
        if (n > 0) part.Data.assign(reinterpret_cast<const char*>(payload + done), n);
        HttpTransactionMessage message(std::move(part));
        if (!Send(message)) return false;
        done += n;
    } while (done < stretch);
    return true;
}

bool HttpTransactionSender::SendSseEventMessages(SseEventMessage& event) {
    const std::string data = std::move(event.Data);
    size_t offset = 0;
    bool ok = true;
    do {
        size_t n = std::min(kHttpBodyPartMax, data.size() - offset);
        SseEventMessage part = event;
        part.Offset = static_cast<uint32_t>(offset);
        part.IsLastPart = offset + n >= data.size() ? 1 : 0;
        part.Data.assign(data, offset, n);
        HttpTransactionMessage message(std::move(part));
        ok = Send(message);
        // The cut names stay cut for the following parts.
        const auto& sent = std::get<SseEventMessage>(message);
        event.EventId = sent.EventId;
        event.EventType = sent.EventType;
        offset += n;
    } while (ok && offset < data.size());
    event.Data = data;
    return ok;
}

bool HttpTransactionSender::SendWebSocketFrame(uint32_t id, uint32_t direction, uint32_t packetId, uint32_t opCode,
                                               uint32_t final, uint32_t compress, uint32_t masked,
                                               uint32_t payloadDecoded, const uint8_t* payload, int64_t length,
                                               int64_t time, uint32_t wireSize) {
    if (length < 0 || (length > 0 && !payload)) return false;
    const size_t total = static_cast<size_t>(length);
    size_t offset = 0;
    do {
        size_t n = std::min(kHttpBodyPartMax, total - offset);
        WebSocketFramePartMessage part;
        part.Key = PartKey(id, time);
        part.Direction = direction;
        part.PacketId = packetId;
        part.OpCode = opCode;
        part.Final = final;
        part.Compress = compress;
        part.Masked = masked;
        part.PayloadDecoded = payloadDecoded;
        part.PayloadLength = static_cast<uint32_t>(total);
        part.Offset = static_cast<uint32_t>(offset);
        part.IsLastPart = offset + n >= total ? 1 : 0;
        if (n > 0) part.Data.assign(reinterpret_cast<const char*>(payload + offset), n);
        part.WireSize = wireSize;
        HttpTransactionMessage message(std::move(part));
        if (!Send(message)) return false;
        offset += n;
    } while (offset < total);
    return true;
}

}  // namespace corvane
