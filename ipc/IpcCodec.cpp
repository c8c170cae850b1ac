#include "ipc/IpcCodec.h"

#include "ipc/IpcChunk.h"

namespace corvane {

namespace {

// Reads fields in order and remembers the first thing that was missing.
class FieldReader {
public:
    FieldReader(const uint8_t* bytes, size_t size) : buf_(IpcBuffer::Borrow(bytes, size)) {}

    void U32(uint32_t& v) {
        if (!buf_.ReadU32(v)) Miss(v);
    }
    void U64(uint64_t& v) {
        if (!buf_.ReadU64(v)) Miss(v);
    }
    void I64(int64_t& v) {
        if (!buf_.ReadI64(v)) Miss(v);
    }
    void Str(std::string& s) {
        if (!missing_ && buf_.ReadString(s)) return;
        s.clear();
        missing_ = true;
    }
    // A byte part of `n` bytes. Cut short, it is `n` zero bytes (an event's
    // data keeps what is there and is padded with zeros), so the reader keeps
    // its place in the body; `n` is bounded before anything is allocated.
    void Part(std::string& s, uint32_t n, bool keepWhatIsThere = false) {
        if (!missing_ && buf_.ReadBytes(s, n)) return;
        s.clear();
        if (n <= kHttpBodyPartMax) {
            if (keepWhatIsThere && !missing_) buf_.ReadBytes(s, buf_.remaining());
            s.resize(n, '\0');
        }
        missing_ = true;
    }
    void Key(TransactionKey& k) {
        U32(k.Id);
        U32(k.IsModified);
        I64(k.Timings.conStart);
        I64(k.Timings.conEnd);
        I64(k.Timings.sendStart);
        I64(k.Timings.sendEnd);
        I64(k.Timings.recvStart);
        I64(k.Timings.recvEnd);
        I64(k.Timings.value7);
        I64(k.Timings.value8);
        I64(k.Timestamp);
    }
    bool missing() const { return missing_; }
    size_t remaining() const { return buf_.remaining(); }
    size_t position() const { return buf_.position(); }
    IpcDecodeStatus Status() const {
        if (missing_) return IpcDecodeStatus::Truncated;
        if (remaining() != 0) return IpcDecodeStatus::TrailingBytes;
        return IpcDecodeStatus::Ok;
    }

private:
    template <class T>
    void Miss(T& v) {
        v = 0;
        missing_ = true;
    }
    IpcBuffer buf_;
    bool missing_ = false;
};

void Key(IpcBuffer& out, const TransactionKey& k) { EncodeTransactionKey(k, out); }

void Encode(IpcBuffer& out, const NewRequestMessage& m) {
    Key(out, m.Key);
    out.AppendU32(m.ProcessId);
    out.AppendString(m.User);
    out.AppendString(m.App);
    out.AppendU32(m.Is64bit);
    out.AppendU32(m.IsClient);
    out.AppendString(m.IpAddr);
    out.AppendString(m.Url);
    out.AppendString(m.HeaderText);
    out.AppendU32(m.ContentSizeRaw);
    out.AppendU32(m.ContentSizeUnzip);
    out.AppendU32(m.ConnectionId);
    out.AppendU32(m.ProtocolVersion);
    out.AppendU32(m.StreamId);
    out.AppendString(m.NegotiatedAlpn);
    out.AppendU32(m.IsGrpc);
    out.AppendString(m.GrpcService);
    out.AppendString(m.GrpcMethod);
    out.AppendString(m.GrpcEncoding);
    out.AppendString(m.GrpcAcceptEncoding);
    out.AppendString(m.RequestMetadataRaw);
    out.AppendU32(m.RequestGrpcMessageCount);
    out.AppendU32(0);  // reserved
    out.AppendU32(m.IsWebsocket);
}
void Decode(FieldReader& r, NewRequestMessage& m) {
    r.Key(m.Key);
    r.U32(m.ProcessId);
    r.Str(m.User);
    r.Str(m.App);
    r.U32(m.Is64bit);
    r.U32(m.IsClient);
    r.Str(m.IpAddr);
    r.Str(m.Url);
    r.Str(m.HeaderText);
    r.U32(m.ContentSizeRaw);
    r.U32(m.ContentSizeUnzip);
    r.U32(m.ConnectionId);
    r.U32(m.ProtocolVersion);
    r.U32(m.StreamId);
    r.Str(m.NegotiatedAlpn);
    r.U32(m.IsGrpc);
    r.Str(m.GrpcService);
    r.Str(m.GrpcMethod);
    r.Str(m.GrpcEncoding);
    r.Str(m.GrpcAcceptEncoding);
    r.Str(m.RequestMetadataRaw);
    r.U32(m.RequestGrpcMessageCount);
    uint32_t reserved = 0;
    r.U32(reserved);
    r.U32(m.IsWebsocket);
}

void Encode(IpcBuffer& out, const BodyDataPart& m) {
    Key(out, m.Key);
    out.AppendU32(m.PacketId);
    out.AppendString(m.Data);
}
void Decode(FieldReader& r, BodyDataPart& m) {
    r.Key(m.Key);
    r.U32(m.PacketId);
    uint32_t length = 0;
    r.U32(length);
    r.Part(m.Data, length);
}

void Encode(IpcBuffer& out, const ResponseMessage& m) {
    Key(out, m.Key);
    out.AppendString(m.StatusCode);
    out.AppendString(m.HeaderText);
    out.AppendU32(m.ContentSizeRaw);
    out.AppendU32(m.ContentSizeUnzip);
    out.AppendU32(m.IsWebsocket);
    out.AppendU32(m.StreamId);
    out.AppendString(m.GrpcStatus);
    out.AppendString(m.GrpcStatusMessage);
    out.AppendString(m.ResponseMetadataRaw);
    out.AppendString(m.TrailersRaw);
    out.AppendU32(m.ResponseGrpcMessageCount);
    out.AppendU32(m.IsSse);
}
void Decode(FieldReader& r, ResponseMessage& m) {
    r.Key(m.Key);
    r.Str(m.StatusCode);
    r.Str(m.HeaderText);
    r.U32(m.ContentSizeRaw);
    r.U32(m.ContentSizeUnzip);
    r.U32(m.IsWebsocket);
    r.U32(m.StreamId);
    r.Str(m.GrpcStatus);
    r.Str(m.GrpcStatusMessage);
    r.Str(m.ResponseMetadataRaw);
    r.Str(m.TrailersRaw);
    r.U32(m.ResponseGrpcMessageCount);
    r.U32(m.IsSse);
}

void Encode(IpcBuffer& out, const GrpcMessagePartMessage& m) {
    Key(out, m.Key);
    out.AppendU32(m.Direction);
    out.AppendU32(m.Number);
    out.AppendU32(m.Size);
    out.AppendU32(m.Compressed);
    out.AppendU32(m.ParseSucceeded);
    out.AppendString(m.Encoding);
    out.AppendU32(m.Offset);
    out.AppendU32(static_cast<uint32_t>(m.Data.size()));
    out.AppendU32(m.IsLastPart);
    out.Append(m.Data);
}
void Decode(FieldReader& r, GrpcMessagePartMessage& m) {
    r.Key(m.Key);
    r.U32(m.Direction);
    r.U32(m.Number);
    r.U32(m.Size);
    r.U32(m.Compressed);
    r.U32(m.ParseSucceeded);
    r.Str(m.Encoding);
    r.U32(m.Offset);
    uint32_t length = 0;
    r.U32(length);
    r.U32(m.IsLastPart);
    r.Part(m.Data, length);
}

void Encode(IpcBuffer& out, const SseEventMessage& m) {
    Key(out, m.Key);
    out.AppendU32(m.Number);
    out.AppendU32(m.StreamId);
    out.AppendString(m.EventId);
    out.AppendString(m.EventType);
    out.AppendU32(m.HasEventId);
    out.AppendU32(m.HasEventType);
    out.AppendU32(m.Offset);
    out.AppendU32(static_cast<uint32_t>(m.Data.size()));
    out.AppendU32(m.IsLastPart);
    out.Append(m.Data);
    out.AppendI64(m.SseCapturedBytes);
}
void Decode(FieldReader& r, SseEventMessage& m) {
    r.Key(m.Key);
    r.U32(m.Number);
    r.U32(m.StreamId);
    r.Str(m.EventId);
    r.Str(m.EventType);
    r.U32(m.HasEventId);
    r.U32(m.HasEventType);
    r.U32(m.Offset);
    uint32_t length = 0;
    r.U32(length);
    r.U32(m.IsLastPart);
    r.Part(m.Data, length, true);
    r.I64(m.SseCapturedBytes);
}

void Encode(IpcBuffer& out, const SseSummaryMessage& m) {
    Key(out, m.Key);
    out.AppendU32(m.SseTotalEvents);
    out.AppendU32(m.SseFirstEventNumber);
    out.AppendU32(m.SseLastEventNumber);
    out.AppendU32(m.StreamId);
    out.AppendI64(m.SseCapturedBytes);
    out.AppendString(m.SseLastEventId);
    out.AppendU32(m.SseEndedCleanly);
    out.AppendU32(m.SseWasTruncated);
    out.AppendU32(m.SseCompletionReason);
    out.AppendU32(m.SseIssueFlags);
    out.AppendU32(m.SseEventsGivenUp);
}
void Decode(FieldReader& r, SseSummaryMessage& m) {
    r.Key(m.Key);
    r.U32(m.SseTotalEvents);
    r.U32(m.SseFirstEventNumber);
    r.U32(m.SseLastEventNumber);
    r.U32(m.StreamId);
    r.I64(m.SseCapturedBytes);
    r.Str(m.SseLastEventId);
    r.U32(m.SseEndedCleanly);
    r.U32(m.SseWasTruncated);
    r.U32(m.SseCompletionReason);
    r.U32(m.SseIssueFlags);
    r.U32(m.SseEventsGivenUp);
}

void Encode(IpcBuffer& out, const SseFinalStateMessage& m) {
    Key(out, m.Key);
    out.AppendU32(m.StreamId);
    out.AppendU32(m.ContentSizeRaw);
    out.AppendU32(m.ContentSizeUnzip);
    out.AppendString(m.ResponseMetadataRaw);
    out.AppendString(m.TrailersRaw);
}
void Decode(FieldReader& r, SseFinalStateMessage& m) {
    r.Key(m.Key);
    r.U32(m.StreamId);
    r.U32(m.ContentSizeRaw);
    r.U32(m.ContentSizeUnzip);
    r.Str(m.ResponseMetadataRaw);
    r.Str(m.TrailersRaw);
}

void Encode(IpcBuffer& out, const WebSocketFramePartMessage& m) {
    Key(out, m.Key);
    out.AppendU32(m.Direction);
    out.AppendU32(m.PacketId);
    out.AppendU32(m.OpCode);
    out.AppendU32(m.Final);
    out.AppendU32(m.Compress);
    out.AppendU32(m.Masked);
    out.AppendU32(m.PayloadDecoded);
    out.AppendU32(m.PayloadLength);
    out.AppendU32(m.Offset);
    out.AppendU32(static_cast<uint32_t>(m.Data.size()));
    out.AppendU32(m.IsLastPart);
    out.Append(m.Data);
    out.AppendU32(m.WireSize);
}
void Decode(FieldReader& r, WebSocketFramePartMessage& m) {
    r.Key(m.Key);
    r.U32(m.Direction);
    r.U32(m.PacketId);
    r.U32(m.OpCode);
    r.U32(m.Final);
    r.U32(m.Compress);
    r.U32(m.Masked);
    r.U32(m.PayloadDecoded);
    r.U32(m.PayloadLength);
    r.U32(m.Offset);
    uint32_t length = 0;
    r.U32(length);
    r.U32(m.IsLastPart);
    r.Part(m.Data, length);
    r.U32(m.WireSize);
}

template <size_t I>
bool DecodeKind(FieldReader& r, uint32_t kind, HttpTransactionMessage& out) {
    if constexpr (I < std::variant_size_v<HttpTransactionMessage>) {
        if (kind != I) return DecodeKind<I + 1>(r, kind, out);
        Decode(r, out.template emplace<I>());
        return true;
    } else {
        return false;
    }
}

}  // namespace

const char* IpcDecodeStatusText(IpcDecodeStatus status) {
    switch (status) {
        case IpcDecodeStatus::Ok: return "ok";
        case IpcDecodeStatus::Truncated: return "truncated";
        case IpcDecodeStatus::TrailingBytes: return "trailing bytes";
        case IpcDecodeStatus::Oversized: return "oversized";
        case IpcDecodeStatus::BadValue: return "bad value";
    }
    return "unknown";
}

void EncodeTransactionKey(const TransactionKey& k, IpcBuffer& out) {
    out.AppendU32(k.Id);
    out.AppendU32(k.IsModified);
    for (int64_t v : {k.Timings.conStart, k.Timings.conEnd, k.Timings.sendStart, k.Timings.sendEnd,
                      k.Timings.recvStart, k.Timings.recvEnd, k.Timings.value7, k.Timings.value8})
        out.AppendI64(v);
    out.AppendI64(k.Timestamp);
}

void EncodeHttpTransactionMessage(const HttpTransactionMessage& message, IpcBuffer& out) {
    out.AppendU32(static_cast<uint32_t>(message.index()));
    std::visit([&](const auto& m) { Encode(out, m); }, message);
}

IpcDecoded<HttpTransactionMessage> DecodeHttpTransactionMessage(const uint8_t* bytes, size_t size) {
    IpcDecoded<HttpTransactionMessage> d;
    if (size > kHttpTransactionMessageMax) {
        d.status = IpcDecodeStatus::Oversized;
        return d;
    }
    FieldReader r(bytes, size);
    uint32_t kind = 0;
    r.U32(kind);
    if (r.missing()) return d;
    if (!DecodeKind<0>(r, kind, d.value)) {
        d.status = IpcDecodeStatus::BadValue;
        return d;
    }
    d.status = r.Status();
    return d;
}

void EncodeCaptureNotification(const CaptureNotification& n, IpcBuffer& out) {
    out.AppendU32(n.Id);
    out.AppendU32(n.Type);
    out.AppendU32(n.Value);
    out.AppendString(n.Text1);
    out.AppendU32(n.Value2);
    out.AppendString(n.Text2);
    out.AppendString(n.Text3);
    out.AppendU64(n.Value3);
}

IpcDecoded<CaptureNotification> DecodeCaptureNotification(const uint8_t* bytes, size_t size) {
    IpcDecoded<CaptureNotification> d;
    if (size > kIpcMaxMessage) {
        d.status = IpcDecodeStatus::Oversized;
        return d;
    }
    CaptureNotification& n = d.value;
    FieldReader r(bytes, size);
    r.U32(n.Id);
    r.U32(n.Type);
    r.U32(n.Value);
    r.Str(n.Text1);
    r.U32(n.Value2);
    r.Str(n.Text2);
    if (r.missing()) {
        d.status = IpcDecodeStatus::Truncated;
        return d;
    }
    // Older senders end here; Text3 and Value3 count only as a pair that
    // ends the message.
    if (r.remaining() == 0) {
        d.status = IpcDecodeStatus::Ok;
        return d;
    }
    std::string text3;
    uint64_t value3 = 0;
    r.Str(text3);
    r.U64(value3);
    d.status = r.Status();
    if (d.ok()) {
        n.Text3 = std::move(text3);
        n.Value3 = value3;
    }
    return d;
}

void EncodeConnectionInfo(const ConnectionInfoMessage& m, IpcBuffer& out) {
    Key(out, m.Key);
    out.AppendU32(m.ProcessId);
    out.AppendString(m.User);
    out.AppendString(m.App);
    out.AppendU32(m.Is64bit);
    out.AppendU32(m.IsClient);
    out.AppendString(m.IpAddr);
    out.AppendU32(m.ConnectFailed);
    out.AppendU32(m.ConnectionId);
    out.AppendU32(m.ProtocolVersion);
}

IpcDecoded<ConnectionInfoMessage> DecodeConnectionInfo(const uint8_t* bytes, size_t size) {
    IpcDecoded<ConnectionInfoMessage> d;
    if (size > kIpcMaxMessage) {
        d.status = IpcDecodeStatus::Oversized;
        return d;
    }
    ConnectionInfoMessage& m = d.value;
    FieldReader r(bytes, size);
    r.Key(m.Key);
    r.U32(m.ProcessId);
    r.Str(m.User);
    r.Str(m.App);
    r.U32(m.Is64bit);
    r.U32(m.IsClient);
    r.Str(m.IpAddr);
    r.U32(m.ConnectFailed);
    r.U32(m.ConnectionId);
    r.U32(m.ProtocolVersion);
    d.status = r.Status();
    return d;
}

void EncodeEngineCommand(const EngineCommand& c, IpcBuffer& out) {
    out.AppendU32(c.Command);
    out.AppendU32(c.Arg1);
    out.AppendU32(c.Arg2);
    out.AppendString(c.Text1);
    out.AppendString(c.Text2);
}

IpcDecoded<EngineCommand> DecodeEngineCommand(const uint8_t* bytes, size_t size) {
    IpcDecoded<EngineCommand> d;
    if (size > kIpcMaxMessage) {
        d.status = IpcDecodeStatus::Oversized;
        return d;
    }
    EngineCommand& c = d.value;
    FieldReader r(bytes, size);
    r.U32(c.Command);
    r.U32(c.Arg1);
    r.U32(c.Arg2);
    r.Str(c.Text1);
    r.Str(c.Text2);
    d.status = r.Status();
    return d;
}

void EncodeSettingsDocument(const SettingsDocument& doc, IpcBuffer& out) {
    out.AppendString(doc.Xml);
    out.AppendU32(doc.Persist);
    if (!doc.Block.Present) return;
    out.AppendU32(kSettingsRequestMagic);
    out.AppendU32(kSettingsRecordVersion);
    out.AppendU32(doc.Block.Kind);
    out.AppendU64(doc.Block.RequestSequence);
    out.AppendU64(doc.Block.RequestedRevision);
}

IpcDecoded<SettingsDocument> DecodeSettingsDocument(const uint8_t* bytes, size_t size) {
    IpcDecoded<SettingsDocument> d;
    if (size > kIpcMaxMessage) {
        d.status = IpcDecodeStatus::Oversized;
        return d;
    }
    SettingsDocument& doc = d.value;
    FieldReader r(bytes, size);
    r.Str(doc.Xml);
    r.U32(doc.Persist);
    if (r.missing()) return d;
    if (doc.Persist > 1) {
        d.status = IpcDecodeStatus::BadValue;
        return d;
    }
    if (r.remaining() == 0) {
        d.status = IpcDecodeStatus::Ok;
        return d;
    }
    uint32_t magic = 0, version = 0;
    SettingsRequestBlock& b = doc.Block;
    r.U32(magic);
    r.U32(version);
    r.U32(b.Kind);
    r.U64(b.RequestSequence);
    r.U64(b.RequestedRevision);
    d.status = r.Status();
    if (d.ok() && (magic != kSettingsRequestMagic || version != kSettingsRecordVersion || b.Kind < 1 || b.Kind > 2 ||
                   b.RequestSequence == 0))
        d.status = IpcDecodeStatus::BadValue;
    b.Present = d.ok();
    return d;
}

void EncodeSettingsApplyResult(const SettingsApplyResult& r, IpcBuffer& out) {
    out.AppendU32(kSettingsResultMagic);
    out.AppendU32(kSettingsRecordVersion);
    out.AppendU32(r.Kind);
    out.AppendU32(r.Status);
    out.AppendU64(r.RequestSequence);
    out.AppendU64(r.RequestedRevision);
    out.AppendU64(r.AuthoritativeRevision);
    out.AppendU64(r.ActiveGeneration);
}

IpcDecoded<SettingsApplyResult> DecodeSettingsApplyResult(const uint8_t* bytes, size_t size) {
    IpcDecoded<SettingsApplyResult> d;
    if (size > kSettingsApplyResultSize) {
        d.status = IpcDecodeStatus::TrailingBytes;
        return d;
    }
    SettingsApplyResult& v = d.value;
    FieldReader r(bytes, size);
    uint32_t magic = 0, version = 0;
    r.U32(magic);
    r.U32(version);
    r.U32(v.Kind);
    r.U32(v.Status);
    r.U64(v.RequestSequence);
    r.U64(v.RequestedRevision);
    r.U64(v.AuthoritativeRevision);
    r.U64(v.ActiveGeneration);
    d.status = r.Status();
    if (!d.ok()) return d;
    bool pairOk = (v.Kind == 1 && v.Status <= 1) || (v.Kind == 2 && v.Status >= 2 && v.Status <= 5);
    if (magic != kSettingsResultMagic || version != kSettingsRecordVersion || !pairOk ||
        v.AuthoritativeRevision == 0 || v.ActiveGeneration == 0)
        d.status = IpcDecodeStatus::BadValue;
    return d;
}

}  // namespace corvane
