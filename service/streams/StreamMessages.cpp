#include "service/streams/StreamMessages.h"

namespace corvane {

void FillStreamRequest(HttpRequestState& request, const ConnectionSession& session, int32_t streamId, bool isTls) {
    request = HttpRequestState{};
    request.ProcessId = session.request.ProcessId;
    request.User = session.request.User;
    request.App = session.request.App;
    request.Is64bit = session.request.Is64bit;
    request.IsClient = session.request.IsClient;
    request.IpAddr = session.request.IpAddr;
    request.NegotiatedAlpn = session.request.NegotiatedAlpn;
    request.IsTls = isTls ? 1 : 0;
    request.StreamId = static_cast<uint32_t>(streamId);
    request.ProtocolVersion = kProtocolVersionHttp2;
    request.ConnectionId = session.connectionSequence;
}

}  // namespace corvane
