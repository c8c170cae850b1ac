#pragma once
// Transactions of every kind the capture produces, for the session file and
// serializer tests.

#include <memory>
#include <string>
#include <vector>

#include "ui/model/HttpTransaction.h"
#include "ui/model/TransactionRecord.h"

namespace corvane::test {

inline void FillPlain(HttpTransaction& t) {
    t.Id = 2;
    t.ClientId = 1;
    t.ConnectionId = 7;
    t.ProtocolVersion = 11;
    t.ProcessId = 4242;
    t.User = "o'neil (x)*!";
    t.App = "curl";
    t.IpAddr = "93.184.216.34:443";
    t.Url = "https://example.com/a b&c?q=100%";
    t.StatusCode = "200";
    t.Comment = "first \xc3\xa9";
    t.NegotiatedAlpn = "http/1.1";
    t.Timings = {1, 2, 1000, 1100, 1200, 3500, 9, 9};
    t.Request.HeaderText = "GET /a%20b HTTP/1.1\r\nHost: example.com\r\n\r\n";
    t.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 21\r\n\r\n";
    t.Response.ContentSizeRaw = 21;
    t.Response.ContentSizeUnzip = 21;
    std::string body = "<p>]]> \\x and \\r</p>\r\n";
    t.Response.AddBlockCopy(3, body.data(), static_cast<int>(body.size()), 1300);
}

inline void FillChunkedGzip(HttpTransaction& t) {
    t.Id = 4;
    t.ClientId = 2;
    t.ProtocolVersion = 11;
    t.Url = "http://example.com/data.json";
    t.StatusCode = "200";
    t.Request.HeaderText = "POST /data.json HTTP/1.1\r\nHost: example.com\r\nContent-Length: 5\r\n\r\n";
    t.Request.AddBlockCopy(5, "a=1&b", 5, 10);
    t.Response.HeaderText =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n";
    t.Response.ContentSizeRaw = 40;
    t.Response.ContentSizeUnzip = 18;
    t.Response.AddBlockCopy(6, "{\"a\":", 5, 11);
    t.Response.AddBlockCopy(7, "[1,2,3]}", 8, 12);
    t.Response.AddBlockCopy(8, "\r\n\r\n\r\n", 5, 13);
}

inline void FillBinary(HttpTransaction& t) {
    t.Id = 6;
    t.ClientId = 3;
    t.Url = "https://example.com/img.png";
    t.StatusCode = "200";
    t.IsError = 1;  // truncated
    t.Request.HeaderText = "GET /img.png HTTP/1.1\r\n\r\n";
    t.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: 9999\r\n\r\n";
    std::string png("\x89PNG\r\n\x1a\n\x00\x01\x02\xff", 12);
    t.Response.AddBlockCopy(9, png.data(), static_cast<int>(png.size()), 14);
    std::string nulText("text with a NUL\0 inside", 23);
    t.Response.AddBlockCopy(10, nulText.data(), static_cast<int>(nulText.size()), 15);
    t.Response.AddBlockCopy(11, nullptr, 0, 16);
    std::string lateControl(1100, 'x');
    lateControl[1050] = '\x0b';  // past what the text test looks at
    t.Response.AddBlockCopy(12, lateControl.data(), static_cast<int>(lateControl.size()), 17);
    t.Response.ContentSizeRaw = 35;
}

inline void FillWebSocket(HttpTransaction& t) {
    t.Id = 8;
    t.ClientId = 4;
    t.IsWebsocket = 1;
    t.Url = "wss://example.com/socket";
    t.StatusCode = "101";
    t.Request.HeaderText = "GET /socket HTTP/1.1\r\nUpgrade: websocket\r\n\r\n";
    t.Response.HeaderText = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";
    t.Request.AddWebSocketFramePiece(20, 1, false, true, true, false, 0, 6, false, "hel", 3, 100, 0);
    t.Request.AddWebSocketFramePiece(20, 1, false, true, true, false, 3, 6, true, "lo ", 3, 101, 12);
    t.Request.AddWebSocketFrame(21, 0, true, false, true, false, "world", 5, 102, 11);
    t.Response.AddWebSocketFrame(22, 2, true, false, false, true, "\x00\x01", 2, 103, 4);
    t.Response.AddWebSocketFrame(23, 8, true, false, false, false, nullptr, 0, 104, 2);
}

inline void FillSse(HttpTransaction& t) {
    t.Id = 10;
    t.ClientId = 5;
    t.StreamId = 3;
    t.ProtocolVersion = 20;
    t.NegotiatedAlpn = "h2";
    t.Url = "https://example.com/events";
    t.StatusCode = "200";
    t.Request.HeaderText = "GET /events HTTP/2\r\n\r\n";
    t.Response.HeaderText = "HTTP/2 200\r\ncontent-type: text/event-stream\r\n\r\n";
    t.IsSse = 1;
    t.SseFinalResponseStateReceived = 1;
    t.SseSummaryReceived = 1;
    t.SseTotalEvents = 2;
    t.SseFirstEventNumber = 1;
    t.SseLastEventNumber = 2;
    t.SseCapturedBytes = 64;
    t.SseLastEventId = "id 2";
    t.SseCompletionReason = 1;
    t.SseEndedCleanly = 1;
    t.SseEvents.push_back({1, 3, 1, "id 1", 0, "", "line one\r\nline two", 50});
    t.SseEvents.push_back({2, 3, 1, "id 2", 1, "update", "]]>", 51});
    t.Response.ContentSizeRaw = 64;
}

inline void FillGrpc(HttpTransaction& t) {
    t.Id = 12;
    t.ClientId = 6;
    t.StreamId = 5;
    t.ProtocolVersion = 20;
    t.IsGrpc = 1;
    t.Url = "https://example.com/pkg.Svc/Call";
    t.StatusCode = "200";
    t.GrpcService = "pkg.Svc";
    t.GrpcMethod = "Call";
    t.GrpcStatus = "14";
    t.GrpcStatusMessage = "try again later";
    t.GrpcEncoding = "gzip";
    t.GrpcAcceptEncoding = "gzip,identity";
    t.RequestMetadataRaw = "x-trace: 1\r\n";
    t.ResponseMetadataRaw = "x-server: a\r\n";
    t.TrailersRaw = "grpc-status: 14\r\ngrpc-message: try again later\r\n";
    t.RequestGrpcMessageCount = 1;
    t.ResponseGrpcMessageCount = 1;
    t.Request.HeaderText = "POST /pkg.Svc/Call HTTP/2\r\ncontent-type: application/grpc\r\n\r\n";
    t.Response.HeaderText = "HTTP/2 200\r\ncontent-type: application/grpc\r\n\r\n";
    GrpcMessage& req = t.FindOrAddGrpcMessage(0, 1);
    req.SetPayloadRange(0, "\x08\x01", 2, 2);
    req.ParseSucceeded = 1;
    req.Encoding = "gzip";
    GrpcMessage& resp = t.FindOrAddGrpcMessage(1, 1);
    resp.Compressed = 1;
    t.Request.AddBlockCopy(30, "\x00\x00\x00\x00\x02\x08\x01", 7, 60);
}

inline void FillNoResponse(HttpTransaction& t) {
    t.Id = 14;
    t.ClientId = 7;
    t.IsClient = 0;
    t.IsError = 1;
    t.Url = "http://example.com/slow";
    t.Request.HeaderText = "GET /slow HTTP/1.1\r\n\r\n";
}

inline TransactionList EveryKind() {
    TransactionList list;
    for (auto fill : {FillPlain, FillChunkedGzip, FillBinary, FillWebSocket, FillSse, FillGrpc, FillNoResponse}) {
        auto t = std::make_unique<HttpTransaction>();
        fill(*t);
        list.push_back(std::move(t));
    }
    return list;
}

// Texts a capture keeps as they came that XML and JSON text cannot carry as
// they are: every byte value, Latin-1, invalid UTF-8 and a NUL; and valid
// UTF-8 beside them, which both carry as text.
struct ByteCase {
    const char* name;
    std::string text;
};

inline std::vector<ByteCase> ByteCases() {
    std::string every;
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
    return {
        {"every byte value", every},
        {"Latin-1", "caf\xe9 \xa9 cr\xe8me"},
        {"invalid UTF-8", "\xc3\x28 \xa0\xa1 \xed\xa0\x80 \xf8\x88\x80\x80\x80 cut \xe2\x82"},
        {"NUL", std::string("a\0b", 3)},
        {"UTF-8", "caf\xc3\xa9 \xc2\xa9 \xf0\x9f\x98\x80"},
    };
}

// One exchange with `text` in every place a capture keeps bytes: header
// values of both sides, metadata, trailers, the bodies (the request's
// labelled ISO-8859-1, the response's UTF-8) and an SSE event's data and id;
// and in the user's comment.
inline void FillBytes(HttpTransaction& t, const std::string& text) {
    t.Id = 30;
    t.ClientId = 5;
    t.ProtocolVersion = 11;
    t.IsSse = 1;
    t.Url = "http://bytes.test/t";
    t.StatusCode = "200";
    t.Request.HeaderText = "POST /t HTTP/1.1\r\nHost: bytes.test\r\nX-Text: " + text +
                           "\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n";
    t.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nX-Text: " +
                            text + "\r\n\r\n";
    t.RequestMetadataRaw = "x-request: " + text;
    t.ResponseMetadataRaw = "x-response: " + text;
    t.TrailersRaw = "x-trailer: " + text;
    t.Request.AddBlockCopy(1, text.data(), static_cast<int>(text.size()), 10);
    t.Request.ContentSizeRaw = static_cast<int>(text.size());
    t.Response.AddBlockCopy(2, text.data(), static_cast<int>(text.size()), 11);
    t.Response.ContentSizeRaw = static_cast<int>(text.size());
    SseEvent event;
    event.Number = 1;
    event.HasEventId = 1;
    event.EventId = "id " + text;
    event.Data = text;
    t.SseEvents.push_back(event);
    t.SseTotalEvents = 1;
    t.Comment = "note: " + text;
}

}  // namespace corvane::test
