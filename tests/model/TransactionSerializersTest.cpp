#include "ui/model/StyledJson.h"
#include "ui/model/TransactionSerializers.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <climits>
#include <cstdint>
#include <cstdio>

#include "SessionFixtures.h"
#include "ui/model/JsonCodec.h"
#include "ui/model/SessionFile.h"
#include "ui/model/HttpText.h"
#include "ui/model/SessionTrafficWindow.h"

namespace corvane {
namespace {

void FillRecord(TransactionRecord& r, void (*fill)(HttpTransaction&)) {
    fill(r);
    r.Scheme = "https";
    r.ServerName = "example.com";
    r.UrlPath = "/a b";
    r.ExtraInfo = "?q=1";
    r.Method = "GET";
    r.Version = "HTTP/1.1";
    r.RequestContentType = "text/plain";
    r.ResponseContentType = "text/html; charset=utf-8";
}

TEST(TransactionXml, AddsDisplayAndComputedValues) {
    TransactionRecord r;
    FillRecord(r, test::FillPlain);
    SessionTrafficWindow window;
    window.WindowStart = 500;
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* http = doc.NewElement("Http");
    doc.InsertEndChild(http);
    ASSERT_TRUE(WriteTransactionXml(r, http, &window));
    EXPECT_STREQ(http->Attribute("Scheme"), "https");
    EXPECT_STREQ(http->Attribute("ServerName"), "example.com");
    EXPECT_STREQ(http->Attribute("UrlPath"), "/a%20b");
    const int sent = static_cast<int>(r.Request.HeaderText.size());
    const int received = static_cast<int>(r.Response.HeaderText.size()) + 21;
    EXPECT_EQ(http->IntAttribute("TotalSentSize"), sent);
    EXPECT_EQ(http->IntAttribute("TotalRecvSize"), received);
    EXPECT_EQ(http->IntAttribute("TotalSize"), sent + received);
    EXPECT_EQ(http->IntAttribute("ContentSize"), 21);
    EXPECT_STREQ(http->Attribute("Offset"), "0.5");
    EXPECT_STREQ(http->Attribute("Duration"), "2.5");
    EXPECT_STREQ(http->FirstChildElement("Response")->Attribute("ContentType"), "text/html%3b%20charset%3dutf-8");
    EXPECT_NE(http->FirstChildElement("Response")->FirstChildElement("Content"), nullptr);
}

TEST(TransactionJson, PlainRecord) {
    TransactionRecord r;
    FillRecord(r, test::FillPlain);
    Json::Value o;
    ASSERT_TRUE(WriteTransactionJson(r, o, nullptr));
    EXPECT_EQ(o["offset"].asDouble(), 0.0);
    EXPECT_EQ(o["duration"].asDouble(), 2.5);
    EXPECT_EQ(o["id"].asUInt(), 2u);
    EXPECT_EQ(o["comment"].asString(), r.Comment);
    EXPECT_FALSE(o["request"].isMember("grpcMessages"));
    EXPECT_FALSE(o["response"].isMember("sseEvents"));
    ASSERT_TRUE(o["request"]["content"].isArray());
    EXPECT_EQ(o["request"]["content"].size(), 0u);
    const Json::Value& block = o["response"]["content"][0];
    EXPECT_TRUE(block["isText"].asBool());
    EXPECT_FALSE(block["payloadBase64"].asBool());
    EXPECT_EQ(block["content"].asString(), r.Response.Blocks[0].GetText());
    EXPECT_FALSE(block.isMember("opCode"));
    EXPECT_FALSE(o["sseWasTruncated"].asBool());
}

TEST(TransactionJson, BinaryWebSocketGrpcAndSse) {
    TransactionRecord bin;
    FillRecord(bin, test::FillBinary);
    Json::Value o;
    ASSERT_TRUE(WriteTransactionJson(bin, o, nullptr));
    EXPECT_TRUE(o["response"]["content"][0]["payloadBase64"].asBool());
    EXPECT_EQ(o["response"]["content"][0]["content"].asString(), "iVBORw0KGgoAAQL/");

    TransactionRecord ws;
    FillRecord(ws, test::FillWebSocket);
    Json::Value w;
    ASSERT_TRUE(WriteTransactionJson(ws, w, nullptr));
    const Json::Value& frame = w["request"]["content"][0];
    EXPECT_FALSE(frame["isText"].asBool());
    EXPECT_TRUE(frame["payloadBase64"].asBool());
    EXPECT_EQ(frame["content"].asString(), "aGVsbG8g");
    EXPECT_EQ(frame["opCode"].asInt(), 1);
    EXPECT_FALSE(frame["final"].asBool());

    TransactionRecord grpc;
    FillRecord(grpc, test::FillGrpc);
    Json::Value g;
    ASSERT_TRUE(WriteTransactionJson(grpc, g, nullptr));
    EXPECT_EQ(g["request"]["grpcMessages"][0]["rawPayloadBase64"].asString(), "CAE=");
    EXPECT_EQ(g["request"]["grpcMessages"][0]["encoding"].asString(), "gzip");
    EXPECT_FALSE(g["response"]["grpcMessages"][0].isMember("encoding"));
    EXPECT_EQ(g["response"]["trailersRaw"].asString(), grpc.TrailersRaw);

    TransactionRecord sse;
    FillRecord(sse, test::FillSse);
    sse.SseCompletionReason = 3;
    sse.SseWasTruncated = 0;
    Json::Value s;
    ASSERT_TRUE(WriteTransactionJson(sse, s, nullptr));
    EXPECT_TRUE(s["sseWasTruncated"].asBool());
    EXPECT_EQ(s["response"]["sseEvents"].size(), 2u);
    EXPECT_FALSE(s["response"]["sseEvents"][0].isMember("eventType"));
    EXPECT_EQ(s["response"]["sseEvents"][1]["eventType"].asString(), "update");
}

TEST(TransactionJson, NoResponseAndNonUtf8Text) {
    TransactionRecord r;
    FillRecord(r, test::FillNoResponse);
    r.Timings.sendStart = 100;
    r.Response.HeaderText.clear();
    r.User = "caf\xe9";  // a legacy byte string as captured
    Json::Value o;
    ASSERT_TRUE(WriteTransactionJson(r, o, nullptr));
    EXPECT_EQ(o["totalRecvSize"].asInt(), 0);
    EXPECT_EQ(o["duration"].asDouble(), 0.0);
    EXPECT_EQ(o["speed"].asDouble(), 0.0);
    // The value holds the bytes as they are; the writer makes them valid UTF-8.
    EXPECT_EQ(o["user"].asString(), "caf\xe9");
    auto text = JsonCodec::WriteStyled(o);
    ASSERT_TRUE(text.ok());
    EXPECT_TRUE(JsonCodec::IsValidUtf8(text.value()));
    EXPECT_NE(text.value().find("caf\xef\xbf\xbd"), std::string::npos);
}

TEST(TransactionJson, SizesAreClampedNotWrapped) {
    TransactionRecord r;
    r.Request.ContentSizeRaw = INT_MAX;
    r.Response.ContentSizeRaw = INT_MAX;
    Json::Value o;
    ASSERT_TRUE(WriteTransactionJson(r, o, nullptr));
    EXPECT_EQ(o["totalSize"].asInt(), INT_MAX);
    EXPECT_EQ(o["contentSize"].asInt(), INT_MAX);
}

// The text the exports write straight from a record, against the trees the
// same records give: the JSON wrapper's styled text of WriteTransactionJson's
// object and the compact print of WriteTransactionXml's element.
struct WrittenRecordCase {
    const char* name;
    void (*fill)(HttpTransaction&);
    void (*vary)(TransactionRecord&);
};

void NoChange(TransactionRecord&) {}

void Empty(HttpTransaction&) {}

void HostileText(TransactionRecord& r) {
    r.User = "caf\xe9";                                          // Latin-1 as captured
    r.App = "";                                                    // empty
    r.Url = "http://h/\x01\x1f\x7f\"\\\t\r\n<&>'%";  // control bytes, quotes, entities
    r.Comment = "\xff\xfe \xed\xa0\x80 \xc3";                    // never UTF-8
    r.ExtraInfo = "?a=1&b=<2>";
    r.StatusCode = "";
    r.Scheme = std::string("ht\0tp", 5);                          // a NUL inside
    r.ResponseContentType = "text/plain; charset=\"x\"";
    r.Request.HeaderText = "GET / HTTP/1.1\r\nX-Bad: \xc3\x28 ]]> <![CDATA[ \\\r\n\r\n";
    r.Response.HeaderText = "HTTP/1.1 200 OK\r\nX-Ctl: \x01\x02\r\n\r\n";
    const std::string latin = "na\xefve ]]>";
    r.Response.AddBlockCopy(40, latin.data(), static_cast<int>(latin.size()), 7);
}

void BigValues(TransactionRecord& r) {
    r.Id = UINT32_MAX;
    r.ClientId = UINT32_MAX;
    r.ServerId = UINT32_MAX;
    r.ProcessId = UINT32_MAX;
    r.ProtocolVersion = INT_MIN;
    r.Request.ContentSizeRaw = INT_MAX;
    r.Response.ContentSizeRaw = INT_MAX;
    r.Request.ContentSizeUnzip = INT_MIN;
    r.Timings.conStart = INT64_MIN;
    r.Timings.sendStart = INT64_MAX / 2;
    r.Timings.recvEnd = INT64_MAX;
    r.SseCapturedBytes = INT64_MAX;
    r.SseCompletionReason = UINT32_MAX;
    r.SseIssueFlags = UINT32_MAX;
    const std::string big(100000, 'b');
    r.Request.AddBlockCopy(41, big.data(), static_cast<int>(big.size()), INT64_MAX);
}

void EmptyBodies(TransactionRecord& r) {
    r.Request.AddBlockCopy(42, nullptr, 0, 0);
    r.Response.AddBlockCopy(43, "", 0, 0);
}

const WrittenRecordCase kWrittenRecordCases[] = {
    {"plain", test::FillPlain, NoChange},
    {"chunked gzip", test::FillChunkedGzip, NoChange},
    {"binary", test::FillBinary, NoChange},
    {"websocket", test::FillWebSocket, NoChange},
    {"sse", test::FillSse, NoChange},
    {"grpc", test::FillGrpc, NoChange},
    {"no response", test::FillNoResponse, NoChange},
    {"empty record", Empty, NoChange},
    {"hostile text", test::FillPlain, HostileText},
    {"big values", test::FillGrpc, BigValues},
    {"empty bodies", test::FillSse, EmptyBodies},
};

std::string G17(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

TEST(TransactionText, WrittenFromTheRecordAsTheTreesText) {
    SessionTrafficWindow window;
    window.WindowStart = 7;  // offsets with no short decimal form
    for (const WrittenRecordCase& c : kWrittenRecordCases) {
        SCOPED_TRACE(c.name);
        TransactionRecord r;
        FillRecord(r, c.fill);
        c.vary(r);
        const SessionTrafficWindow* const windows[] = {nullptr, &window};
        for (const SessionTrafficWindow* w : windows) {
            Json::Value tree(Json::objectValue);
            ASSERT_TRUE(WriteTransactionJson(r, tree, w));
            for (const std::string base : {"", "   "}) {
                std::string styled = "kept";
                ASSERT_TRUE(AppendStyledJson(tree, base, styled));
                std::string text = "kept";
                ASSERT_TRUE(AppendTransactionJson(r, w, base, text));
                EXPECT_EQ(text, styled);
            }

            tinyxml2::XMLDocument doc;
            tinyxml2::XMLElement* http = doc.NewElement("Http");
            doc.InsertEndChild(http);
            ASSERT_TRUE(WriteTransactionXml(r, http, w));
            tinyxml2::XMLPrinter printer(nullptr, true);
            doc.Print(&printer);
            std::string text = "kept";
            ASSERT_TRUE(AppendTransactionXml(r, w, text));
            EXPECT_EQ(text, "kept" + std::string(printer.CStr()));
            // The computed numbers as "%.17g" writes them.
            const double offset = w ? static_cast<double>(r.Timings.sendStart - w->WindowStart) / 1000.0 : 0.0;
            EXPECT_STREQ(http->Attribute("Offset"), G17(offset).c_str());
            EXPECT_STREQ(http->Attribute("Duration"), G17(GetTransactionDuration(&r)).c_str());
            EXPECT_STREQ(http->Attribute("Speed"), G17(GetTransactionSpeed(&r)).c_str());
        }
    }
}

}  // namespace
}  // namespace corvane
