#include "service/streams/StreamMessages.h"

namespace corvane {

NewRequestMessage ToNewRequestMessage(const HttpRequestState& r) {
    NewRequestMessage m;
    m.Key = {r.Id, r.IsModified, r.Timings, r.Timestamp};
    m.ProcessId = r.ProcessId;
    m.User = r.User;
    m.App = r.App;
    m.Is64bit = r.Is64bit;
    m.IsClient = r.IsClient;
    m.IpAddr = r.IpAddr;
    m.Url = r.Url;
    m.HeaderText = r.HeaderText;
    m.ContentSizeRaw = r.ContentSizeRaw;
    m.ContentSizeUnzip = r.ContentSizeUnzip;
    m.ConnectionId = r.ConnectionId;
    m.ProtocolVersion = r.ProtocolVersion;
    m.StreamId = r.StreamId;
    m.NegotiatedAlpn = r.NegotiatedAlpn;
    m.IsGrpc = r.IsGrpc;
    m.GrpcService = r.GrpcService;
    m.GrpcMethod = r.GrpcMethod;
    m.GrpcEncoding = r.GrpcEncoding;
    m.GrpcAcceptEncoding = r.GrpcAcceptEncoding;
    m.RequestMetadataRaw = r.RequestMetadataRaw;
    m.RequestGrpcMessageCount = r.RequestGrpcMessageCount;
    m.IsWebsocket = r.IsWebsocket;
    return m;
}

ResponseMessage ToResponseMessage(const HttpResponseState& r) {
    ResponseMessage m;
    m.Key = {r.Id, r.IsModified, r.Timings, r.Timestamp};
    m.StatusCode = r.StatusCode;
    m.HeaderText = r.HeaderText;
    m.ContentSizeRaw = r.ContentSizeRaw;
    m.ContentSizeUnzip = r.ContentSizeUnzip;
    m.IsWebsocket = r.IsWebsocket;
    m.StreamId = r.StreamId;
    m.GrpcStatus = r.GrpcStatus;
    m.GrpcStatusMessage = r.GrpcStatusMessage;
    m.ResponseMetadataRaw = r.ResponseMetadataRaw;
    m.TrailersRaw = r.TrailersRaw;
    m.ResponseGrpcMessageCount = r.ResponseGrpcMessageCount;
    m.IsSse = r.IsSse;
    return m;
}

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
