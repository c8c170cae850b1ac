#include "service/streams/GrpcCapture.h"

#include <algorithm>
#include <string>

#include "platform/capturekit/KitObject.h"
#include "service/assembly/HeaderText.h"
#include "service/streams/Http2StreamText.h"
#include "service/streams/RequestBodyPump.h"
#include "service/streams/StreamMessages.h"
#include "service/streams/StreamSessionState.h"

namespace corvane {

namespace {

std::string ReadBody(const kit::KitObject& object, uint64_t cap) {
    const kit::KitStream* body = object.stream(kit::kStreamBody);
    if (body == nullptr || body->size() == 0) return {};
    std::string bytes(static_cast<size_t>(std::min<uint64_t>(body->size(), cap)), '\0');
    int64_t got = body->readAt(0, bytes.data(), bytes.size());
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

}  // namespace

bool GrpcCapture::TakeRequestPart(ConnectionSession& session, Http2StreamState& record, kit::KitObject& part,
                                  int32_t streamId) {
    if (record.grpcStreaming) {
        if (record.request.IsGrpc == 0) return false;
        if (record.request.Id != 0) PumpRequestStream(record, part);
        return true;
    }
    std::string text = BuildHttp2StreamText(&part, Http2TextForm::Request);
    std::string raw = ReadHeaderStreamText(&part);
    if (!IsGrpcHeaderBlock(text) || raw.empty() || !record.pin) return false;

    const bool isTls = hooks_.IsTls(session);
    FillStreamRequest(record.request, session, streamId, isTls);
    record.request.HeaderText = text;
    record.request.RequestMetadataRaw = raw;
    record.request.Url = BuildRequestUrl(text, isTls);
    GrpcRequestFields grpc = DetectGrpcRequest(text, raw);
    record.request.IsGrpc = grpc.IsGrpc;
    record.request.GrpcService = grpc.GrpcService;
    record.request.GrpcMethod = grpc.GrpcMethod;
    record.request.GrpcEncoding = grpc.GrpcEncoding;
    record.request.GrpcAcceptEncoding = grpc.GrpcAcceptEncoding;
    record.response = HttpResponseState{};
    record.response.StreamId = static_cast<uint32_t>(streamId);
    record.streamedRequest = true;
    record.grpcStreaming = true;
    record.grpcOpen = false;
    record.requestDataSeen = false;
    record.requestBytesConsumed = 0;
    record.grpcSplitter = GrpcRequestSplitter(record.request.GrpcEncoding, kGrpcMaxPendingBytes,
                                              kGrpcStreamFromBytes, GetGrpcFramingOfHeaders(text));

    record.Excluded = !hooks_.DecideCapture(*record.pin, session, text, isTls);
    // An excluded stream stays in this mode: its parts flow on untouched.
    if (record.Excluded) return true;

    const int64_t now = Now();
    record.request.Id = record.response.Id = hooks_.NextTransactionId();
    if (record.timings.sendStart == 0) record.timings.sendStart = now;
    record.timings.sendEnd = now;
    record.timings.conStart = session.timings.conStart;
    record.timings.conEnd = session.timings.conEnd;
    record.request.Timings = record.timings;
    record.grpcOpen = true;
    // A streamed gRPC request is never held, so it is reported at once.
    NewRequestMessage head = ToNewRequestMessage(record.request);
    (void)sender_.SendNewRequestMessage(head);
    PumpRequestStream(record, part);
    return true;
}

void GrpcCapture::PumpRequestStream(Http2StreamState& record, kit::KitObject& object) {
    if (!record.grpcOpen || record.request.Id == 0) return;
    const PumpResult result = PumpRequestBody(sender_, hooks_, clock_, record, object, [&](const uint8_t* bytes, size_t n) {
        // Made first, the share goes back after the entries it holds.
        GrpcDecodedShare share(decodedBudget_);
        std::vector<GrpcMessageEntry> entries;
        record.grpcSplitter.Feed(bytes, n, entries, share);
        (void)SendEntries(record.request.Id, 0, entries);
        share.LogRefused(overBudget_, clock_.TickCount(), record.request.Id);
    });
    // The content stream was cut back: start over from there, report nothing.
    if (result == PumpResult::CutBack) record.grpcSplitter.DropPending();
}

void GrpcCapture::FinishRequestStream(Http2StreamState& record, kit::KitObject& object) {
    if (!record.grpcOpen || record.request.Id == 0) return;
    record.timings.sendEnd = Now();
    record.request.Timings = record.timings;
    PumpRequestStream(record, object);
    std::vector<GrpcMessageEntry> rest;
    record.grpcSplitter.Flush(rest);
    (void)SendEntries(record.request.Id, 0, rest);
}

std::vector<GrpcMessageEntry> GrpcCapture::SplitRequestBody(HttpRequestState& request, const kit::KitObject& object,
                                                            GrpcDecodedShare& share) {
    request.RequestGrpcMessageCount = 0;
    if (request.IsGrpc == 0) return {};
    std::string body = ReadBody(object, kGrpcMaxWholeBody);
    auto entries =
        ParseGrpcMessages(reinterpret_cast<const uint8_t*>(body.data()), body.size(), request.GrpcEncoding, share,
                          GetGrpcFramingOfHeaders(request.HeaderText));
    request.RequestGrpcMessageCount = static_cast<uint32_t>(entries.size());
    share.LogRefused(overBudget_, clock_.TickCount(), request.Id);
    return entries;
}

std::vector<GrpcMessageEntry> GrpcCapture::PrepareResponse(const HttpRequestState& request,
                                                           HttpResponseState& response,
                                                           const kit::KitObject& object, GrpcDecodedShare& share) {
    GrpcStatusFields status;
    response.ResponseGrpcMessageCount = 0;
    const bool grpc = ReadGrpcStatus(request.IsGrpc != 0, response.HeaderText, response.ResponseMetadataRaw,
                                     response.TrailersRaw, status);
    response.GrpcStatus = status.GrpcStatus;
    response.GrpcStatusMessage = status.GrpcStatusMessage;
    if (!grpc) return {};
    std::string body = ReadBody(object, kGrpcMaxWholeBody);
    std::string webTrailers;
    auto entries = ParseGrpcMessages(
        reinterpret_cast<const uint8_t*>(body.data()), body.size(),
        GetResponseGrpcEncoding(response.HeaderText, response.ResponseMetadataRaw, response.TrailersRaw), share,
        GetResponseGrpcFraming(request.HeaderText, response.HeaderText), &webTrailers);
    TakeGrpcWebTrailers(webTrailers, response.TrailersRaw, response.GrpcStatus, response.GrpcStatusMessage);
    response.ResponseGrpcMessageCount = static_cast<uint32_t>(entries.size());
    share.LogRefused(overBudget_, clock_.TickCount(), response.Id != 0 ? response.Id : request.Id);
    return entries;
}

bool GrpcCapture::SendEntries(uint32_t id, uint32_t direction, const std::vector<GrpcMessageEntry>& entries) {
    if (entries.empty()) return true;
    return SendGrpcEntries(sender_, id, direction, entries, clock_);
}

}  // namespace corvane
