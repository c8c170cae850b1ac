#pragma once
// A captured message's body as one string, for tests that compare it with
// what a peer sent.

#include <string>

#include "ui/model/HttpTransaction.h"

namespace corvane::test {

// Every block of the side, in order; without WebSocket blocks when
// `withWebSocket` is false, since an upgraded connection keeps its messages
// on the same side as the HTTP body.
inline std::string Body(const TransactionMessage& side, bool withWebSocket = true) {
    std::string out;
    for (const ContentBlock& b : side.Blocks)
        if (withWebSocket || !b.IsWebSocket) out += b.View();
    return out;
}

// The HTTP body alone: the side's blocks without its WebSocket messages.
inline std::string HttpBody(const TransactionMessage& side) { return Body(side, false); }

}  // namespace corvane::test
