#include "service/streams/StreamCapture.h"

#include "service/streams/StreamSessionState.h"

namespace corvane {

SseCapture::PartResult StreamCapture::OnHttp1ResponsePart(ConnectionSession& session, const HttpRequestState& request,
                                                          HttpResponseState& response, bool excluded,
                                                          kit::KitObject& part, const TransactionTimings& timings) {
    return sse_.OnHttp1ResponsePart(request, response, excluded, StreamsOf(session).sse, part, timings);
}

bool StreamCapture::FinishHttp1EventStream(ConnectionSession& session, HttpResponseState& response,
                                           kit::KitObject& complete) {
    SseStreamState& sse = StreamsOf(session).sse;
    if (!sse.active()) {
        sse.Reset();
        return false;
    }
    sse_.Finish(response, sse, SseEndReason::CompleteResponse, &complete, false);
    return true;
}

void StreamCapture::OnHttp1Request(ConnectionSession& session) {
    SseStreamState& sse = StreamsOf(session).sse;
    if (sse.active())
        sse_.Finish(sse, SseEndReason::ReplacedByNewRequest);
    else
        sse.Reset();
}

}  // namespace corvane
