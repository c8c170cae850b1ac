#pragma once
// The engine's side of server-sent events: recognises an event stream on the
// first part of a response, reports its head at once, pumps its body as the
// kit reports more of it, and ends it with the final response state and the
// summary. The same road serves an HTTP/1 connection (one stream per
// connection) and each HTTP/2 stream; the parsing and the records are the
// SseStreamState's.

#include <cstdint>

#include "ipc/HttpTransactionSender.h"
#include "platform/base/Clock.h"
#include "service/ConnectionSession.h"
#include "service/assembly/SseStream.h"

namespace corvane::kit {
class KitObject;
}

namespace corvane {

struct Http2StreamState;

class SseCapture {
public:
    SseCapture(HttpTransactionSender& sender, const Clock& clock) : sender_(sender), sink_(sender), clock_(clock) {}

    // The SSE test of an HTTP/2 stream's first response part (a captured,
    // not excluded stream whose response is an event stream with a coding
    // that streams). When it holds, the stream starts with the record's
    // timings, its head goes out and the part is pumped: true (verdict 7).
    bool TryStartHttp2(Http2StreamState& record, kit::KitObject& part, int32_t streamId);
    // The same for the current exchange of an HTTP/1 connection.
    bool TryStartHttp1(const HttpRequestState& request, HttpResponseState& response, bool excluded,
                       SseStreamState& sse, kit::KitObject& part, const TransactionTimings& timings);

    enum class PartResult {
        NotEventStream,  // the part is the caller's to answer
        Started,         // the response became an event stream now (verdict 7)
        Pumped,          // a running event stream took the part (verdict 7)
    };
    // An HTTP/1 response part: a running stream is pumped; a response not yet
    // checked is checked once and started when it is an event stream.
    PartResult OnHttp1ResponsePart(const HttpRequestState& request, HttpResponseState& response, bool excluded,
                                   SseStreamState& sse, kit::KitObject& part, const TransactionTimings& timings);

    void Pump(SseStreamState& sse, kit::KitObject& object);
    // Ends a running stream; its closing records carry the response's
    // IsModified and Timings as the caller has brought them up to date. With
    // the complete object the response's sizes and texts are refreshed from it
    // first (HTTP/2: its header block with the trailers split off), else they
    // come from the stream's byte counts.
    void Finish(HttpResponseState& response, SseStreamState& sse, SseEndReason reason, kit::KitObject* complete,
                bool http2);
    // A complete HTTP/2 request arrived on the connection of an HTTP/1
    // exchange: its running event stream ends (reason 3) with the
    // connection's `timings`, and a response that was only checked is
    // checked afresh.
    void EndReplacedByHttp2Request(HttpResponseState& response, SseStreamState& sse,
                                   const TransactionTimings& timings);

private:
    bool Start(const HttpRequestState& request, HttpResponseState& response, SseStreamState& sse,
               kit::KitObject& part, int32_t streamId, bool http2, const TransactionTimings& timings);
    int64_t Now() const { return clock_.CounterMs(); }

    HttpTransactionSender& sender_;
    HttpTransactionSseSink sink_;
    const Clock& clock_;
};

}  // namespace corvane
