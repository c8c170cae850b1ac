// HTTP/1 exchanges of a connection: each parser step of a request or a
// response goes to the filters and on to the peer, posted objects go back on
// the wire, and the kit answers (400, 502) where a head cannot go on.

#include "platform/base/DiagnosticSink.h"
#include "platform/capturekit/ProxyConnection.h"

#include <algorithm>
#include <cinttypes>

#include "platform/capturekit/Http1Message.h"
#include "platform/capturekit/ProxyConnectionShared.h"
#include "platform/capturekit/ProxyKit.h"
#include "platform/capturekit/ProxyRouting.h"

namespace corvane::kit {

using namespace proxy;

ProxyConnection::StepOutcome ProxyConnection::HandleHttp1Step(Direction& d, Side side, const Http1Step& step,
                                                             std::string_view raw, bool atHead) {
    const bool client = side == Side::Client;
    bool ok = true;
    switch (step.kind) {
        case Http1StepKind::NeedMore:
            d.CompactInput();
            return StepOutcome::NeedMore;
        case Http1StepKind::Error:
            // A head nothing of which has gone on yet can still be answered;
            // a message cut off in its body can only end the connection.
            if (atHead) {
                if (client)
                    EndWithAnswer(kBadRequest, "malformed request: " + d.parser.error());
                else
                    AnswerBadResponseHead();
                return StepOutcome::Answered;
            }
            Fail(((client ? "malformed request: " : "malformed response: ") + d.parser.error()).c_str());
            return StepOutcome::Failed;
        case Http1StepKind::Head:
            ok = client ? OnRequestHead() : OnResponseHead();
            break;
        case Http1StepKind::Body:
            ok = OnBody(side, raw, step.body);
            break;
        case Http1StepKind::End:
            ok = OnMessageEnd(side, raw);
            break;
    }
    return ok ? StepOutcome::Done : StepOutcome::Refused;
}

bool ProxyConnection::ProcessRequests() {
    while (mode_ == Mode::Http && !requestsRefused_) {
        std::string_view view(request_.in);
        view.remove_prefix(request_.inPos);
        const bool atHead = request_.parser.idle();
        Http1Step step;
        if (plainProxy_ && atHead && !view.empty()) {
            // The head is read whole by a parser of its own first: where it
            // goes decides the upstream connection, which has to be open (and
            // the earlier answers out, when it changes) before the head is
            // handled.
            Http1Parser& probe = headProbe_;
            probe.Reset();
            step = probe.Next(view);
            if (step.kind == Http1StepKind::NeedMore) {
                request_.CompactInput();
                return true;
            }
            if (step.kind == Http1StepKind::Head) {
                std::string authority, path, host;
                uint16_t port = 0;
                if (!SplitAbsoluteTarget(probe.head().target, authority, path) ||
                    !SplitAuthority(authority, 80, host, port)) {
                    EndWithAnswer(kBadRequest, "request without an absolute http target");
                    return true;
                }
                if (authority != authority_ || !server_.valid()) {
                    if (!slots_.empty()) return true;  // resumes once the earlier answers are out
                    CloseUpstream();
                    if (!OpenUpstream(host, port)) {
                        EndWithAnswer(kBadGateway, {});
                        return true;
                    }
                    authority_ = authority;
                }
            }
            std::swap(request_.parser, probe);
        } else {
            step = request_.parser.Next(view);
        }
        StepOutcome outcome = HandleHttp1Step(request_, Side::Client, step, view.substr(0, step.consumed), atHead);
        if (outcome == StepOutcome::NeedMore || outcome == StepOutcome::Answered) return true;
        if (outcome == StepOutcome::Failed) return false;
        bool ok = outcome == StepOutcome::Done;
        if (mode_ != Mode::Http) return ok && mode_ != Mode::Closing;
        request_.inPos += step.consumed;
        if (!ok) return false;
        if (closeAfterRequest_ && request_.parser.idle()) {
            // That was the client's last request: what it sends after it is
            // not read as another.
            requestsRefused_ = true;
            EndIfAllAnswered();
        }
    }
    return mode_ != Mode::Closing;
}

bool ProxyConnection::ProcessResponses(std::string_view fresh) {
    // Bytes just read are parsed where they lie while nothing waits before
    // them, so the body of a large download is not copied into the buffer on
    // its way through. Anything but a piece of body goes by the buffer, where
    // a switch to another protocol finds the bytes behind it.
    bool direct = !fresh.empty() && response_.inPos == response_.in.size();
    if (direct) {
        response_.in.clear();
        response_.inPos = 0;
    } else {
        response_.in.append(fresh);
    }
    auto toBuffer = [&](std::string_view rest) {
        response_.in.assign(rest);
        response_.inPos = 0;
        direct = false;
    };
    while (mode_ == Mode::Http) {
        std::string_view view = direct ? fresh : std::string_view(response_.in).substr(response_.inPos);
        const bool atHead = response_.parser.idle();
        Http1Step step = response_.parser.Next(view);
        if (direct && step.kind != Http1StepKind::Body) {
            // No view of these steps points into the input but the raw bytes.
            toBuffer(view);
            view = response_.in;
        }
        StepOutcome outcome =
            HandleHttp1Step(response_, Side::Server, step, view.substr(0, step.consumed), atHead);
        if (outcome == StepOutcome::Answered) {
            if (direct) toBuffer(view);
            return true;
        }
        if (outcome == StepOutcome::NeedMore) return true;
        if (outcome == StepOutcome::Failed) return false;
        bool ok = outcome == StepOutcome::Done;
        if (mode_ != Mode::Http) {
            if (direct) toBuffer(view.substr(step.consumed));
            // After an upgrade the bytes behind the answer belong to the new protocol.
            if (mode_ == Mode::Raw) return true;
            return false;
        }
        if (direct)
            fresh.remove_prefix(step.consumed);
        else
            response_.inPos += step.consumed;
        if (!ok) return false;
        if (response_.parser.switchedProtocols()) {
            if (direct) toBuffer(fresh);
            // Only an answer that is no WebSocket goes on as raw bytes; a bad
            // frame right behind the 101 ends the connection as it would a
            // moment later.
            if (StartWebSocket() == WebSocketStart::NotWebSocket) SwitchToRaw();
            return mode_ != Mode::Closing;
        }
        // With nothing left the parser is still asked: a body that has all
        // its bytes ends without any more of them.
    }
    if (direct) toBuffer(fresh);
    return mode_ != Mode::Closing;
}

bool ProxyConnection::ReportObjects() const {
    return filtered_ && (filters_.load() & FilterBit(kFilterHttp)) && kit_.filterHandler() != nullptr;
}

void ProxyConnection::BeginUpstreamRequest(const std::string& method) {
    response_.parser.ExpectResponseTo(method);
    slots_.push_back({});
}

PartVerdict ProxyConnection::AskPart(Direction& d) {
    auto* pf = kit_.filterHandler();
    if (!pf) return PartVerdict::Pass;
    d.object->stream(kStreamBody)->seek(0);
    SendWaiting();  // the peers need not wait for the handler
    PartVerdict v = pf->dataPartAvailable(id_, *d.object);
    switch (v) {
        case PartVerdict::Hold:
        case PartVerdict::FlowAndDeliver:
        case PartVerdict::Pass:
        case PartVerdict::ForwardAndReportNext:
            return v;
    }
    return PartVerdict::Pass;
}

bool ProxyConnection::StartMessage(Side side, std::string_view startLine, std::string_view headerLines) {
    Direction& d = side == Side::Client ? request_ : response_;
    auto send = [&](std::string_view bytes) {
        side == Side::Client ? SendToServerSide(bytes) : SendToClientSide(bytes);
    };
    auto head = [&]() -> std::string_view {
        headOut_.assign(startLine);
        headOut_.append(headerLines);
        return headOut_;
    };
    if (!ReportObjects()) {
        d.mode = MessageMode::Plain;
        send(head());
        return true;
    }
    d.object = NewHttpObject(side == Side::Client ? kObjectHttpRequest : kObjectHttpResponse, startLine, headerLines);
    PartVerdict v = AskPart(d);
    if (mode_ != Mode::Http) return false;
    switch (v) {
        case PartVerdict::Pass:
            d.mode = MessageMode::Pass;
            d.object.reset();
            break;
        case PartVerdict::FlowAndDeliver:
            d.mode = MessageMode::Flow;
            break;
        case PartVerdict::ForwardAndReportNext:
            d.mode = MessageMode::ForwardReport;
            break;
        case PartVerdict::Hold:
            d.mode = MessageMode::Hold;
            return true;  // nothing goes out until the object is posted
    }
    // The body goes on as it comes; the object keeps only the capture's copy.
    if (d.object) d.object->stream(kStreamBody)->allowCut();
    send(head());
    return true;
}

bool ProxyConnection::OnRequestHead() {
    const Http1Head& h = request_.parser.head();
    std::string_view startLine = h.startLine;
    if (plainProxy_) {
        std::string authority, path;
        SplitAbsoluteTarget(h.target, authority, path);
        startOut_.assign(h.method).append(" ").append(path).append(" ").append(h.version).append("\r\n");
        startLine = startOut_;
    }
    request_.method = h.method;
    request_.answered = false;
    request_.bodyAllowed = true;
    // "Connection: close", or HTTP/1.0 without keep-alive: the client reads
    // its answer to the connection's end.
    if (h.connectionClose) closeAfterRequest_ = true;
    // Proxy-Connection speaks to the proxy (here, the kit); the server never sees it.
    fieldsOut_.clear();
    AppendWithoutField(fieldsOut_, h.headerLines, "proxy-connection");
    if (!StartMessage(Side::Client, startLine, fieldsOut_)) return false;
    if (request_.mode != MessageMode::Hold) {
        BeginUpstreamRequest(h.method);
    } else if (slots_.empty() && !h.noBody && h.version == "HTTP/1.1" && ExpectsContinue(h.headerLines)) {
        // The server cannot invite the body of a held request, so the kit
        // does; otherwise the client waits out its own time-out first.
        AppendOut(Side::Client, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    return true;
}

bool ProxyConnection::OnResponseHead() {
    if (slots_.empty()) {
        Fail("response without a request");
        return false;
    }
    const Http1Head& h = response_.parser.head();
    response_.bodyAllowed = !h.noBody;
    if (h.interim) {
        // "100 Continue" and the like are no answer of their own: reporting
        // them would pair the request with them instead of its real response.
        response_.mode = MessageMode::Plain;
        SendToClientSide(h.startLine + h.headerLines);
        return true;
    }
    // The body is framed by Transfer-Encoding; a Content-Length left beside
    // it would tell the client another end.
    if (h.lengthOverridden) return StartMessage(Side::Server, h.startLine, WithoutField(h.headerLines, "content-length"));
    return StartMessage(Side::Server, h.startLine, h.headerLines);
}

bool ProxyConnection::OnBody(Side side, std::string_view raw, std::string_view body) {
    Direction& d = side == Side::Client ? request_ : response_;
    auto send = [&](std::string_view bytes) {
        if (bytes.empty()) return;
        side == Side::Client ? SendToServerSide(bytes) : SendToClientSide(bytes);
    };
    switch (d.mode) {
        case MessageMode::Plain:
        case MessageMode::Pass:
        case MessageMode::None:
            send(raw);
            return true;
        case MessageMode::Flow:
        case MessageMode::ForwardReport:
            send(raw);
            break;
        case MessageMode::Hold:
            break;
    }
    if (body.empty()) return true;
    KitStream* stream = d.object->stream(kStreamBody);
    stream->seek(0, SeekOrigin::End);
    if (stream->write(body) < 0) {
        Fail("cannot keep the message body");
        return false;
    }
    if (d.mode == MessageMode::ForwardReport) {
        PartVerdict v = AskPart(d);
        if (mode_ != Mode::Http) return false;
        if (v == PartVerdict::Pass) {
            d.mode = MessageMode::Pass;
            d.object.reset();
        } else if (v != PartVerdict::ForwardAndReportNext) {
            d.mode = MessageMode::Flow;  // bytes already went; the rest follows them
        }
    }
    return true;
}

bool ProxyConnection::OnMessageEnd(Side side, std::string_view raw) {
    Direction& d = side == Side::Client ? request_ : response_;
    MessageMode mode = d.mode;
    d.mode = MessageMode::None;
    if (mode != MessageMode::Hold && !raw.empty())
        side == Side::Client ? SendToServerSide(raw) : SendToClientSide(raw);
    if (mode == MessageMode::Flow || mode == MessageMode::ForwardReport || mode == MessageMode::Hold) {
        std::unique_ptr<KitObject> object = std::move(d.object);
        // The body reaches its file in the background; a failed write shows here.
        if (const KitStream* body = object->stream(kStreamBody); body && !body->good()) {
            Fail("cannot keep the message body");
            return false;
        }
        uint64_t tag = (++messageSerial_ << 2) | (mode == MessageMode::Hold ? 0 : kTagForwarded) |
                       (side == Side::Server ? kTagFromServer : 0);
        object->setKitTag(tag);
        for (int i = 0; i < object->streamCount(); ++i) object->stream(i)->seek(0);
        if (auto* pf = kit_.filterHandler()) {
            // What went on of the message reaches its peer before the handler
            // runs: the handler may take long over the whole object (decoding
            // a large compressed body, say), and the peer would otherwise wait
            // for the rest of a message it has all but a socket buffer of.
            Side peer = side == Side::Client ? Side::Server : Side::Client;
            bool peerOpen = peer == Side::Client ? client_.valid() : server_.valid();
            if (mode != MessageMode::Hold && peerOpen && !FlushBlocking(peer, 0)) {
                if (mode_ != Mode::Closing) Fail("peer stopped taking data");
                return false;
            }
            delivering_ = object.get();
            deliveringRequest_ = side == Side::Client;
            SendWaiting();  // the peers need not wait for the handler
            pf->dataAvailable(id_, *object);
            delivering_ = nullptr;
        }
        if (mode_ != Mode::Http) return false;
    }
    if (side == Side::Server && !response_.parser.head().interim) FinishResponseSlot();
    return true;
}

void ProxyConnection::FinishResponseSlot() {
    // The origin's answer said the connection ends after it ("Connection:
    // close", or HTTP/1.0 without keep-alive), and the client was handed
    // that header: it reads to the end of the connection, which has to come.
    const Http1Head& answer = response_.parser.head();
    const bool originCloses = answer.connectionClose && !answer.switchesProtocol;
    if (!slots_.empty()) slots_.pop_front();
    // A new wait for the origin (for a pipelined request) starts from here.
    originSince_ = 0;
    while (!slots_.empty() && slots_.front().local) {
        SendToClientSide(slots_.front().bytes);
        if (slots_.front().last) serverEof_ = true;  // the connection ends once the client has it
        slots_.pop_front();
    }
    if (originCloses) {
        requestsRefused_ = true;
        serverEof_ = true;
        return;
    }
    if (!answer.switchesProtocol) EndIfAllAnswered();
    if (slots_.empty() && plainProxy_ && request_.in.size() > request_.inPos) resumeRequests_ = true;
}

void ProxyConnection::EndIfAllAnswered() {
    if (!closeAfterRequest_ || !request_.parser.idle() || !slots_.empty()) return;
    requestsRefused_ = true;
    serverEof_ = true;  // the connection ends once the client has what is queued
}

void ProxyConnection::EndWithAnswer(std::string_view answer, const std::string& why, bool inTurn) {
    if (!why.empty()) LogDiagnostic("Capture kit connection %" PRIu64 " (%s) ended: %s", id_, authority_.c_str(), why.c_str());
    // Nothing more from the client is read as a request; the answer goes
    // after those owed for earlier requests, and then the connection ends.
    requestsRefused_ = true;
    if (inTurn && !slots_.empty() && server_.valid() && !serverEof_) {
        slots_.push_back({true, true, std::string(answer)});
        return;
    }
    AppendOut(Side::Client, answer);
    serverEof_ = true;
}

namespace {

std::string WithThousands(size_t n) {
    std::string digits = std::to_string(n);
    for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

}  // namespace

void ProxyConnection::AnswerBadResponseHead() {
    const std::string& error = response_.parser.error();
    LogDiagnostic("Capture kit connection %" PRIu64 " (%s) ended: malformed response: %s", id_, authority_.c_str(),
                  error.c_str());
    // The parser's reasons are its own fixed texts, never the server's bytes.
    const std::string why = error == kHeadOverLimitError
                                ? "the response head was larger than " +
                                      WithThousands(response_.parser.limits().maxHeadBytes) +
                                      " bytes, the most a head may hold"
                                : "the response was malformed (" + error + ")";
    const std::string body = "Bad Gateway: " + why + ".\r\n";
    const std::string startLine = "HTTP/1.1 502 Bad Gateway\r\n";
    const std::string fields = "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    // The answer to a HEAD request carries no body on the wire; the capture
    // keeps the reason all the same.
    const bool bodyAllowed = response_.parser.pendingMethod() != "HEAD";
    const std::string wireBody = bodyAllowed ? body : std::string();
    if (slots_.empty() || !ReportObjects()) {
        EndWithAnswer(startLine + fields + wireBody, {}, /*inTurn=*/false);
        return;
    }
    // The answer takes the server's place: it goes the way a response does,
    // so the filters see it (and may hold it, as any response) and the
    // client gets it in turn. Nothing more is read from the server.
    requestsRefused_ = true;
    response_.bodyAllowed = bodyAllowed;
    if (!StartMessage(Side::Server, startLine, fields) || !OnBody(Side::Server, wireBody, body) ||
        !OnMessageEnd(Side::Server, {}))
        return;
    serverEof_ = true;
}

void ProxyConnection::QueueToClient(std::string bytes) {
    if (slots_.empty()) {
        SendToClientSide(bytes);
        return;
    }
    slots_.push_back({true, false, std::move(bytes)});
}

void ProxyConnection::ApplyPosted(KitObject& object) {
    if (mode_ == Mode::Http2) {
        if (object.type() != kObjectHttp2Request && object.type() != kObjectHttp2Response) {
            h2PostStatus_ = KitStatus::InvalidParameter;
            return;
        }
        h2PostStatus_ = h2_->Post(object);
        // Inside the layer's own delivery the caller of Receive drains it.
        if (!h2Receiving_) PumpHttp2();
        return;
    }
    if (mode_ == Mode::WebSocket) {
        // Only the frame being delivered can be answered; it goes on once the
        // handler returns. A frame built in its place is kept until then.
        if (wsFrame_ == nullptr || wsPosted_ != nullptr ||
            (object.type() != kObjectWebSocketClient && object.type() != kObjectWebSocketServer))
            return;
        if (&object == wsFrame_) {
            wsPosted_ = wsFrame_;
        } else {
            wsPostedCopy_ = object.clone();
            wsPosted_ = wsPostedCopy_.get();
        }
        return;
    }
    if (mode_ != Mode::Http) return;
    bool kitMade = object.kitTag() != 0;
    bool forwarded = kitMade && (object.kitTag() & kTagForwarded);
    if (object.type() == kObjectHttpRequest) {
        if (forwarded) return;
        std::string start = object.stream(kStreamStartLine) ? object.stream(kStreamStartLine)->readAll() : "";
        std::string method = start.substr(0, start.find(' '));
        SendObject(object, true, true);
        BeginUpstreamRequest(method);
        return;
    }
    if (object.type() != kObjectHttpResponse) return;  // other objects have no HTTP/1 wire form here
    std::string start = object.stream(kStreamStartLine) ? object.stream(kStreamStartLine)->readAll() : "";
    int status = StatusCodeOf(start);
    bool statusAllowsBody = !(status >= 100 && status < 200) && status != 204 && status != 304;
    if (delivering_ != nullptr && deliveringRequest_) {
        // An answer in place of the request being delivered: the request is dropped.
        request_.answered = true;
        Http1Framing framing = FrameHttpObject(object, statusAllowsBody && request_.method != "HEAD");
        std::string bytes = framing.head;
        const KitStream* body = object.stream(kStreamBody);
        if (framing.sendBody && body && body->size() > 0) {
            std::string content = body->readAll();
            if (framing.chunked) {
                bytes += ChunkPrefix(content.size());
                bytes += content;
                bytes += kChunkSuffix;
            } else {
                bytes += content;
            }
        }
        if (framing.sendBody && framing.chunked) bytes += kLastChunk;
        QueueToClient(std::move(bytes));
        EndIfAllAnswered();
        return;
    }
    if (forwarded) return;
    bool bodyAllowed = statusAllowsBody;
    if (kitMade && (object.kitTag() & kTagFromServer)) bodyAllowed = response_.bodyAllowed;
    SendObject(object, false, bodyAllowed);
}

void ProxyConnection::SendObject(KitObject& object, bool toServer, bool bodyAllowed) {
    Http1Framing framing = FrameHttpObject(object, bodyAllowed);
    Side side = toServer ? Side::Server : Side::Client;
    auto send = [&](std::string_view bytes) { toServer ? SendToServerSide(bytes) : SendToClientSide(bytes); };
    send(framing.head);
    if (!framing.sendBody) return;
    const KitStream* body = object.stream(kStreamBody);
    uint64_t size = body ? body->size() : 0;
    std::string piece;
    for (uint64_t offset = 0; offset < size;) {
        piece.resize(static_cast<size_t>(std::min<uint64_t>(kBodyPiece, size - offset)));
        int64_t n = body->readAt(offset, piece.data(), piece.size());
        if (n <= 0) {
            Fail("cannot read a posted body");
            return;
        }
        piece.resize(static_cast<size_t>(n));
        offset += static_cast<uint64_t>(n);
        if (framing.chunked) {
            send(ChunkPrefix(piece.size()) + piece + std::string(kChunkSuffix));
        } else {
            send(piece);
        }
        if (OutBuffer(side).size() > kit_.options().highWatermark &&
            !FlushBlocking(side, kit_.options().highWatermark / 2))
            return;
    }
    if (framing.chunked) send(kLastChunk);
}

}  // namespace corvane::kit
