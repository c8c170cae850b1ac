#include "service/streams/WebSocketCapture.h"

#include <algorithm>
#include <string>

#include "platform/capturekit/KitObject.h"
#include "service/LogDiagnostic.h"
#include "service/assembly/BodyFraming.h"
#include "service/assembly/HeaderText.h"
#include "service/assembly/WebSocketFrames.h"
#include "service/streams/Http2StreamText.h"
#include "service/streams/StreamMessages.h"
#include "service/streams/StreamSessionState.h"

namespace corvane {

namespace {

// Kind 8 for the frames of one piece, numbered from the engine's packet counter.
class NumberedFrameSink final : public WebSocketFrameSink {
public:
    NumberedFrameSink(HttpTransactionSender& sender, StreamAssemblyHooks& hooks, uint32_t id, uint32_t direction,
                      int64_t time)
        : sender_(sender), hooks_(hooks), id_(id), direction_(direction), time_(time) {}
    bool SendFrame(const WebSocketFrame& frame) override {
        // Frames the engine parses itself keep their payload as it was on the
        // wire apart from the mask, so it is never reported as decoded.
        return sender_.SendWebSocketFrame(id_, direction_, hooks_.NextPacketId(), frame.info.opcode,
                                          frame.info.fin ? 1 : 0, frame.info.rsv1 ? 1 : 0, frame.info.mask ? 1 : 0,
                                          0, reinterpret_cast<const uint8_t*>(frame.payload.data()),
                                          static_cast<int64_t>(frame.payload.size()), time_, frame.wireSize);
    }

private:
    HttpTransactionSender& sender_;
    StreamAssemblyHooks& hooks_;
    uint32_t id_;
    uint32_t direction_;
    int64_t time_;
};

}  // namespace

bool WebSocketCapture::ReportKitFrame(kit::KitObject& frame, uint32_t requestId, uint32_t responseId) {
    const bool fromClient = frame.type() == kit::kObjectWebSocketClient;
    const uint32_t id = fromClient ? requestId : responseId;
    if (id == 0) return false;

    const std::string lines = ReadHeaderStreamText(&frame);
    std::string payload;
    if (const kit::KitStream* stream = frame.stream(0); stream != nullptr && stream->size() > 0) {
        payload.resize(static_cast<size_t>(ClipStreamSize(static_cast<int64_t>(stream->size()))));
        int64_t got = stream->readAt(0, payload.data(), payload.size());
        payload.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }

    KitFrameHeader header;
    const KitFrameHeaderStatus status = ParseKitFrameHeader(lines, header);
    if (status == KitFrameHeaderStatus::InvalidHeader) {
        LogDiagnostic("Invalid WebSocket SDK header. sessionId=%d", static_cast<int>(id));
        return false;
    }
    // The wire size is judged before the opcode: a frame dropped for its
    // opcode still tells that the kit left its size out.
    if (header.wireSizeMissing && missingWireSize_.ShouldLog())
        LogDiagnostic("Missing WebSocket SDK wire size. Size column may be incomplete for HTTP/1 WebSocket frames.");
    if (header.wireSizeInvalid) LogDiagnostic("Invalid WebSocket SDK wire size. sessionId=%d", static_cast<int>(id));
    if (status == KitFrameHeaderStatus::InvalidOpcode) {
        LogDiagnostic("Invalid WebSocket SDK opcode. sessionId=%d, opcode=%d", static_cast<int>(id),
                      static_cast<int>(header.opcode));
        return false;
    }

    return sender_.SendWebSocketFrame(id, fromClient ? 0 : 1, hooks_.NextPacketId(), header.opcode, header.final,
                                      header.compressed, header.masked, header.payloadDecoded,
                                      reinterpret_cast<const uint8_t*>(payload.data()),
                                      static_cast<int64_t>(payload.size()), Now(), header.wireSize);
}

void WebSocketCapture::ReportHttp2Response(Http2StreamState& record, kit::KitObject& object, int32_t streamId) {
    if (record.wsServer.headReported) return;
    HttpResponseState& response = record.response;
    response.Id = record.request.Id;
    response.HeaderText = BuildHttp2StreamText(&object, Http2TextForm::Response);
    response.StatusCode = GetStatusCode(response.HeaderText);
    response.Timings = record.timings;
    response.ContentSizeRaw = response.ContentSizeUnzip = 0;
    response.StreamId = static_cast<uint32_t>(streamId);
    response.IsWebsocket = 1;
    response.IsSse = 0;
    response.GrpcStatus.clear();
    response.GrpcStatusMessage.clear();
    response.TrailersRaw.clear();
    response.ResponseMetadataRaw = ReadHeaderStreamText(&object);
    ResponseMessage head = ToResponseMessage(response);
    (void)sender_.SendResponseMessage(head);
    record.wsServer.open = true;
    record.wsServer.headReported = true;
}

void WebSocketCapture::PumpHttp2Data(Http2StreamState& record, bool clientDirection, kit::KitObject& object) {
    WebSocketStreamState& ws = clientDirection ? record.wsClient : record.wsServer;
    if (!ws.open) return;
    const kit::KitStream* data = object.stream(kit::kStreamBody);
    if (data == nullptr) return;
    const uint64_t size = data->size();
    if (ws.readOffset >= size) {
        ws.readOffset = size;
        return;
    }
    const uint32_t id = clientDirection ? record.request.Id : record.response.Id;
    std::string piece;
    while (ws.readOffset < size) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(size - ws.readOffset, kWebSocketReadPiece));
        piece.resize(want);
        int64_t got = data->readAt(ws.readOffset, piece.data(), want);
        if (got < 1) break;
        ws.readOffset += static_cast<uint64_t>(got);
        if (id != 0) {
            NumberedFrameSink sink(sender_, hooks_, id, clientDirection ? 0 : 1, Now());
            (void)ws.parser.Parse(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<size_t>(got), sink);
        }
        if (static_cast<size_t>(got) < want) break;
    }
}

}  // namespace corvane
