#pragma once
// The channel records of the two transaction states: the states' field names
// are the records' wire names.

#include "ipc/IpcRecords.h"
#include "service/ConnectionSession.h"

namespace corvane {

inline NewRequestMessage ToNewRequestMessage(const HttpRequestState& r) {
    NewRequestMessage m;
    m.Key.Id = r.Id;
    m.Key.IsModified = r.IsModified;
    m.Key.Timings = r.Timings;
    m.Key.Timestamp = r.Timestamp;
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

inline ResponseMessage ToResponseMessage(const HttpResponseState& r) {
    ResponseMessage m;
    m.Key.Id = r.Id;
    m.Key.IsModified = r.IsModified;
    m.Key.Timings = r.Timings;
    m.Key.Timestamp = r.Timestamp;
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

}  // namespace corvane
