#include "ui/views/core/HttpViewLogic.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/Compress.h"
#include "support/GrpcWebText.h"
#include "ui/model/HttpText.h"
#include "views/ViewFixtures.h"

namespace corvane {
namespace {

using viewtest::AddBody;
using viewtest::MakeRecord;

constexpr char kGet[] = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";

std::string ResponseOf(const char* contentType, const char* extra = "") {
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + contentType + "\r\n" + extra + "\r\n";
}

TEST(HttpViewLogic, TabsFollowTheSidesContent) {
    const std::vector<int> base{kTabHeaders, kTabContent, kTabRaw};
    auto with = [&](std::vector<int> extra) {
        std::vector<int> t = base;
        t.insert(t.end(), extra.begin(), extra.end());
        return t;
    };
    const char* kForm = "POST /f HTTP/1.1\r\nContent-Type: Application/X-WWW-Form-Urlencoded; charset=UTF-8\r\n\r\n";
    auto formPostWithQuery = [&] {
        auto r = MakeRecord(kForm, "a=1");
        r->Method = "POST";
        r->ExtraInfo = "?x=1";
        return r;
    };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TransactionRecord>()> make;
        ViewSide side;
        std::vector<int> tabs;
    } cases[] = {
        {"no record", [] { return nullptr; }, ViewSide::Response, base},
        {"json with trailers and cookie",
         [] {
             auto r = MakeRecord(kGet, {}, ResponseOf("application/json", "Set-Cookie: a=1\r\n"), "{}");
             r->TrailersRaw = "grpc-status: 0";
             return r;
         },
         ViewSide::Response, with({kTabTrailers, kTabCookies, kTabJson})},
        {"request never shows trailers",
         [] {
             auto r = MakeRecord("GET / HTTP/1.1\r\nCookie: a=1\r\n\r\n");
             r->TrailersRaw = "grpc-status: 0";
             return r;
         },
         ViewSide::Request, with({kTabCookies})},
        {"blank trailers",
         [] {
             auto r = MakeRecord(kGet, {}, ResponseOf("text/plain"));
             r->TrailersRaw = " \r\n";
             return r;
         },
         ViewSide::Response, base},
        {"html", [] { return MakeRecord(kGet, {}, ResponseOf("text/html; charset=utf-8")); },
         ViewSide::Response, with({kTabHtml})},
        {"xml", [] { return MakeRecord(kGet, {}, ResponseOf("text/xml")); }, ViewSide::Response, with({kTabXml})},
        {"png", [] { return MakeRecord(kGet, {}, ResponseOf("image/png")); }, ViewSide::Response, with({kTabImage})},
        {"svg is no image", [] { return MakeRecord(kGet, {}, ResponseOf("image/svg+xml")); }, ViewSide::Response, base},
        {"form post with a query", formPostWithQuery, ViewSide::Request, with({kTabFormData, kTabUrlParameters})},
        {"response never shows form or query", formPostWithQuery, ViewSide::Response, base},
        {"form with a binary body",
         [&] {
             auto r = MakeRecord(kForm, std::string("\x00\x01\x02", 3));
             r->Method = "POST";
             return r;
         },
         ViewSide::Request, base},
        {"form sent with GET",
         [&] {
             auto r = MakeRecord(kForm, "a=1");
             r->Method = "GET";
             return r;
         },
         ViewSide::Request, base},
        {"empty query",
         [] {
             auto r = MakeRecord(kGet);
             r->ExtraInfo = "?#frag";
             return r;
         },
         ViewSide::Request, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.make();
        EXPECT_EQ(ComputeHttpViewTabs(r.get(), c.side), c.tabs);
    }
}

TEST(HttpViewLogic, TabEditsMoveAndInsertWithoutRecreatingAndKeepTheSelection) {
    struct Case {
        std::vector<int> current, wanted;
        int selected;
        size_t edits;
        int expectSelected;
    } cases[] = {
        // the JSON tab stays selected when the next transaction has one too
        {{1001, 1002, 1003, 1009}, {1001, 1002, 1003, 1004, 1009}, 1009, 1, 1009},
        // and the first tab is selected when it has none
        {{1001, 1002, 1003, 1009}, {1001, 1002, 1003}, 1009, 1, 1001},
        {{1009, 1001}, {1001, 1009}, 1001, 2, 1001},
        {{}, {1001, 1002, 1003}, 0, 3, 1001},
        {{1001, 1002, 1003, 1012, 1005, 1010}, {1001, 1002, 1003, 1004, 1008, 1006}, 1010, 6, 1001},
        {{1001, 1002, 1003}, {1001, 1002, 1003}, 1003, 0, 1003},
    };
    for (const Case& c : cases) {
        std::vector<TabEdit> edits = DiffTabs(c.current, c.wanted);
        std::vector<int> tabs = c.current;
        ApplyTabEdits(tabs, edits);
        EXPECT_EQ(tabs, c.wanted);
        EXPECT_EQ(edits.size(), c.edits);
        EXPECT_EQ(ChooseSelectedTab(tabs, c.selected), c.expectSelected);
    }
    // Removals of tabs that stay wanted happen only to move them.
    std::vector<TabEdit> edits = DiffTabs({1001, 1009, 1002}, {1001, 1002, 1009});
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].Op, TabEdit::Remove);
    EXPECT_EQ(edits[1].Op, TabEdit::Insert);
    EXPECT_EQ(edits[0].Tab, edits[1].Tab);
}

TEST(HttpViewLogic, ViewKeysNoticeNewBlocksSizesAndSettings) {
    auto r = MakeRecord(kGet, {}, ResponseOf("application/json"), "[1");
    r->Response.ContentSizeUnzip = 4;
    ViewKeyCache cache;
    const ViewKey first = MakeViewKey(*r, ViewSide::Response, 1);
    EXPECT_FALSE(cache.IsUpToDate(kTabContent, first));
    cache.Store(kTabContent, first);
    EXPECT_TRUE(cache.IsUpToDate(kTabContent, MakeViewKey(*r, ViewSide::Response, 1)));
    EXPECT_FALSE(cache.IsUpToDate(kTabContent, MakeViewKey(*r, ViewSide::Response, 0)));  // hex view changed
    EXPECT_FALSE(cache.IsUpToDate(kTabJson, first));

    AddBody(r->Response, "]");
    EXPECT_FALSE(cache.IsUpToDate(kTabContent, MakeViewKey(*r, ViewSide::Response, 1)));
    cache.Store(kTabContent, MakeViewKey(*r, ViewSide::Response, 1));
    r->Response.ContentSizeUnzip = 5;
    EXPECT_FALSE(cache.IsUpToDate(kTabContent, MakeViewKey(*r, ViewSide::Response, 1)));
    cache.Clear();
    EXPECT_FALSE(cache.IsUpToDate(kTabContent, first));

    r->IsSse = 1;
    EXPECT_FALSE(ViewKeyCache::Applies(*r, ViewSide::Response));
    EXPECT_TRUE(ViewKeyCache::Applies(*r, ViewSide::Request));
}

TEST(HttpViewLogic, StillStreamingRules) {
    struct Case {
        const char* name;
        std::function<void(TransactionRecord&)> setup;
        ViewSide side;
        bool streaming;
    } cases[] = {
        {"body complete", [](TransactionRecord& r) { r.Response.ContentSizeUnzip = 2; }, ViewSide::Response, false},
        {"body partly in", [](TransactionRecord& r) { r.Response.ContentSizeUnzip = 3; }, ViewSide::Response, true},
        {"no size announced", [](TransactionRecord&) {}, ViewSide::Response, false},
        {"request partly in", [](TransactionRecord& r) { r.Request.ContentSizeUnzip = 9; }, ViewSide::Request, true},
        {"websocket open", [](TransactionRecord& r) { r.IsWebsocket = 1; }, ViewSide::Response, true},
        {"websocket request side", [](TransactionRecord& r) { r.IsWebsocket = 1; }, ViewSide::Request, false},
        {"websocket closed",
         [](TransactionRecord& r) {
             r.IsWebsocket = 1;
             r.Request.AddWebSocketFrame(9, 8, true, false, true, true, "\x03\xe8", 2, 0, 8);
         },
         ViewSide::Response, false},
        {"websocket stream ended",
         [](TransactionRecord& r) {
             r.IsWebsocket = 1;
             r.ProblemKind = kProblemLoaded;
         },
         ViewSide::Response, false},
        {"sse open", [](TransactionRecord& r) { r.IsSse = 1; }, ViewSide::Response, true},
        {"sse summary",
         [](TransactionRecord& r) {
             r.IsSse = 1;
             r.SseSummaryReceived = 1;
         },
         ViewSide::Response, false},
        {"sse final state",
         [](TransactionRecord& r) {
             r.IsSse = 1;
             r.SseFinalResponseStateReceived = 1;
         },
         ViewSide::Response, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeRecord(kGet, {}, ResponseOf("text/plain"), "ab");
        c.setup(*r);
        EXPECT_EQ(IsStillStreaming(r.get(), c.side), c.streaming);
    }
    EXPECT_FALSE(IsStillStreaming(nullptr, ViewSide::Response));
}

TEST(HttpViewLogic, ContentTextIsPrettyPrintedOnlyWhenComplete) {
    auto r = MakeRecord(kGet, {}, ResponseOf("application/json"), R"({"b":1,"a":2})");
    HttpViewText complete = BuildContentText(*r, ViewSide::Response, false, false);
    EXPECT_EQ(complete.Text, "{\n   \"b\" : 1,\n   \"a\" : 2\n}\n");
    EXPECT_EQ(complete.Language, EditorLanguage::Json);
    EXPECT_TRUE(complete.IsText);
    EXPECT_FALSE(complete.WrapOff);
    EXPECT_EQ(BuildContentText(*r, ViewSide::Response, false, true).Text, R"({"b":1,"a":2})");

    auto xml = MakeRecord(kGet, {}, ResponseOf("text/xml"), "<a><b>t</b></a>");
    EXPECT_EQ(BuildContentText(*xml, ViewSide::Response, false, false).Text, "<a>\n    <b>t</b>\n</a>\n");
    auto badXml = MakeRecord(kGet, {}, ResponseOf("text/xml"), "<a>");
    EXPECT_EQ(BuildContentText(*badXml, ViewSide::Response, false, false).Text, "<a>");
}

// A body capture kept as received shows decoded, pretty-printed as its type
// asks, with the note on why it was kept; one that does not decode shows its
// bytes as received with why not.
TEST(HttpViewLogic, ABodyKeptAsReceivedShowsDecodedWithItsReason) {
    const std::string json = R"({"b":1,"a":2})";
    const std::string pretty = "{\n   \"b\" : 1,\n   \"a\" : 2\n}\n";
    std::string damaged = test::Gzip(json);
    damaged[damaged.size() - 5] ^= 0x55;  // the checksum no longer matches
    struct Case {
        const char* name;
        std::string wire;
        int mark;
        bool shownDecoded;
        const char* noteHas;
    } cases[] = {
        {"kept, decodes", test::Gzip(json), 1, true, "and is shown decoded"},
        {"kept, damaged", damaged, 1, false, "could not be decoded either"},
        {"not kept", test::Gzip(json), 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeRecord(kGet, {}, ResponseOf("application/json", "Content-Encoding: gzip\r\n"), c.wire);
        r->ResponseDecodingFailed = c.mark;
        const HttpViewText e = BuildContentText(*r, ViewSide::Response, false, false);
        if (c.shownDecoded) {
            EXPECT_EQ(e.Text, pretty);
            EXPECT_TRUE(e.IsText);
        } else {
            EXPECT_EQ(e.Text, GetMessageHexDump(r->Response, false)) << "the bytes as received";
        }
        EXPECT_EQ(e.Note.empty(), c.noteHas == nullptr);
        if (c.noteHas) EXPECT_NE(e.Note.find(c.noteHas), std::string::npos) << e.Note;
        EXPECT_EQ(r->Response.PayloadBytes, static_cast<int>(c.wire.size())) << "the record keeps only what came";
    }
}

// A gRPC-Web call in the text form shows in the Content tab as the binary
// form does, its frames as a hex dump, with its Base64 undone and a note that
// says so; a body that is not Base64 throughout shows as it came.
TEST(HttpViewLogic, AGrpcWebTextBodyShowsAsTheBinaryFormWithANote) {
    const std::vector<std::string> frames = {test::GrpcWebFrame(test::Gzip("{\"reply\":1}"), 1),
                                             test::GrpcWebFrame("{\"reply\":2}"),
                                             test::GrpcWebTrailerFrame("grpc-status:0\r\n")};
    std::string binary;
    for (const std::string& f : frames) binary += f;
    auto plain = MakeRecord(kGet, {}, ResponseOf("application/grpc-web+proto"), binary);
    auto text = MakeRecord(kGet, {}, ResponseOf("application/grpc-web-text"));
    // Padded chunks one after another, arriving in pieces that cut them anywhere.
    AddBody(text->Response, test::GrpcWebTextBody(frames), 7);
    for (bool hex : {false, true}) {
        SCOPED_TRACE(hex ? "hex" : "dump");
        const HttpViewText want = BuildContentText(*plain, ViewSide::Response, hex, false);
        const HttpViewText got = BuildContentText(*text, ViewSide::Response, hex, false);
        EXPECT_EQ(got.Text, want.Text);
        EXPECT_EQ(got.IsText, want.IsText);
        EXPECT_TRUE(want.Note.empty());
        EXPECT_NE(got.Note.find("Base64"), std::string::npos) << got.Note;
        EXPECT_NE(got.Note.find("gRPC-Web text"), std::string::npos) << got.Note;
    }
    EXPECT_EQ(BuildRawText(*text, ViewSide::Response, false).Text,
              text->Response.HeaderText + test::GrpcWebTextBody(frames))
        << "the raw view keeps what crossed the wire";

    auto broken = MakeRecord(kGet, {}, ResponseOf("application/grpc-web-text"), "not*base64");
    const HttpViewText asCame = BuildContentText(*broken, ViewSide::Response, false, false);
    EXPECT_EQ(asCame.Text, "not*base64");
    EXPECT_TRUE(asCame.Note.empty());
}

TEST(HttpViewLogic, ContentPastTheDisplayCapKeepsItsFirstBytesAndTheNotice) {
    std::string big = "[" + std::string(kMaxBodyTextBytes + 10, ' ') + "]";
    auto r = MakeRecord(kGet, {}, ResponseOf("application/json"));
    AddBody(r->Response, big, 1 << 20);
    HttpViewText e = BuildContentText(*r, ViewSide::Response, false, false);
    ASSERT_GT(e.Text.size(), kMaxBodyTextBytes);
    EXPECT_EQ(e.Text.substr(0, kMaxBodyTextBytes), big.substr(0, kMaxBodyTextBytes));
    EXPECT_NE(e.Text.find("too large", kMaxBodyTextBytes), std::string::npos);
}

TEST(HttpViewLogic, BinaryBodiesShowAsHexDumpsAndWebSocketsShowNothing) {
    auto r = MakeRecord(kGet, {}, ResponseOf("application/octet-stream"), std::string("\x00\x01\xff", 3));
    for (bool hex : {false, true}) {
        HttpViewText content = BuildContentText(*r, ViewSide::Response, hex, false);
        EXPECT_FALSE(content.IsText);
        EXPECT_TRUE(content.WrapOff);
        EXPECT_EQ(content.Text, GetMessageHexDump(r->Response, hex));
        HttpViewText raw = BuildRawText(*r, ViewSide::Response, hex);
        EXPECT_EQ(raw.Text, r->Response.HeaderText + GetMessageHexDump(r->Response, hex));
        EXPECT_TRUE(raw.WrapOff);
    }
    auto text = MakeRecord(kGet, {}, ResponseOf("text/plain"), "hello");
    HttpViewText raw = BuildRawText(*text, ViewSide::Response, false);
    EXPECT_EQ(raw.Text, text->Response.HeaderText + "hello");
    EXPECT_FALSE(raw.WrapOff);

    r->IsWebsocket = 1;
    EXPECT_TRUE(BuildContentText(*r, ViewSide::Response, false, false).Text.empty());
    EXPECT_TRUE(BuildRawText(*r, ViewSide::Response, false).Text.empty());
}

}  // namespace
}  // namespace corvane
