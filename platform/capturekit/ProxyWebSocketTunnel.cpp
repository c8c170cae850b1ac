// A connection after a 101 answer to a WebSocket upgrade: frames go to the
// filters and on, a bad frame ends the connection.

#include "platform/capturekit/ProxyConnection.h"

#include "platform/capturekit/ProxyConnectionShared.h"
#include "platform/capturekit/ProxyKit.h"

namespace corvane::kit {

using namespace proxy;

ProxyConnection::WebSocketStart ProxyConnection::StartWebSocket() {
    if (!ReportObjects()) return WebSocketStart::NotWebSocket;
    auto deflate = WebSocketDeflateFrom101(response_.parser.head().headerLines);
    // not a WebSocket answer, or framing the kit cannot follow
    if (!deflate) return WebSocketStart::NotWebSocket;
    WebSocketLimits limits;
    limits.inflateBudget = kit_.options().decodedBudget.get();
    ws_ = std::make_unique<WebSocketLayer>(deflate.value(), limits);
    mode_ = Mode::WebSocket;
    std::string fromClient, fromServer;
    TakeUnconsumed(fromClient, fromServer);
    if (!fromServer.empty() && !FeedWebSocket(WebSocketSide::Server, fromServer)) return WebSocketStart::Failed;
    if (!fromClient.empty() && !FeedWebSocket(WebSocketSide::Client, fromClient)) return WebSocketStart::Failed;
    return mode_ != Mode::Closing ? WebSocketStart::Started : WebSocketStart::Failed;
}

bool ProxyConnection::FeedWebSocket(WebSocketSide from, std::string_view bytes) {
    // A read can hold thousands of small frames; the layer hands them out in
    // turns, each released before the next turn is parsed.
    if (!FeedWebSocketTurn(from, bytes)) return false;
    while (ws_ && ws_->backlogged(from))
        if (!FeedWebSocketTurn(from, {})) return false;
    return true;
}

bool ProxyConnection::FeedWebSocketTurn(WebSocketSide from, std::string_view bytes) {
    std::vector<std::unique_ptr<KitObject>> frames;
    Status fed = ws_->Receive(from, bytes, frames);
    auto* pf = kit_.filterHandler();
    Side to = from == WebSocketSide::Client ? Side::Server : Side::Client;
    for (auto& frame : frames) {
        wsFrame_ = frame.get();
        wsPosted_ = nullptr;
        wsPostedCopy_.reset();
        if (pf && id_ != 0) {
            for (int i = 0; i < frame->streamCount(); ++i) frame->stream(i)->seek(0);
            SendWaiting();
            pf->dataAvailable(id_, *frame);
        } else {
            wsPosted_ = frame.get();
        }
        // A read-only frame cannot be posted back; it goes on as it came.
        if (wsPosted_ == nullptr && frame->isReadOnly()) wsPosted_ = frame.get();
        wsFrame_ = nullptr;
        if (mode_ != Mode::WebSocket) return false;
        auto out = ws_->Release(from, wsPosted_);
        wsPosted_ = nullptr;
        wsPostedCopy_.reset();
        if (!out) {
            EndAfterFault("WebSocket frame: " + out.error());
            return false;
        }
        if (!out.value().empty()) AppendOut(to, out.value());
        if (mode_ == Mode::Closing) return false;
    }
    if (!fed) {
        EndAfterFault(std::string(from == WebSocketSide::Client ? "WebSocket from the client: "
                                                                : "WebSocket from the server: ") +
                      fed.error());
        return false;
    }
    return true;
}

}  // namespace corvane::kit
