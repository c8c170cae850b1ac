#include "service/streams/SseCapture.h"

#include <string>

#include "platform/capturekit/KitObject.h"
#include "service/assembly/BodyFraming.h"
#include "service/assembly/GrpcMessages.h"
#include "service/assembly/HeaderText.h"
#include "service/streams/Http2StreamText.h"
#include "service/streams/StreamMessages.h"
#include "service/streams/StreamSessionState.h"

namespace corvane {

namespace {

std::string ResponseText(const kit::KitObject* object, bool http2) {
    return http2 ? BuildHttp2StreamText(object, Http2TextForm::Response) : GetKitHttpHeaderText(object);
}

}  // namespace

bool SseCapture::Start(const HttpRequestState& request, HttpResponseState& response, SseStreamState& sse,
                       kit::KitObject& part, int32_t streamId, bool http2, const TransactionTimings& timings) {
    std::string headerText = ResponseText(&part, http2);
    std::string raw = http2 ? ReadHeaderStreamText(&part) : std::string{};
    if (!IsSseCandidate(headerText, raw, http2)) return false;

    response.Id = request.Id;
    response.HeaderText = headerText;
    response.StatusCode = GetStatusCode(headerText);
    response.StreamId = static_cast<uint32_t>(streamId);
    response.ContentSizeRaw = response.ContentSizeUnzip = 0;
    response.Timings = timings;
    response.IsWebsocket = 0;
    response.IsSse = 1;
    response.ResponseGrpcMessageCount = 0;
    response.GrpcStatus.clear();
    response.GrpcStatusMessage.clear();
    response.ResponseMetadataRaw = raw;
    SplitTrailerBlock(response.ResponseMetadataRaw, response.TrailersRaw);

    sse.Start({response.Id, response.IsModified, timings, static_cast<uint32_t>(streamId)},
              GetResponseContentEncoding(headerText, raw, http2));
    ResponseMessage head = ToResponseMessage(response);
    (void)sender_.SendResponseMessage(head);
    Pump(sse, part);
    return true;
}

bool SseCapture::TryStartHttp2(Http2StreamState& record, kit::KitObject& part, int32_t streamId) {
    record.sse.MarkChecked();
    if (streamId == 0 || record.Excluded || record.request.Id == 0) return false;
    return Start(record.request, record.response, record.sse, part, streamId, true, record.timings);
}

bool SseCapture::TryStartHttp1(const HttpRequestState& request, HttpResponseState& response, bool excluded,
                               SseStreamState& sse, kit::KitObject& part, const TransactionTimings& timings) {
    sse.MarkChecked();
    if (excluded || request.Id == 0) return false;
    return Start(request, response, sse, part, 0, false, timings);
}

SseCapture::PartResult SseCapture::OnHttp1ResponsePart(const HttpRequestState& request, HttpResponseState& response,
                                                       bool excluded, SseStreamState& sse, kit::KitObject& part,
                                                       const TransactionTimings& timings) {
    if (sse.active()) {
        Pump(sse, part);
        return PartResult::Pumped;
    }
    if (sse.checked()) return PartResult::NotEventStream;
    return TryStartHttp1(request, response, excluded, sse, part, timings) ? PartResult::Started
                                                                          : PartResult::NotEventStream;
}

void SseCapture::Pump(SseStreamState& sse, kit::KitObject& object) {
    if (const kit::KitStream* body = object.stream(kit::kStreamBody)) sse.Pump(*body, sink_, Now());
}

void SseCapture::Finish(HttpResponseState& response, SseStreamState& sse, SseEndReason reason,
                        kit::KitObject* complete, bool http2) {
    if (!sse.active()) return;
    SseFinalValues values;
    values.IsModified = response.IsModified;
    values.Timings = response.Timings;
    const kit::KitStream* body = complete ? complete->stream(kit::kStreamBody) : nullptr;
    if (complete != nullptr) {
        // The last bytes go through the decoder first, so its count is final.
        Pump(sse, *complete);
        values.fromObject = true;
        response.HeaderText = ResponseText(complete, http2);
        response.StatusCode = GetStatusCode(response.HeaderText);
        const int64_t rawSize = body ? static_cast<int64_t>(body->size()) : 0;
        response.ContentSizeRaw = static_cast<uint32_t>(ClipStreamSize(rawSize));
        if (sse.decoderIdentity())
            response.ContentSizeUnzip =
                body ? static_cast<uint32_t>(ClipStreamSize(GetDecodedContentSize(response.HeaderText, *body))) : 0;
        else
            response.ContentSizeUnzip = static_cast<uint32_t>(ClipStreamSize(static_cast<int64_t>(sse.decodedBytes())));
        if (http2) {
            response.ResponseMetadataRaw = ReadHeaderStreamText(complete);
            SplitTrailerBlock(response.ResponseMetadataRaw, response.TrailersRaw);
        } else {
            response.ResponseMetadataRaw.clear();
            response.TrailersRaw.clear();
        }
        values.ContentSizeRaw = response.ContentSizeRaw;
        values.ContentSizeUnzip = response.ContentSizeUnzip;
    }
    values.ResponseMetadataRaw = response.ResponseMetadataRaw;
    values.TrailersRaw = response.TrailersRaw;
    sse.Finish(reason, body, values, sink_, Now());
    if (!values.fromObject) {
        response.ContentSizeRaw = values.ContentSizeRaw;
        response.ContentSizeUnzip = values.ContentSizeUnzip;
    }
}

void SseCapture::EndReplacedByHttp2Request(HttpResponseState& response, SseStreamState& sse,
                                           const TransactionTimings& timings) {
    if (sse.active()) {
        response.Timings = timings;
        Finish(response, sse, SseEndReason::ReplacedByNewRequest, nullptr, false);
    } else if (sse.checked()) {
        sse.Reset();
    }
}

}  // namespace corvane
