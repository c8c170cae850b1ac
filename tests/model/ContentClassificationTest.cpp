#include "ui/model/ContentClassification.h"

#include <gtest/gtest.h>

#include "ui/model/TransactionProblem.h"
#include "ui/model/TransactionRecord.h"

namespace corvane {
namespace {

TEST(ContentClassification, ExtensionForContentType) {
    struct Case {
        const char *value, *expected;
    } cases[] = {
        {"Text/HTML; charset=utf-8", "html"},
        {"application/json", "json"},
        {"image/svg+xml", "svg"},
        {"application/atom+xml", "atom"},
        {"text/plain", "txt"},
        {"application/x-www-form-urlencoded", "txt"},
        {"font/woff2", "woff"},
        {"image/jpeg", "jpg"},
        {"", "dat"},
        {"   ", "dat"},
        {"json", "txt"},
        {"application/x-javascript", "js"},
        {"application/octet-stream", "bin"},
        {"application/pdf", "pdf"},
        {"application/x-json-stream", "json"},
        {"text ;x/y", "txt"},
        {"application/vnd.ms-excel", "xls"},
        {"font/sfnt", "ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ClassifyContentType("dat", c.value), c.expected);
    }
    EXPECT_EQ(ClassifyHeaderContentType("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n", "dat"), "png");
}

TEST(ContentClassification, BodyKind) {
    struct Case {
        const char* contentType;
        BodyKind expected;
    } cases[] = {
        {"application/problem+json", BodyKind::Json}, {"application/xhtml+xml", BodyKind::Xml},
        {"text/plain", BodyKind::Text},               {"image/png", BodyKind::Image},
        {"application/zip", BodyKind::Binary},        {"", BodyKind::NoType},
        {"TEXT/HTML; charset=x", BodyKind::Html},     {"text/javascript", BodyKind::Script},
        {"multipart/form-data; boundary=b", BodyKind::FormData}, {"text/css", BodyKind::Css},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        TransactionRecord r;
        r.ResponseContentType = c.contentType;
        EXPECT_EQ(ClassifyBodyKind(&r), c.expected);
    }
    TransactionRecord ws;
    ws.IsWebsocket = 1;
    ws.ResponseContentType = "application/json";
    EXPECT_EQ(ClassifyBodyKind(&ws), BodyKind::WebSocket);
    TransactionRecord fromHeader;
    fromHeader.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=x\r\n\r\n";
    EXPECT_EQ(ClassifyBodyKind(&fromHeader), BodyKind::Json);
    EXPECT_EQ(ClassifyBodyKind(nullptr), BodyKind::NoType);
    EXPECT_STREQ(BodyKindKey(BodyKind::FormData), "form_data");
}

TEST(ContentClassification, GrpcRecognition) {
    HttpTransaction t;
    t.Request.HeaderText = "POST /s/m HTTP/2\r\ncontent-type: application/grpc\r\n\r\n";
    EXPECT_FALSE(IsGrpcTransaction(&t));
    t.GrpcEncoding = "gzip";
    EXPECT_TRUE(IsGrpcTransaction(&t));
    HttpTransaction noSpace;
    noSpace.Request.HeaderText = "POST / HTTP/2\r\ncontent-type:application/grpc\r\n\r\n";
    noSpace.GrpcEncoding = "gzip";
    EXPECT_FALSE(IsGrpcTransaction(&noSpace));
    HttpTransaction named;
    named.IsGrpc = 1;
    named.GrpcService = " pkg.Svc ";
    named.GrpcMethod = "Call";
    EXPECT_EQ(GetGrpcRpcName(&named), "pkg.Svc/Call");
    named.GrpcMethod.clear();
    EXPECT_EQ(GetGrpcRpcName(&named), "pkg.Svc");
}

// Sessions saved by earlier captures carry a service and method on REST
// requests of the shape /a/b; those stay what their content type says.
TEST(ContentClassification, AServiceNameAloneDoesNotMakeGrpc) {
    struct Case {
        const char* name;
        const char* requestHeader;
        const char* responseType;
        uint32_t isGrpc;
        BodyKind expected;
    } cases[] = {
        {"json api", "GET /api/users HTTP/1.1\r\nHost: a\r\n\r\n", "application/json", 0, BodyKind::Json},
        {"404 page", "GET /missing/page HTTP/1.1\r\nHost: a\r\n\r\n", "text/html", 0, BodyKind::Html},
        {"500 text", "GET /api/fail?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", "text/plain", 0, BodyKind::Text},
        {"grpc content type", "POST /pkg.Svc/Call HTTP/2\r\ncontent-type: application/grpc\r\n\r\n",
         "application/grpc", 0, BodyKind::Grpc},
        {"grpc flag", "POST /pkg.Svc/Call HTTP/1.1\r\n\r\n", "application/grpc-web+proto", 1, BodyKind::Grpc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionRecord r;
        r.Request.HeaderText = c.requestHeader;
        r.ResponseContentType = c.responseType;
        r.IsGrpc = c.isGrpc;
        r.GrpcService = "pkg.Svc";
        r.GrpcMethod = "Call";
        EXPECT_EQ(ClassifyBodyKind(&r), c.expected);
        EXPECT_EQ(GetGrpcRpcName(&r).empty(), c.expected != BodyKind::Grpc);
    }
}

TEST(ContentClassification, GrpcStatusNames) {
    EXPECT_EQ(GetGrpcStatusName("0"), "OK");
    EXPECT_EQ(GetGrpcStatusName("14"), "UNAVAILABLE (14)");
    EXPECT_EQ(GetGrpcStatusName("17"), "STATUS_17");
    EXPECT_EQ(GetGrpcStatusName("abc"), "abc");
    EXPECT_EQ(GetGrpcStatusName(" 5 "), "NOT_FOUND (5)");
    EXPECT_EQ(GetGrpcStatusName("99999999999999999999"), "STATUS_99999999999999999999");
    EXPECT_EQ(GetGrpcStatusName(""), "");
}

TEST(ContentClassification, DisplayTexts) {
    TransactionRecord r;
    r.Version = "HTTP/2";
    r.NegotiatedAlpn = "h2";
    EXPECT_EQ(GetVersionText(&r), "HTTP/2");
    r.Version = "HTTP/1.1";
    EXPECT_EQ(GetVersionText(&r), "HTTP/1.1 (h2)");

    TransactionRecord c;
    c.ConnectionId = 12;
    c.NegotiatedAlpn = "h2";
    c.ServerName = "example";
    EXPECT_EQ(GetConnectionText(&c), "Connection #12  [HTTP, h2]  example");
    c.ProtocolVersion = 20;
    EXPECT_EQ(GetConnectionText(&c), "Connection #12  [HTTP/2]  example");

    HttpTransaction s;
    s.StatusCode = "200";
    s.GrpcStatus = "14";
    EXPECT_EQ(GetStatusText(&s), "200 / gRPC UNAVAILABLE (14)");
    s.StatusCode.clear();
    EXPECT_EQ(GetStatusText(&s), "gRPC UNAVAILABLE (14)");

    TransactionRecord x;
    EXPECT_EQ(GetExchangeSummary(&x), "Request");
    x.Method = "GET";
    x.UrlPath = "/a";
    x.ExtraInfo = "?q=1";
    x.StatusCode = "404";
    EXPECT_EQ(GetExchangeSummary(&x), "GET /a?q=1  ->  404");
    EXPECT_TRUE(IsSameProtocol("HTTP/2.0", " H2 "));
}

TEST(ContentClassification, Ellipsize) {
    EXPECT_EQ(EllipsizeText(std::string(96, 'a')), std::string(96, 'a'));
    EXPECT_EQ(EllipsizeText(std::string(97, 'a')), std::string(93, 'a') + "...");
    std::string utf8 = std::string(92, 'a') + "\xc3\xa9" + std::string(10, 'b');
    EXPECT_EQ(EllipsizeText(utf8), std::string(92, 'a') + "...");
}

TEST(TransactionProblem, Texts) {
    struct Case {
        const char* name;
        TransactionProblem p;
        const char* expected;
    } cases[] = {
        {"truncated with numbers", {2, true, 1000, 400, false, false, "", ""},
         "Response truncated: declared 1000 bytes, received 400"},
        {"all received", {2, true, 100, 100, false, false, "", ""},
         "Response truncated: the body stopped short of the declared length"},
        {"no length", {2, false, 0, 5, true, true, "", "gzip"},
         "Response truncated: the body stopped short of the declared length"},
        {"no response", {1, false, 0, 0, false, true, "", "gzip"}, "No response: no reply before the connection ended"},
        {"response decoding", {0, false, 0, 0, true, true, "br", "gzip"}, "Decoding failed: response body declared gzip"},
        {"long encoding", {0, false, 0, 0, false, true, "", std::string(65, 'e')},
         "Decoding failed: the response body could not be decoded"},
        {"tab in encoding", {0, false, 0, 0, false, true, "", "g\tz"},
         "Decoding failed: the response body could not be decoded"},
        {"request decoding", {0, false, 0, 0, true, false, "br", ""}, "Decoding failed: request body declared br"},
        {"kind 3", {3, false, 0, 0, false, false, "", ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DescribeTransactionProblem(c.p), c.expected);
    }
}

}  // namespace
}  // namespace corvane
