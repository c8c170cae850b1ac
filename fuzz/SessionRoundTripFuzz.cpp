// A session written to a file and read back is the session that was
// written: records built from the input, with any bytes in every field the
// file carries (heads, bodies holding "]]>", backslashes, CR, NUL, invalid
// UTF-8 and Latin-1, WebSocket frames, server-sent events, gRPC messages,
// comments, marks, timings, what was not kept and why), must come back field
// for field, and the file written again from what was read must be the same
// file.
//
// Every field of the records is named below (structured bindings): a field
// added to a record fails the build here until it is said whether the file
// carries it, so no new field can escape the round trip unseen.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "ui/model/HttpTransaction.h"
#include "ui/model/SessionFile.h"

using namespace corvane;
using corvane::fuzz::FuzzInput;

namespace {

// Texts with the format's own escapes and what XML refuses, so that short
// inputs reach them.
constexpr std::string_view kPieces[] = {
    "]]",  "]]>", "\\",     "\\]\\]", "<![CDATA[", "\\<\\!\\[\\CDATA", "\r",       "\r\n", "\n\r", "\\r",
    "\\b", "\0",  "\xe9",   "\xc3\xa9", "\xff\xfe", "&amp;",          "%00",      "\"'<>", " ",    "\t",
    "]",   "\\\\", "\xf0\x9f\x98\x80",
};

class Builder {
public:
    Builder(const uint8_t* data, size_t size) : in_(data, size) {}

    uint8_t Byte() { return in_.Byte(); }
    int Int() { return static_cast<int>(static_cast<uint32_t>(in_.U16() | (in_.U16() << 16))); }
    uint32_t U32() { return static_cast<uint32_t>(Int()); }
    int64_t I64() { return static_cast<int64_t>((static_cast<uint64_t>(U32()) << 32) | U32()); }
    int Flag() { return Byte() & 1; }

    // Bytes of any kind: runs of the input's own bytes and of the pieces above.
    std::string Bytes() {
        std::string out;
        const int parts = Byte() % 5;
        for (int i = 0; i < parts; ++i) {
            const uint8_t c = Byte();
            if (c & 0x80) {
                out.append(kPieces[c % std::size(kPieces)]);
                if (c == 0xff) out.push_back('\0');
            } else {
                for (int n = c % 24; n > 0; --n) out.push_back(static_cast<char>(Byte()));
            }
        }
        return out;
    }
    // The file's attributes carry text, written %-escaped, and a value
    // holding a NUL its bytes in Base64 beside it: any bytes.
    std::string AttributeText() { return Bytes(); }

private:
    FuzzInput in_;
};

void FillSide(Builder& b, TransactionMessage& side, bool webSocket) {
    side.HeaderText = b.Bytes();
    side.ContentSizeRaw = b.Int();
    side.ContentSizeUnzip = b.Int();
    side.WebSocketBytesOnWire = b.Int();
    const int blocks = b.Byte() % 4;
    for (int i = 0; i < blocks; ++i) {
        const std::string payload = b.Bytes();
        const int packetId = b.Int();
        const int64_t timing = b.I64();
        if (webSocket) {
            const uint8_t f = b.Byte();
            const int opCode = (f >> 4) % 11;
            side.WebSocketGap = (f & 0x80) != 0;
            const int added = side.AddWebSocketFrame(packetId, opCode, f & 1, f & 2, f & 4, f & 8, payload.data(),
                                                     static_cast<int>(payload.size()), timing, 0);
            side.WebSocketGap = false;
            // The window carried over the gap, kept for the frame only once.
            if (added >= 0 && side.Blocks[static_cast<size_t>(added)].AfterGap && !side.GapWindowOf(packetId))
                side.GapWindows.push_back({packetId, b.Bytes().substr(0, kMaxWebSocketGapWindowBytes)});
        } else {
            side.AddBlockCopy(packetId, payload.data(), static_cast<int>(payload.size()), timing);
        }
    }
}

void FillGrpc(Builder& b, std::vector<GrpcMessage>& list, int direction) {
    const int count = b.Byte() % 3;
    for (int i = 0; i < count; ++i) {
        GrpcMessage m;
        m.Direction = direction;
        m.Number = b.Int();
        m.Size = b.Int();
        m.Compressed = b.Flag();
        m.ParseSucceeded = b.Flag();
        m.Encoding = b.AttributeText();
        m.Payload = b.Bytes();
        list.push_back(std::move(m));
    }
}

std::unique_ptr<HttpTransaction> Build(Builder& b) {
    auto t = std::make_unique<HttpTransaction>();
    t->Id = b.U32();
    t->ClientId = b.U32();
    t->ServerId = b.U32();
    t->ConnectionId = b.U32();
    t->StreamId = b.U32();
    static constexpr int kProtocols[] = {10, 11, 20, 30};
    t->ProtocolVersion = kProtocols[b.Byte() % 4];
    t->ProcessId = b.U32();
    t->User = b.AttributeText();
    t->App = b.AttributeText();
    t->Is64bit = b.Int();
    t->IsClient = b.Int();
    t->IpAddr = b.AttributeText();
    t->Url = b.AttributeText();
    t->StatusCode = b.AttributeText();
    t->Comment = b.AttributeText();
    t->NegotiatedAlpn = b.AttributeText();
    t->IsGrpc = b.Flag();
    t->GrpcService = b.AttributeText();
    t->GrpcMethod = b.AttributeText();
    t->GrpcStatus = b.AttributeText();
    t->GrpcStatusMessage = b.AttributeText();
    t->GrpcEncoding = b.AttributeText();
    t->GrpcAcceptEncoding = b.AttributeText();
    t->RequestMetadataRaw = b.Bytes();
    t->ResponseMetadataRaw = b.Bytes();
    t->TrailersRaw = b.Bytes();
    t->RequestGrpcMessageCount = b.Byte();
    t->ResponseGrpcMessageCount = b.Byte();
    FillGrpc(b, t->RequestGrpcMessages, 0);
    FillGrpc(b, t->ResponseGrpcMessages, 1);
    t->IsSse = b.Flag();
    if (t->IsSse) {
        t->SseFinalResponseStateReceived = b.Int();
        t->SseSummaryReceived = b.Int();
        t->SseTotalEvents = b.Int();
        t->SseFirstEventNumber = b.Int();
        t->SseLastEventNumber = b.Int();
        t->SseCapturedBytes = b.I64();
        t->SseLastEventId = b.AttributeText();
        t->SseCompletionReason = b.U32();
        t->SseIssueFlags = b.U32();
        t->SseEndedCleanly = b.Int();
        t->SseEventsTooLarge = b.Byte();
        t->SseEventsUnfinished = b.Byte();
        t->SseEventsGivenUpByService = b.Byte();
        t->SseEventsWhilePaused = b.Byte();
        // Kept as the file reads it back: worked out from the facts above.
        t->SseWasTruncated = t->IsSseTruncated() ? 1 : 0;
        const int events = b.Byte() % 4;
        for (int i = 0; i < events; ++i) {
            SseEvent ev;
            ev.Number = b.Int();
            ev.StreamId = b.U32();
            ev.HasEventId = b.Flag();
            if (ev.HasEventId) ev.EventId = b.AttributeText();
            ev.HasEventType = b.Flag();
            if (ev.HasEventType) ev.EventType = b.AttributeText();
            ev.Data = b.Bytes();
            ev.Timing = b.I64();
            t->SseEvents.push_back(std::move(ev));
        }
    }
    t->WebSocketMessagesWhilePaused = b.Byte();
    t->ResponseWhilePaused = b.Byte() % 3;
    t->Timings.conStart = b.I64();
    t->Timings.conEnd = b.I64();
    t->Timings.sendStart = b.I64();
    t->Timings.sendEnd = b.I64();
    t->Timings.recvStart = b.I64();
    t->Timings.recvEnd = b.I64();
    t->RequestDecodingFailed = b.Flag();
    t->ResponseDecodingFailed = b.Flag();
    t->IsError = b.Int();
    t->IsModified = b.Int();
    t->IsWebsocket = b.Flag();
    t->IsBookmarked = b.Int();
    FillSide(b, t->Request, t->IsWebsocket);
    FillSide(b, t->Response, t->IsWebsocket);
    return t;
}

#define SAME(field)                                                                   \
    do {                                                                              \
        if (!(a.field == b.field)) {                                                  \
            std::fprintf(stderr, "round trip changed %s%s\n", where, #field);         \
            FUZZ_CHECK(a.field == b.field);                                           \
        }                                                                             \
    } while (0)

void CheckBlock(const ContentBlock& a, const ContentBlock& b) {
    const char* where = "a block's ";
    [[maybe_unused]] const auto& [PacketId, IsWebSocket, AfterGap, OpCode, Final, Compress, Masked, PayloadDecoded,
                                  Timing, Length, Payload, CutFromLength] = a;
    SAME(PacketId);
    SAME(IsWebSocket);
    SAME(AfterGap);
    SAME(OpCode);
    SAME(Final);
    SAME(Compress);
    SAME(Masked);
    SAME(PayloadDecoded);
    SAME(Timing);
    SAME(Length);
    SAME(View());
    SAME(CutFromLength);
}

void CheckSide(const TransactionMessage& a, const TransactionMessage& b) {
    const char* where = "a side's ";
    [[maybe_unused]] const auto& [HeaderText, ContentSizeRaw, ContentSizeUnzip, WebSocketBytesOnWire, PendingFrame, Blocks,
                 PayloadBytes, Revision, KeptCompressedMessages, WebSocketGap, GapWindows] = a;
    // Not compared: a frame still arriving (PendingFrame) and a gap no frame
    // came after yet (WebSocketGap) are not part of a saved session, and
    // Revision counts changes in this program's run only.
    SAME(HeaderText);
    SAME(ContentSizeRaw);
    SAME(ContentSizeUnzip);
    SAME(WebSocketBytesOnWire);
    SAME(Blocks.size());
    for (size_t i = 0; i < a.Blocks.size(); ++i) CheckBlock(a.Blocks[i], b.Blocks[i]);
    SAME(PayloadBytes);
    SAME(KeptCompressedMessages);
    SAME(GapWindows.size());
    for (size_t i = 0; i < a.GapWindows.size() && i < b.GapWindows.size(); ++i) {
        SAME(GapWindows[i].PacketId);
        SAME(GapWindows[i].Window);
    }
}

void CheckGrpc(const std::vector<GrpcMessage>& as, const std::vector<GrpcMessage>& bs) {
    FUZZ_CHECK(as.size() == bs.size());
    for (size_t i = 0; i < as.size(); ++i) {
        const GrpcMessage& a = as[i];
        const GrpcMessage& b = bs[i];
        const char* where = "a gRPC message's ";
        [[maybe_unused]] const auto& [Direction, Number, Size, Compressed, ParseSucceeded, Encoding, Payload] = a;
        SAME(Direction);
        SAME(Number);
        SAME(Size);
        SAME(Compressed);
        SAME(ParseSucceeded);
        SAME(Encoding);
        SAME(Payload);
    }
}

void CheckEvents(const std::vector<SseEvent>& as, const std::vector<SseEvent>& bs) {
    FUZZ_CHECK(as.size() == bs.size());
    for (size_t i = 0; i < as.size(); ++i) {
        const SseEvent& a = as[i];
        const SseEvent& b = bs[i];
        const char* where = "an event's ";
        [[maybe_unused]] const auto& [Number, StreamId, HasEventId, EventId, HasEventType, EventType, Data, Timing] = a;
        SAME(Number);
        SAME(StreamId);
        SAME(HasEventId);
        SAME(EventId);
        SAME(HasEventType);
        SAME(EventType);
        SAME(Data);
        SAME(Timing);
    }
}

void Check(const HttpTransaction& a, const HttpTransaction& b) {
    const char* where = "";
    [[maybe_unused]] const auto& [Id, ClientId, ServerId, ConnectionId, StreamId, ProtocolVersion, ProcessId, User, App, Is64bit,
                 IsClient, IpAddr, Url, StatusCode, Comment, NegotiatedAlpn, IsGrpc, GrpcService, GrpcMethod,
                 GrpcStatus, GrpcStatusMessage, GrpcEncoding, GrpcAcceptEncoding, RequestMetadataRaw,
                 ResponseMetadataRaw, TrailersRaw, RequestGrpcMessageCount, ResponseGrpcMessageCount,
                 RequestGrpcMessages, ResponseGrpcMessages, IsSse, SseFinalResponseStateReceived,
                 SseSummaryReceived, SseTotalEvents, SseFirstEventNumber, SseLastEventNumber, SseCapturedBytes,
                 SseLastEventId, SseCompletionReason, SseIssueFlags, SseEndedCleanly, SseWasTruncated,
                 SseEventsTooLarge, SseEventsUnfinished, SseEventsGivenUpByService, SseEventsWhilePaused,
                 WebSocketMessagesWhilePaused, ResponseWhilePaused, SseEvents, Timings, RequestDecodingFailed,
                 ResponseDecodingFailed, IsError, IsModified, IsWebsocket, IsBookmarked, Request, Response] = a;
    SAME(Id);
    SAME(ClientId);
    SAME(ServerId);
    SAME(ConnectionId);
    SAME(StreamId);
    SAME(ProtocolVersion);
    SAME(ProcessId);
    SAME(User);
    SAME(App);
    SAME(Is64bit);
    SAME(IsClient);
    SAME(IpAddr);
    SAME(Url);
    SAME(StatusCode);
    SAME(Comment);
    SAME(NegotiatedAlpn);
    SAME(IsGrpc);
    SAME(GrpcService);
    SAME(GrpcMethod);
    SAME(GrpcStatus);
    SAME(GrpcStatusMessage);
    SAME(GrpcEncoding);
    SAME(GrpcAcceptEncoding);
    SAME(RequestMetadataRaw);
    SAME(ResponseMetadataRaw);
    SAME(TrailersRaw);
    SAME(RequestGrpcMessageCount);
    SAME(ResponseGrpcMessageCount);
    CheckGrpc(a.RequestGrpcMessages, b.RequestGrpcMessages);
    CheckGrpc(a.ResponseGrpcMessages, b.ResponseGrpcMessages);
    SAME(IsSse);
    SAME(SseFinalResponseStateReceived);
    SAME(SseSummaryReceived);
    SAME(SseTotalEvents);
    SAME(SseFirstEventNumber);
    SAME(SseLastEventNumber);
    SAME(SseCapturedBytes);
    SAME(SseLastEventId);
    SAME(SseCompletionReason);
    SAME(SseIssueFlags);
    SAME(SseEndedCleanly);
    SAME(SseWasTruncated);
    SAME(SseEventsTooLarge);
    SAME(SseEventsUnfinished);
    SAME(SseEventsGivenUpByService);
    SAME(SseEventsWhilePaused);
    SAME(WebSocketMessagesWhilePaused);
    SAME(ResponseWhilePaused);
    CheckEvents(a.SseEvents, b.SseEvents);
    // The last two timing words belong to the live capture's messages and
    // are not kept in a file: they read back as 0.
    SAME(Timings.conStart);
    SAME(Timings.conEnd);
    SAME(Timings.sendStart);
    SAME(Timings.sendEnd);
    SAME(Timings.recvStart);
    SAME(Timings.recvEnd);
    FUZZ_CHECK(b.Timings.value7 == 0 && b.Timings.value8 == 0);
    SAME(RequestDecodingFailed);
    SAME(ResponseDecodingFailed);
    SAME(IsError);
    SAME(IsModified);
    SAME(IsWebsocket);
    SAME(IsBookmarked);
    CheckSide(a.Request, b.Request);
    CheckSide(a.Response, b.Response);
}

// The full form is written only to a file: one folder for the whole run, in
// memory where the machine has such a folder, since every save syncs its file.
class Folder {
public:
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
        path_ = std::string(base) + "/corvane-round-trip-XXXXXX";
        FUZZ_CHECK(mkdtemp(path_.data()) != nullptr);
    }
    ~Folder() { rmdir(path_.c_str()); }
    std::string operator/(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Builder builder(data, size);
    TransactionList written;
    const int records = 1 + builder.Byte() % 3;
    for (int i = 0; i < records; ++i) written.push_back(Build(builder));

    static const Folder folder;
    const std::string first = folder / "first.xml";
    const std::string second = folder / "second.xml";
    std::string error;
    if (!SaveSessionFile(written, first, &error)) {
        std::fprintf(stderr, "the session could not be written: %s\n", error.c_str());
        FUZZ_CHECK(false);
    }
    TransactionList read;
    if (!LoadSessionFile(read, first, &error)) {
        std::fprintf(stderr, "a file the writer wrote does not load: %s\n", error.c_str());
        FUZZ_CHECK(false);
    }
    FUZZ_CHECK(read.size() == written.size());
    for (size_t i = 0; i < written.size(); ++i) Check(*written[i], *read[i]);
    FUZZ_CHECK(SaveSessionFile(read, second, &error));
    FUZZ_CHECK(ReadWhole(second) == ReadWhole(first));
    std::remove(first.c_str());
    std::remove(second.c_str());
    return 0;
}
