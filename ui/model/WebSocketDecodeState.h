#pragma once
// The messages view keeps per-record WebSocket decoding state (inflate streams,
// decoded-payload caches, the negotiated extension). The view defines it; the
// record only owns it, so the model knows nothing but how to destroy it.

namespace corvane {

class WebSocketDecodeState {
public:
    virtual ~WebSocketDecodeState() = default;

protected:
    WebSocketDecodeState() = default;
    WebSocketDecodeState(const WebSocketDecodeState&) = delete;
    WebSocketDecodeState& operator=(const WebSocketDecodeState&) = delete;
};

}  // namespace corvane
