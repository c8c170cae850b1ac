#include "ui/model/SessionFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <tinyxml2.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "SessionFixtures.h"
#include "ui/model/Base64.h"
#include "support/TestSupport.h"
#include "ui/model/XmlText.h"

namespace corvane {
namespace {

std::string Fixture(const char* name) { return std::string(CORVANE_MODEL_FIXTURES) + "/" + name; }

std::string SaveToText(const TransactionList& list, const test::TempDir& dir, const char* name) {
    std::string error;
    EXPECT_TRUE(SaveSessionFile(list, dir / name, &error)) << error;
    return test::ReadFile(dir / name);
}

TransactionList LoadText(const std::string& xml, std::string* error = nullptr) {
    TransactionList list;
    test::TempDir dir;
    test::WriteFile(dir / "in.xml", xml);
    LoadSessionFile(list, dir / "in.xml", error);
    return list;
}

std::string WrapHttp(const std::string& version, const std::string& inner) {
    return "<CorvaneSession" + version + ">" + inner + "</CorvaneSession>";
}

// xmllint is stricter than our reader: it refuses any byte XML 1.0 cannot
// carry. Gives its complaints, empty when the file is well-formed.
std::string XmllintComplaints(const std::string& path) {
    const std::string command = "xmllint --noout '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "xmllint cannot be run";
    std::string output;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    const int status = pclose(pipe);
    if (status == 0) return {};
    return output.empty() ? "xmllint failed with status " + std::to_string(status) : output;
}

const char kMinimalHttp[] =
    "<Http Id=\"1\"><Timings/><Request><Header><![CDATA[GET / HTTP/1.1]]></Header><Content/></Request>"
    "<Response><Header><![CDATA[HTTP/1.1 200 OK]]></Header><Content/></Response></Http>";

void ExpectSameTransactions(const TransactionList& loaded, const TransactionList& original) {
    ASSERT_EQ(loaded.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) {
        SCOPED_TRACE(i);
        const HttpTransaction& a = *original[i];
        const HttpTransaction& b = *loaded[i];
        EXPECT_EQ(b.Url, a.Url);
        EXPECT_EQ(b.Comment, a.Comment);
        EXPECT_EQ(b.User, a.User);
        EXPECT_EQ(b.Request.HeaderText, a.Request.HeaderText);
        EXPECT_EQ(b.Response.HeaderText, a.Response.HeaderText);
        EXPECT_EQ(b.TrailersRaw, a.TrailersRaw);
        ASSERT_EQ(b.Response.Blocks.size(), a.Response.Blocks.size());
        for (size_t k = 0; k < a.Response.Blocks.size(); ++k) {
            EXPECT_EQ(b.Response.Blocks[k].View(), a.Response.Blocks[k].View());
            EXPECT_EQ(b.Response.Blocks[k].IsWebSocket, a.Response.Blocks[k].IsWebSocket);
            EXPECT_EQ(b.Response.Blocks[k].OpCode, a.Response.Blocks[k].OpCode);
        }
        ASSERT_EQ(b.Request.Blocks.size(), a.Request.Blocks.size());
        for (size_t k = 0; k < a.Request.Blocks.size(); ++k)
            EXPECT_EQ(b.Request.Blocks[k].View(), a.Request.Blocks[k].View());
        EXPECT_EQ(b.Request.WebSocketBytesOnWire, a.Request.WebSocketBytesOnWire);
        EXPECT_EQ(b.Timings.recvEnd, a.Timings.recvEnd);
        EXPECT_EQ(b.Timings.value7, 0);
        ASSERT_EQ(b.SseEvents.size(), a.SseEvents.size());
        for (size_t k = 0; k < a.SseEvents.size(); ++k) {
            EXPECT_EQ(b.SseEvents[k].Data, a.SseEvents[k].Data);
            EXPECT_EQ(b.SseEvents[k].EventId, a.SseEvents[k].EventId);
        }
        ASSERT_EQ(b.RequestGrpcMessages.size(), a.RequestGrpcMessages.size());
        for (size_t k = 0; k < a.RequestGrpcMessages.size(); ++k)
            EXPECT_EQ(b.RequestGrpcMessages[k].Payload, a.RequestGrpcMessages[k].Payload);
        EXPECT_EQ(b.ResponseGrpcMessages.size(), a.ResponseGrpcMessages.size());
        EXPECT_EQ(b.ResponseMetadataRaw, a.ResponseMetadataRaw);
        EXPECT_EQ(b.IsSse, a.IsSse);
        EXPECT_EQ(b.SseTotalEvents, a.SseTotalEvents);
        EXPECT_EQ(b.StatusCode, a.StatusCode);
        EXPECT_EQ(b.ProtocolVersion, a.ProtocolVersion);
        EXPECT_EQ(b.RequestDecodingFailed, a.RequestDecodingFailed);
        EXPECT_EQ(b.ResponseDecodingFailed, a.ResponseDecodingFailed);
    }
}

TEST(SessionFile, EveryKindSavesLoadsAndSavesAgainByteForByte) {
    test::TempDir dir;
    TransactionList original = test::EveryKind();
    std::string first = SaveToText(original, dir, "first.xml");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.rfind("<CorvaneSession Version=\"3\">", 0), 0u) << first.substr(0, 80);

    TransactionList loaded;
    std::string error;
    ASSERT_TRUE(LoadSessionFile(loaded, dir / "first.xml", &error)) << error;
    ASSERT_EQ(loaded.size(), original.size());
    EXPECT_EQ(SaveToText(loaded, dir, "second.xml"), first);

    ExpectSameTransactions(loaded, original);
}

TEST(SessionFile, EscapesAttributesAndStoresNulTextAsBase64) {
    test::TempDir dir;
    std::string text = SaveToText(test::EveryKind(), dir, "s.xml");
    EXPECT_NE(text.find("Url=\"https://example.com/a%20b%26c%3fq%3d100%25\""), std::string::npos);
    EXPECT_NE(text.find("Comment=\"first%20%c3%a9\""), std::string::npos);
    // The NUL-holding text chunk of the binary transaction goes in as Base64.
    EXPECT_NE(text.find("<Block IsText=\"0\" PacketId=\"10\""), std::string::npos);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 || c == '\n' || c == '\t') << "control byte " << int(byte) << " in the file";
    }
    EXPECT_NE(text.find("IsText=\"0\" PacketId=\"22\" IsWebSocket=\"1\" Timing=\"103\" OpCode=\"2\" Final=\"1\" "
                        "Compress=\"0\" Masked=\"0\" PayloadDecoded=\"1\" PayloadBase64=\"1\""),
              std::string::npos);
}

// Every file is well-formed XML whatever bytes the capture holds, and every
// text comes back byte for byte: bodies XML cannot carry go in as Base64,
// header-like texts as text with U+FFFD beside their bytes in Base64.
TEST(SessionFile, AnyBytesGiveWellFormedXml) {
    struct Case {
        const char* name;
        std::vector<std::string> body;  // response blocks
        std::string text;               // header, metadata, trailers and event data
    } cases[] = {
        {"Latin-1 text body", {"caf\xe9 au lait"}, "X-A: 1\r\n"},
        {"vertical tab in a body", {"a\x0b" "b"}, "X-A: 1\r\n"},
        {"form feed in a body", {"page\x0cnext"}, "X-A: 1\r\n"},
        {"UTF-8 cut at a block edge", {"caf\xc3", "\xa9 au lait"}, "X-A: 1\r\n"},
        {"NUL in a header", {"ok"}, std::string("X-A: a\0b\r\n", 10)},
        {"Latin-1 header", {"ok"}, "X-Name: Jos\xe9\r\n"},
        {"control bytes in a header", {"ok"}, "X: \x01\x0b\x0c\r\n"},
        {"U+FFFF in a header", {"ok"}, "X: \xef\xbf\xbf!\r\n"},
        {"section end in texts", {"a]]]>b", "]]>", "]]]]]"}, "X: ]]]>]]>]\r\n"},
        {"valid UTF-8 stays", {"caf\xc3\xa9 \xf0\x9f\x98\x80"}, "X: \xc3\xa9\r\n"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionList list;
        auto t = std::make_unique<HttpTransaction>();
        t->Request.HeaderText = "GET / HTTP/1.1\r\n\r\n";
        t->Response.HeaderText = c.text;
        t->ResponseMetadataRaw = c.text;
        t->TrailersRaw = c.text;
        t->SseEvents.push_back({1, 0, 0, "", 0, "", c.text, 5});
        for (const std::string& block : c.body)
            t->Response.AddBlockCopy(1, block.data(), static_cast<int>(block.size()), 2);
        list.push_back(std::move(t));

        const std::string path = dir / "s.xml";
        std::string error;
        ASSERT_TRUE(SaveSessionFile(list, path, &error)) << error;
        EXPECT_EQ(XmllintComplaints(path), "");
        TransactionList loaded;
        ASSERT_TRUE(LoadSessionFile(loaded, path, &error)) << error;
        ASSERT_EQ(loaded.size(), 1u);
        const HttpTransaction& b = *loaded[0];
        ASSERT_EQ(b.Response.Blocks.size(), c.body.size());
        for (size_t k = 0; k < c.body.size(); ++k) EXPECT_EQ(b.Response.Blocks[k].View(), c.body[k]) << k;
        EXPECT_EQ(b.Response.HeaderText, c.text);
        EXPECT_EQ(b.ResponseMetadataRaw, c.text);
        EXPECT_EQ(b.TrailersRaw, c.text);
        ASSERT_EQ(b.SseEvents.size(), 1u);
        EXPECT_EQ(b.SseEvents[0].Data, c.text);

        // The headers-only string form is held to the same standard.
        test::WriteFile(dir / "h.xml", SaveSessionToString(list));
        EXPECT_EQ(XmllintComplaints(dir / "h.xml"), "");
    }
}

// The texts of the byte table in every place a capture keeps bytes: a save
// and a load give them back byte for byte, in the file form and the
// headers-only string form, the file is well-formed, and a reader of earlier
// files, which knows nothing of the texts' Base64 form, still reads the file
// and gets each text with U+FFFD for what XML cannot carry, as it always did.
TEST(SessionFile, TextsOfEveryByteComeBackByteForByte) {
    test::TempDir dir;
    for (const test::ByteCase& c : test::ByteCases()) {
        SCOPED_TRACE(c.name);
        TransactionList list;
        list.push_back(std::make_unique<HttpTransaction>());
        test::FillBytes(*list[0], c.text);
        const std::string file = SaveToText(list, dir, "s.xml");
        EXPECT_EQ(XmllintComplaints(dir / "s.xml"), "");

        TransactionList loaded;
        std::string error;
        ASSERT_TRUE(LoadSessionFile(loaded, dir / "s.xml", &error)) << error;
        ASSERT_EQ(loaded.size(), 1u);
        const HttpTransaction& a = *list[0];
        const HttpTransaction& b = *loaded[0];
        EXPECT_EQ(b.Request.HeaderText, a.Request.HeaderText);
        EXPECT_EQ(b.Response.HeaderText, a.Response.HeaderText);
        EXPECT_EQ(b.RequestMetadataRaw, a.RequestMetadataRaw);
        EXPECT_EQ(b.ResponseMetadataRaw, a.ResponseMetadataRaw);
        EXPECT_EQ(b.TrailersRaw, a.TrailersRaw);
        EXPECT_EQ(b.Comment, a.Comment);
        ASSERT_EQ(b.SseEvents.size(), 1u);
        EXPECT_EQ(b.SseEvents[0].Data, c.text);
        EXPECT_EQ(b.SseEvents[0].EventId, a.SseEvents[0].EventId);
        ASSERT_EQ(b.Request.Blocks.size(), 1u);
        EXPECT_EQ(b.Request.Blocks[0].View(), c.text);
        ASSERT_EQ(b.Response.Blocks.size(), 1u);
        EXPECT_EQ(b.Response.Blocks[0].View(), c.text);
        EXPECT_EQ(SaveToText(loaded, dir, "again.xml"), file);

        TransactionList headers;
        ASSERT_TRUE(LoadSessionFromString(headers, SaveSessionToString(list), &error)) << error;
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0]->Request.HeaderText, a.Request.HeaderText);
        EXPECT_EQ(headers[0]->Response.HeaderText, a.Response.HeaderText);
        EXPECT_EQ(headers[0]->TrailersRaw, a.TrailersRaw);

        // The file as a reader of earlier files sees it: the Base64 forms
        // are elements it skips.
        const std::string earlier = std::regex_replace(
            file, std::regex("<(HeaderBase64|MetadataRawBase64|TrailersRawBase64|DataBase64)>[^<]*"
                             "<!\\[CDATA\\[[^\\]]*\\]\\]></\\1>"),
            "");
        const bool carried = IsXmlText(c.text);
        EXPECT_EQ(earlier == file, carried);
        TransactionList old = LoadText(earlier, &error);
        ASSERT_EQ(old.size(), 1u) << error;
        EXPECT_EQ(old[0]->Response.HeaderText, ToXmlText(a.Response.HeaderText));
        EXPECT_EQ(old[0]->TrailersRaw, ToXmlText(a.TrailersRaw));
        ASSERT_EQ(old[0]->SseEvents.size(), 1u);
        EXPECT_EQ(old[0]->SseEvents[0].Data, ToXmlText(c.text));
        EXPECT_EQ(old[0]->Response.Blocks.at(0).View(), c.text);
    }
}

TEST(SessionFile, EveryKindIsWellFormedXml) {
    test::TempDir dir;
    ASSERT_TRUE(SaveSessionFile(test::EveryKind(), dir / "s.xml"));
    EXPECT_EQ(XmllintComplaints(dir / "s.xml"), "");
}

TEST(SessionFile, EmptyListGivesOnlyTheRoot) {
    test::TempDir dir;
    std::string text = SaveToText({}, dir, "empty.xml");
    EXPECT_EQ(text, "<CorvaneSession Version=\"3\"/>\n");
    TransactionList list;
    list.push_back(std::make_unique<HttpTransaction>());
    EXPECT_TRUE(LoadSessionFile(list, dir / "empty.xml"));
    EXPECT_TRUE(list.empty());
}

TEST(SessionFile, SseGroupIsWrittenWholeOrNotAtAll) {
    test::TempDir dir;
    TransactionList list;
    list.push_back(std::make_unique<HttpTransaction>());
    EXPECT_EQ(SaveToText(list, dir, "a.xml").find("Sse"), std::string::npos);
    list[0]->SseTotalEvents = 5;
    std::string text = SaveToText(list, dir, "b.xml");
    EXPECT_NE(text.find("IsSse=\"1\""), std::string::npos);
    EXPECT_NE(text.find("SseWasTruncated=\"0\""), std::string::npos);
    list[0]->SseTotalEvents = 0;
    list[0]->SseCompletionReason = 3;
    list[0]->SseCapturedBytes = 10;
    EXPECT_NE(SaveToText(list, dir, "c.xml").find("SseWasTruncated=\"1\""), std::string::npos);

    auto read = LoadText(WrapHttp(" Version=\"3\"",
                                  "<Http SseWasTruncated=\"1\" SseIssueFlags=\"0\" SseCompletionReason=\"0\"><Timings/>"
                                  "<Request><Header><![CDATA[]]></Header><Content/></Request>"
                                  "<Response><Header><![CDATA[]]></Header><Content/></Response></Http>"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->SseWasTruncated, 0);
}

TEST(SessionFile, CdataEscapingByVersion) {
    std::string text = "a]]>b\r\n<![CDATA[x\\y\\r";
    std::string escaped = text;
    EscapeCdataText(escaped);
    EXPECT_EQ(escaped.find("]]>"), std::string::npos);
    EXPECT_EQ(escaped.find('\r'), std::string::npos);
    std::string back = escaped;
    UnescapeCdataText(back, true);
    EXPECT_EQ(back, text);
    std::string old = "line\\rnext \\]\\]";
    UnescapeCdataText(old, false);
    EXPECT_EQ(old, "line\\rnext ]]");

    std::string r = "aaa";
    ReplaceAll(r, "a", "aa");
    EXPECT_EQ(r, "aaaaaa");
    ReplaceAll(r, "", "x");
    EXPECT_EQ(r, "aaaaaa");
}

// Texts whose backslashes and brackets meet the format's own escapes: each
// must come back byte for byte, as a body, a header, a trailer and an event's
// data, through a real file.
TEST(SessionFile, EscapedTextsComeBackByteForByte) {
    const std::string cases[] = {
        "\\]\\]",                  // a regex that matches "]]"
        "var r = /(?:\\]\\]|--)/;",  // the same inside a bundle
        "\\\\]]",
        "]]>",
        "\\]]>",
        "\\\\",
        "a\r\nb\rc",
        "ends with a lone \\",
        "<![CDATA[inside]]>",
        "\\<\\!\\[\\CDATA[",
        "\\<![CDATA[",
        "\\]]]]",
        "\\]\\]]",
        "]\\]",
        "\\]",
        "\\]\\",
        "]]]",
        "\\\\]\\\\]",
        "\\b and \\r and \\\\r",
        "x\\]\\]\\]\\]y\\<\\!\\[\\CDATA\\]\\]",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        TransactionList list;
        auto t = std::make_unique<HttpTransaction>();
        t->Id = 1;
        t->Url = "http://example.com/";
        t->StatusCode = "200";
        t->IsSse = 1;
        t->Request.HeaderText = "GET /" + text + " HTTP/1.1\r\n\r\n";
        t->Response.HeaderText = "HTTP/1.1 200 OK\r\nX-Text: " + text + "\r\n\r\n";
        t->TrailersRaw = text;
        t->Response.AddBlockCopy(3, text.data(), static_cast<int>(text.size()), 10);
        SseEvent event;
        event.Number = 1;
        event.Data = text;
        t->SseEvents.push_back(event);
        list.push_back(std::move(t));

        test::TempDir dir;
        const std::string file = SaveToText(list, dir, "s.xml");
        EXPECT_EQ(XmllintComplaints(dir / "s.xml"), "");
        TransactionList loaded;
        std::string error;
        ASSERT_TRUE(LoadSessionFile(loaded, dir / "s.xml", &error)) << error;
        ExpectSameTransactions(loaded, list);
        // Saved again, the file is the same.
        EXPECT_EQ(SaveToText(loaded, dir, "again.xml"), file);

        std::string escaped = text;
        EscapeCdataText(escaped);
        EXPECT_EQ(escaped.find("]]>"), std::string::npos);
        UnescapeCdataText(escaped, true);
        EXPECT_EQ(escaped, text);
    }
}

// Files written before the writer marked a backslash that starts no escape
// doubled every backslash; they read as they always did.
TEST(SessionFile, EscapedTextsOfEarlierFilesReadAsBefore) {
    const struct {
        const char* written;
        const char* read;
    } cases[] = {
        {"\\\\]\\\\]", "]]"},
        {"\\\\\\\\]\\\\]", "\\]]"},
        {"]\\\\]\\\\]>", "]]]>"},
        {"\\\\\\\\", "\\\\"},
        {"a\\rb\\\\r", "a\rb\\r"},
        {"\\\\<\\\\!\\\\[\\\\CDATA[", "<![CDATA["},
        {"lone \\", "lone \\"},
        {"\\x \\\\x", "\\x \\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        std::string text = c.written;
        UnescapeCdataText(text, true);
        EXPECT_EQ(text, c.read);
    }
    const std::string body = "<Block IsText=\"1\" PacketId=\"3\"><![CDATA[re = /\\\\]\\\\]/; s = \"\\\\\\\\]\\\\]\"]]></Block>";
    TransactionList list = LoadText(WrapHttp(" Version=\"3\"",
                                             "<Http Id=\"1\"><Timings/><Request><Header><![CDATA[GET / HTTP/1.1]]>"
                                             "</Header><Content/></Request><Response><Header><![CDATA[HTTP/1.1 200 "
                                             "OK]]></Header><Content>" +
                                                 body + "</Content></Response></Http>"));
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0]->Response.Blocks.size(), 1u);
    EXPECT_EQ(list[0]->Response.Blocks[0].View(), "re = /]]/; s = \"\\]]\"");
}

TEST(SessionFile, UrlEscaping) {
    EXPECT_EQ(UrlEscape("a b&c%/:~"), "a%20b%26c%25/:~");
    EXPECT_EQ(UrlUnescape("a%20b%2F"), "a b/");
    EXPECT_EQ(UrlUnescape("100%"), "100%");
    EXPECT_EQ(UrlUnescape("50%zz%20"), "50%zz%20");
    EXPECT_EQ(UrlUnescape("a%00b"), "a%00b");
}

TEST(SessionFile, OlderVersionsFromFixturesLoad) {
    TransactionList v1;
    std::string error;
    ASSERT_TRUE(LoadSessionFile(v1, Fixture("session-v1.xml"), &error)) << error;
    ASSERT_EQ(v1.size(), 1u);
    const HttpTransaction& a = *v1[0];
    EXPECT_EQ(a.Url, "http://old.example/index page.html");
    EXPECT_EQ(a.IpAddr, "10.0.0.1:80");
    EXPECT_EQ(a.IsBookmarked, 1);
    EXPECT_EQ(a.Request.HeaderText, "GET /index%20page.html HTTP/1.1\nHost: old.example\n\n");
    ASSERT_EQ(a.Response.Blocks.size(), 2u);
    EXPECT_EQ(a.Response.Blocks[0].View(), "a]]>b \\\\ c");
    EXPECT_EQ(a.Response.Blocks[1].View(), std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(a.ProtocolVersion, 11);

    TransactionList v2;
    ASSERT_TRUE(LoadSessionFile(v2, Fixture("session-v2.xml"), &error)) << error;
    ASSERT_EQ(v2.size(), 1u);
    const HttpTransaction& b = *v2[0];
    EXPECT_EQ(b.ProtocolVersion, 20);  // inferred from the stream id
    EXPECT_EQ(b.Request.HeaderText, "GET /ws HTTP/1.1\\r\nUpgrade: websocket\\r\n\\r\n");
    ASSERT_EQ(b.Request.Blocks.size(), 2u);
    EXPECT_EQ(b.Request.Blocks[0].View(), "hi");
    EXPECT_TRUE(b.Request.Blocks[0].Masked);
    EXPECT_EQ(b.Request.Blocks[1].View(), "plain");  // no PayloadBase64: IsText decides
    EXPECT_EQ(b.Request.WebSocketBytesOnWire, 8);
}

// A version 3 file as the writer wrote it before text blocks were checked for
// what XML can carry: its raw Latin-1 block still loads as it was saved.
TEST(SessionFile, EarlierVersion3FileLoadsAsSaved) {
    TransactionList expected = test::EveryKind();
    auto t = std::make_unique<HttpTransaction>();
    t->Id = 16;
    t->Url = "http://old.example/latin1";
    t->StatusCode = "200";
    t->Request.HeaderText = "GET /latin1 HTTP/1.1\r\nHost: old.example\r\n\r\n";
    t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n";
    const std::string body = "caf\xe9 cr\xe8me\r\n";
    t->Response.AddBlockCopy(40, body.data(), static_cast<int>(body.size()), 70);
    expected.push_back(std::move(t));

    TransactionList loaded;
    std::string error;
    ASSERT_TRUE(LoadSessionFile(loaded, Fixture("session-v3.xml"), &error)) << error;
    ExpectSameTransactions(loaded, expected);

    // Saved again, it is the same file but for that block, now in Base64.
    test::TempDir dir;
    std::string before = test::ReadFile(Fixture("session-v3.xml"));
    std::string after = SaveToText(loaded, dir, "again.xml");
    auto cutBlock40 = [](std::string& text, const char* isText) {
        const size_t start = text.find(std::string("<Block IsText=\"") + isText + "\" PacketId=\"40\"");
        const size_t end = text.find("</Block>", start);
        ASSERT_NE(start, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        text.erase(start, end - start);
    };
    cutBlock40(before, "1");
    cutBlock40(after, "0");
    EXPECT_EQ(after, before);
}

TEST(SessionFile, VersionAttribute) {
    struct Case {
        const char* version;
        bool loads;
    } cases[] = {{"", true}, {" Version=\"abc\"", true}, {" Version=\"1\"", true},
                 {" Version=\"3\"", true}, {" Version=\"4\"", false}, {" Version=\"0\"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string error;
        auto list = LoadText(WrapHttp(c.version, kMinimalHttp), &error);
        EXPECT_EQ(list.size(), c.loads ? 1u : 0u);
        EXPECT_EQ(error.empty(), c.loads) << error;
    }
}

TEST(SessionFile, BadFilesLoadNothingAndSayWhy) {
    const std::string good = kMinimalHttp;
    const std::string noResponse =
        "<Http><Timings/><Request><Header><![CDATA[GET / HTTP/1.1]]></Header><Content/></Request></Http>";
    struct Case {
        const char* name;
        std::string xml;
        const char* why;
    } cases[] = {
        {"version 4", WrapHttp(" Version=\"4\"", good), "version"},
        {"second of three lacks Response", WrapHttp(" Version=\"3\"", good + noResponse + good), "Response"},
        {"bad Base64", WrapHttp(" Version=\"3\"",
                                "<Http><Timings/><Request><Header><![CDATA[]]></Header><Content>"
                                "<Block IsText=\"0\"><![CDATA[QUJDR]]></Block></Content></Request>"
                                "<Response><Header><![CDATA[]]></Header><Content/></Response></Http>"),
         "Base64"},
        {"truncated XML", WrapHttp(" Version=\"3\"", good).substr(0, 120), "XML parse error"},
        {"not XML", "abc", "XML parse error"},
        {"a number", "4", "XML parse error"},
        {"wrong root", "<Other/>", "CorvaneSession"},
        {"header not CDATA", WrapHttp("", "<Http><Timings/><Request><Header>GET</Header><Content/></Request>"
                                         "<Response><Header><![CDATA[]]></Header><Content/></Response></Http>"),
         "Header"},
        {"no Content", WrapHttp("", "<Http><Timings/><Request><Header><![CDATA[]]></Header></Request>"
                                   "<Response><Header><![CDATA[]]></Header><Content/></Response></Http>"),
         "Content"},
        {"block without CDATA", WrapHttp("", "<Http><Timings/><Request><Header><![CDATA[]]></Header><Content>"
                                             "<Block IsText=\"1\">x</Block></Content></Request>"
                                             "<Response><Header><![CDATA[]]></Header><Content/></Response></Http>"),
         "CDATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto list = LoadText(c.xml, &error);
        EXPECT_TRUE(list.empty());
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    TransactionList list;
    std::string error;
    EXPECT_FALSE(LoadSessionFile(list, "/nonexistent/CorvaneSession.xml", &error));
    EXPECT_NE(error.find("Cannot read file"), std::string::npos);
}

// The reader walks the text without building a tree; it answers every form
// of XML the tree reader answered the same way.
TEST(SessionFile, XmlFormsReadAsBefore) {
    const std::string request = "<Request><Header><![CDATA[GET / HTTP/1.1]]></Header><Content/></Request>";
    const std::string response = "<Response><Header><![CDATA[HTTP/1.1 200 OK]]></Header><Content/></Response>";
    auto http = [&](const std::string& attributes, const std::string& inner) {
        return "<Http" + attributes + ">" + inner + "</Http>";
    };
    const std::string plain = http(" Id=\"1\"", "<Timings/>" + request + response);
    struct Case {
        const char* name;
        std::string xml;
        bool loads;
        std::string url = "";
        std::string requestHeader = "GET / HTTP/1.1";
    } cases[] = {
        {"declaration, comment and document type first",
         "<?xml version=\"1.0\"?>\n<!-- saved -->\n<!DOCTYPE x>\n" + WrapHttp(" Version=\"3\"", plain) + "\n<!-- end -->",
         true},
        {"byte order mark", "\xEF\xBB\xBF" + WrapHttp("", plain), true},
        {"single quotes and character references",
         WrapHttp("", http(" Url='a&amp;b&#x41;&#66;&apos;%20&lt;'", "<Timings/>" + request + response)), true,
         "a&bAB' <"},
        {"white space before a CDATA section",
         WrapHttp("", http("", "<Timings/><Request><Header>\n  <![CDATA[GET / HTTP/1.1]]></Header><Content/></Request>" +
                                   response)),
         true},
        {"comment before a CDATA section",
         WrapHttp("", http("", "<Timings/><Request><Header><!--c--><![CDATA[GET]]></Header><Content/></Request>" +
                                   response)),
         false},
        {"text before a CDATA section",
         WrapHttp("", http("", "<Timings/><Request><Header>x<![CDATA[GET]]></Header><Content/></Request>" + response)),
         false},
        {"line ends inside a version 2 CDATA section",
         WrapHttp(" Version=\"2\"",
                  http("", "<Timings/><Request><Header><![CDATA[a\r\nb\rc\n\rd]]></Header><Content/></Request>" +
                               response)),
         true, "", "a\nb\nc\nd"},
        {"children in another order, unknown ones between",
         WrapHttp("", http("", response + "<Extra a=\"1\"><Deep><Deeper/>text</Deep></Extra>" + request +
                                   "<Timings conStart=\"1\"/><Request><Header><![CDATA[second]]></Header></Request>")),
         true},
        {"a second Header is not read",
         WrapHttp("", http("", "<Timings/><Request><Header><![CDATA[GET / HTTP/1.1]]></Header><Header>x</Header>"
                               "<Content/></Request>" + response)),
         true},
        {"the session after another element", "<Other><Http/></Other>" + WrapHttp("", plain), true},
        {"a NUL ends the text", WrapHttp("", plain) + std::string("\0<<<", 4), true},
        {"an Http without children", WrapHttp("", "<Http Id=\"1\"/>"), false},
        {"mismatched end tag", WrapHttp("", http("", "<Timings></Timing>" + request + response)), false},
        {"repeated attribute", WrapHttp("", http(" Id=\"1\" Id=\"2\"", "<Timings/>" + request + response)), false},
        {"text after the root", WrapHttp("", plain) + "abc", false},
        {"unclosed root", "<CorvaneSession>" + plain, false},
        {"unclosed CDATA section",
         WrapHttp("", http("", "<Timings/><Request><Header><![CDATA[GET</Header><Content/></Request>" + response)),
         false},
        {"unterminated attribute value", "<CorvaneSession Version=\"3>" + plain + "</CorvaneSession>", false},
        {"declaration inside the root", "<CorvaneSession><?pi x?>" + plain + "</CorvaneSession>", false},
        {"only a comment", "<!-- nothing -->", false},
        {"white space only", " \n ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        TransactionList list = LoadText(c.xml, &error);
        EXPECT_EQ(list.size(), c.loads ? 1u : 0u) << error;
        EXPECT_EQ(error.empty(), c.loads) << error;
        if (list.size() != 1) continue;
        EXPECT_EQ(list[0]->Url, c.url);
        EXPECT_EQ(list[0]->Request.HeaderText, c.requestHeader);
    }
}

// A file cut anywhere is refused with a reason, never read past its end.
TEST(SessionFile, EveryCutOfAFileFailsCleanly) {
    test::TempDir dir;
    const std::string whole = SaveToText(test::EveryKind(), dir, "s.xml");
    const size_t rootEnd = whole.rfind("</CorvaneSession>");
    ASSERT_NE(rootEnd, std::string::npos);
    for (size_t cut = 0; cut < rootEnd; cut += 7) {
        TransactionList list;
        std::string error;
        // The string form reads the text where it lies, without a copy.
        std::unique_ptr<char[]> exact(new char[cut]);
        std::memcpy(exact.get(), whole.data(), cut);
        EXPECT_FALSE(LoadSessionFromString(list, std::string_view(exact.get(), cut), &error)) << cut;
        EXPECT_TRUE(list.empty());
        EXPECT_FALSE(error.empty());
    }
    TransactionList list;
    EXPECT_TRUE(LoadSessionFromString(list, whole));
    EXPECT_EQ(list.size(), test::EveryKind().size());
}

// A WebSocket frame the capture kept in part comes back from the file with
// the length it had; a stored length that cannot be the frame's is ignored.
TEST(SessionFile, AFrameKeptInPartKeepsItsLengthThroughTheFile) {
    test::TempDir dir;
    TransactionList list;
    list.push_back(std::make_unique<HttpTransaction>());
    test::FillWebSocket(*list[0]);
    // The binary response frame (22) stands for an inflated one cut at capture.
    list[0]->Response.Blocks[0].CutFromLength = 8 << 20;
    const std::string text = SaveToText(list, dir, "cut.xml");
    const std::string stored = "CutFromLength=\"8388608\"";
    ASSERT_NE(text.find(stored), std::string::npos) << text;
    EXPECT_EQ(text.find("CutFromLength", text.find(stored) + stored.size()), std::string::npos)
        << "whole frames carry no length of their own";

    struct Case {
        const char* value;
        int read;
    } cases[] = {{"8388608", 8 << 20}, {"2", 0}, {"1", 0}, {"-5", 0}, {"1073741825", 0}, {"99999999999", 0},
                 {"x", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string edited = text;
        edited.replace(edited.find(stored), stored.size(), std::string("CutFromLength=\"") + c.value + "\"");
        std::string error;
        TransactionList loaded = LoadText(edited, &error);
        ASSERT_EQ(loaded.size(), 1u) << error;
        ASSERT_EQ(loaded[0]->Response.Blocks.size(), 2u);
        EXPECT_EQ(loaded[0]->Response.Blocks[0].CutFromLength, c.read);
        EXPECT_EQ(loaded[0]->Response.Blocks[0].View(), std::string_view("\x00\x01", 2));
        EXPECT_EQ(loaded[0]->Response.Blocks[1].CutFromLength, 0);
        for (const ContentBlock& b : loaded[0]->Request.Blocks) EXPECT_EQ(b.CutFromLength, 0);
    }
}

// A frame kept after messages that were not kept keeps that mark and the
// sender's window carried to it through the file; a window that does not
// read as one (not Base64, longer than a window can be) is left out, so the
// frame is shown not decoded rather than decoded from a wrong window, and a
// frame of a file without the window is only marked.
TEST(SessionFile, AFrameAfterAGapKeepsItsMarkAndOnlyAWindowThatReadsAsOne) {
    test::TempDir dir;
    TransactionList list;
    list.push_back(std::make_unique<HttpTransaction>());
    test::FillWebSocket(*list[0]);
    list[0]->Response.Blocks[0].AfterGap = true;
    const std::string window = std::string("{\"seq\":1}\0\xFF", 12);
    list[0]->Response.GapWindows.push_back({22, window});
    const std::string text = SaveToText(list, dir, "gap.xml");
    const std::string stored = "GapWindowBase64=\"" + EncodeBase64(window) + "\"";
    ASSERT_NE(text.find(stored), std::string::npos) << text;
    EXPECT_EQ(text.find("AfterGap"), text.rfind("AfterGap")) << "only the frame after the gap is marked";

    struct Case {
        const char* name;
        std::string attribute;
        bool read;
    } cases[] = {
        {"the window", stored, true},
        {"an earlier file", "", false},
        {"not Base64", "GapWindowBase64=\"**not base64**\"", false},
        {"longer than a window", "GapWindowBase64=\"" + EncodeBase64(std::string((32 << 10) + 1, 'a')) + "\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string edited = text;
        edited.replace(edited.find(stored), stored.size(), c.attribute);
        std::string error;
        TransactionList loaded = LoadText(edited, &error);
        ASSERT_EQ(loaded.size(), 1u) << error;
        const TransactionMessage& side = loaded[0]->Response;
        ASSERT_EQ(side.Blocks.size(), 2u);
        EXPECT_TRUE(side.Blocks[0].AfterGap);
        EXPECT_FALSE(side.Blocks[1].AfterGap);
        const std::string* read = side.GapWindowOf(22);
        EXPECT_EQ(read != nullptr, c.read);
        if (read && c.read) EXPECT_EQ(*read, window);
        for (const ContentBlock& b : loaded[0]->Request.Blocks) EXPECT_FALSE(b.AfterGap);
    }
}

// The events of a stream that were not kept, with why, go through the file;
// a stream that kept every event writes none of them; a negative count reads
// as none.
TEST(SessionFile, SseEventsNotKeptGoThroughTheFile) {
    test::TempDir dir;
    TransactionList list;
    list.push_back(std::make_unique<HttpTransaction>());
    test::FillSse(*list[0]);
    const std::string whole = SaveToText(list, dir, "whole.xml");
    for (const char* name : {"SseEventsTooLarge", "SseEventsUnfinished", "SseEventsGivenUpByService"})
        EXPECT_EQ(whole.find(name), std::string::npos) << name;
    list[0]->SseEventsTooLarge = 2;
    list[0]->SseEventsUnfinished = 3;
    list[0]->SseEventsGivenUpByService = 1;
    const std::string text = SaveToText(list, dir, "lost.xml");
    EXPECT_NE(text.find("SseWasTruncated=\"1\""), std::string::npos) << "a stream that lost events is not whole";

    TransactionList loaded;
    std::string error;
    ASSERT_TRUE(LoadSessionFile(loaded, dir / "lost.xml", &error)) << error;
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->SseEventsTooLarge, 2);
    EXPECT_EQ(loaded[0]->SseEventsUnfinished, 3);
    EXPECT_EQ(loaded[0]->SseEventsGivenUpByService, 1);
    EXPECT_EQ(loaded[0]->SseEvents.size(), list[0]->SseEvents.size());
    EXPECT_EQ(SaveToText(loaded, dir, "again.xml"), text);

    std::string negative = text;
    const std::string stored = "SseEventsTooLarge=\"2\"";
    ASSERT_NE(negative.find(stored), std::string::npos) << text;
    negative.replace(negative.find(stored), stored.size(), "SseEventsTooLarge=\"-4\"");
    TransactionList read = LoadText(negative, &error);
    ASSERT_EQ(read.size(), 1u) << error;
    EXPECT_EQ(read[0]->SseEventsTooLarge, 0);
    EXPECT_EQ(read[0]->SseEventsNotKept(), 4);
}

// A body kept as received (still compressed) keeps its mark through the file
// and its headers-only string, on each side alone; a side without it writes
// nothing, so earlier files and readers see what they always saw.
TEST(SessionFile, ABodyKeptAsReceivedKeepsItsMarkThroughTheFile) {
    struct Case {
        int request, response;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.request) + "/" + std::to_string(c.response));
        test::TempDir dir;
        TransactionList list;
        auto t = std::make_unique<HttpTransaction>();
        t->Id = 5;
        t->Request.HeaderText = "POST /up HTTP/1.1\r\nContent-Encoding: gzip\r\n\r\n";
        t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\n\r\n";
        const std::string wire = "\x1f\x8b\x08\x00kept";
        t->Request.AddBlockCopy(1, wire.data(), static_cast<int>(wire.size()), 0);
        t->Response.AddBlockCopy(2, wire.data(), static_cast<int>(wire.size()), 0);
        t->RequestDecodingFailed = c.request;
        t->ResponseDecodingFailed = c.response;
        list.push_back(std::move(t));
        const std::string text = SaveToText(list, dir, "kept.xml");
        EXPECT_EQ(text.find("NotDecoded") == std::string::npos, c.request == 0 && c.response == 0);

        TransactionList loaded;
        std::string error;
        ASSERT_TRUE(LoadSessionFile(loaded, dir / "kept.xml", &error)) << error;
        ExpectSameTransactions(loaded, list);
        EXPECT_EQ(SaveToText(loaded, dir, "again.xml"), text);

        TransactionList headers;
        ASSERT_TRUE(LoadSessionFromString(headers, SaveSessionToString(list), &error)) << error;
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0]->RequestDecodingFailed, c.request);
        EXPECT_EQ(headers[0]->ResponseDecodingFailed, c.response);
    }
}

TEST(SessionFile, NonNumericAndOutOfRangeAttributesTakeDefaults) {
    auto list = LoadText(WrapHttp("", "<Http Id=\"x\" ProtocolVersion=\"15\" StreamId=\"3\" IsClient=\"\" "
                                      "Url=\"bad%zz%20\"><Timings sendStart=\"12abc\"/>"
                                      "<Request><Header><![CDATA[]]></Header><Content/></Request>"
                                      "<Response><Header><![CDATA[]]></Header><Content/></Response></Http>"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Id, 0u);
    EXPECT_EQ(list[0]->ProtocolVersion, 20);
    EXPECT_EQ(list[0]->IsClient, 1);
    EXPECT_EQ(list[0]->Url, "bad%zz%20");
    EXPECT_EQ(list[0]->Timings.sendStart, 12);
}

TEST(SessionFile, HeadersOnlyString) {
    TransactionList original = test::EveryKind();
    std::string text = SaveSessionToString(original);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("<Content"), std::string::npos);
    TransactionList read;
    std::string error;
    ASSERT_TRUE(LoadSessionFromString(read, text, &error)) << error;
    ASSERT_EQ(read.size(), original.size());
    const HttpTransaction& sse = *read[4];
    EXPECT_EQ(sse.IsSse, 1);
    EXPECT_EQ(sse.SseFinalResponseStateReceived, 1);
    EXPECT_EQ(sse.SseTotalEvents, 0);
    EXPECT_EQ(sse.SseCapturedBytes, 0);
    EXPECT_TRUE(sse.SseLastEventId.empty());
    EXPECT_TRUE(sse.SseEvents.empty());
    const HttpTransaction& grpc = *read[5];
    EXPECT_TRUE(grpc.RequestGrpcMessages.empty());
    EXPECT_EQ(grpc.RequestGrpcMessageCount, 1);
    EXPECT_EQ(grpc.TrailersRaw, original[5]->TrailersRaw);
    EXPECT_TRUE(read[0]->Response.Blocks.empty());
    EXPECT_EQ(read[0]->Response.HeaderText, original[0]->Response.HeaderText);
    // What the string form drops stays dropped: a second trip changes nothing.
    std::string second = SaveSessionToString(read);
    TransactionList again;
    ASSERT_TRUE(LoadSessionFromString(again, second));
    EXPECT_EQ(SaveSessionToString(again), second);
}

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        applied_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_);
    }
    bool applied() const { return applied_; }

private:
    rlimit saved_{};
    sighandler_t old_;
    bool applied_ = false;
};

TEST(SessionFile, FailedWriteKeepsTheOldFile) {
    test::TempDir dir;
    const std::string path = dir / "CorvaneSession.xml";
    test::WriteFile(path, "old content");
    std::string error;
    {
        // Stands for a full disk: every write past 64 bytes fails.
        FileSizeLimit limit(64);
        if (!limit.applied()) GTEST_SKIP() << "cannot lower the file size limit here";
        EXPECT_FALSE(SaveSessionFile(test::EveryKind(), path, &error));
    }
    EXPECT_NE(error.find("XML write failed"), std::string::npos) << error;
    EXPECT_EQ(test::ReadFile(path), "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    EXPECT_FALSE(SaveSessionFile(test::EveryKind(), dir / "missing/x.xml", &error));
    EXPECT_NE(error.find("Cannot open file for writing"), std::string::npos) << error;
}

// A stop that comes midway through a load's read (the program is ending):
// the read fails between two transactions, says it was cut short, and
// keeps nothing of what it had read.
TEST(SessionFile, AStopMidwayFailsTheReadAndKeepsNothing) {
    test::TempDir dir;
    const TransactionList original = test::EveryKind();
    ASSERT_GT(original.size(), 3u);
    SaveToText(original, dir, "s.xml");
    TransactionList list;
    std::string error;
    int asks = 0;
    EXPECT_FALSE(LoadSessionFile(list, dir / "s.xml", &error, [&] { return ++asks > 3; }));
    EXPECT_EQ(error, "cut short after 3 transactions");
    EXPECT_EQ(asks, 4) << "asked once per transaction, and not past the stop";
    EXPECT_TRUE(list.empty());
    // A stop that never comes: the whole session.
    ASSERT_TRUE(LoadSessionFile(list, dir / "s.xml", &error, [] { return false; })) << error;
    EXPECT_EQ(list.size(), original.size());
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(SessionFile, ElementWriterMatchesTheFileForm) {
    TransactionList list = test::EveryKind();
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement(kSessionRootName);
    doc.InsertEndChild(root);
    root->SetAttribute("Version", "3");
    for (const auto& t : list) ASSERT_TRUE(WriteTransactionElement(*t, root->InsertNewChildElement("Http"), false));
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    test::TempDir dir;
    ASSERT_TRUE(SaveSessionFile(list, dir / "s.xml"));
    EXPECT_EQ(std::string(printer.CStr()), test::ReadFile(dir / "s.xml"));
}

TEST(SessionFile, NumbersReadLikeTheCLibrary) {
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* e = doc.NewElement("E");
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{" 12", 12}, {"-3", -3}, {"+4", 4}, {"12abc", 12}, {"abc", 7}, {"", 7}, {"-", 7}, {"4294967297", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        e->SetAttribute("A", c.text);
        EXPECT_EQ(GetIntAttribute(e, "A", 7), c.expected);
    }
    EXPECT_EQ(GetIntAttribute(e, "Missing", 7), 7);
}

// A line of /proc/self/status in KiB, -1 when missing.
int64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
    return -1;
}

// A load holds the session it builds and a window of the file, not the whole
// file beside it: the peak stays near what the load keeps.
TEST(SessionFile, LoadingDoesNotHoldTheWholeFileBesideTheSession) {
    test::TempDir dir;
    const std::string path = dir / "wide.xml";
    {
        TransactionList list;
        const std::string body(512 << 10, 'b');
        for (uint32_t id = 1; id <= 24; ++id) {
            auto t = std::make_unique<HttpTransaction>();
            t->Id = id;
            t->Request.HeaderText = "GET / HTTP/1.1\r\n\r\n";
            t->Response.HeaderText = "HTTP/1.1 200 OK\r\n\r\n";
            ASSERT_GE(t->Response.AddBlockCopy(1, body.data(), static_cast<int>(body.size()), 5), 0);
            list.push_back(std::move(t));
        }
        ASSERT_TRUE(SaveSessionFile(list, path));
    }
    const int64_t fileKiB = static_cast<int64_t>(std::filesystem::file_size(path) >> 10);
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";  // the peak mark starts again from now
        clear.flush();
        if (!clear.good()) {
            GTEST_SKIP() << "the peak memory mark cannot be reset here";
        }
    }
    const int64_t anonBefore = StatusKiB("RssAnon");
    const int64_t rssBefore = StatusKiB("VmRSS");
    TransactionList loaded;
    std::string error;
    ASSERT_TRUE(LoadSessionFile(loaded, path, &error)) << error;
    const int64_t peak = StatusKiB("VmHWM");
    const int64_t kept = StatusKiB("RssAnon") - anonBefore;
    ASSERT_EQ(loaded.size(), 24u);
    ASSERT_GT(anonBefore, 0);
    // Beyond what the load keeps (the session, and whatever the allocator
    // holds on to), the peak may hold part of the file, never all of it.
    EXPECT_LT(peak - rssBefore - kept, fileKiB / 2)
        << "peak grew " << (peak - rssBefore) << " KiB, kept " << kept << " KiB, file " << fileKiB << " KiB";
}

}  // namespace
}  // namespace corvane
