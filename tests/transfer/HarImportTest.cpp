#include "ui/transfer/HarImport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "transfer/AllocationRuns.h"
#include "transfer/ArchiveFixtures.h"
#include "ui/model/JsonCodec.h"
#include "ui/transfer/ImportPipeline.h"
#include "ui/transfer/ImportWorkers.h"

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;
using test::ArchiveFolder;

struct HarRun {
    bool ok = false;
    HarImportOutput output;
    ImportDiagnosticList diagnostics;
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& d : diagnostics.Entries) lines.push_back(FormatImportDiagnostic(d));
        return lines;
    }
};

bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

HarRun Import(const std::string& path, ImportLimits limits = DefaultImportLimits(), int32_t countdown = -1) {
    ImporterContext context{limits, countdown};
    ImportBudget budget;
    HarRun run;
    run.ok = ImportHarFile(context, path, 2, run.diagnostics, run.output, budget);
    return run;
}

Json::Value Header(const char* name, const char* value) {
    Json::Value h;
    h["name"] = name;
    h["value"] = value;
    return h;
}

// One entry as Chrome's DevTools export writes it for an HTTP/2 request.
Json::Value ChromeEntry() {
    Json::Value e;
    Json::Value& req = e["request"];
    req["method"] = "GET";
    req["url"] = "https://www.test/app.js?v=1";
    req["httpVersion"] = "h2";
    req["headers"].append(Header(":method", "GET"));
    req["headers"].append(Header(":authority", "www.test"));
    req["headers"].append(Header(":scheme", "https"));
    req["headers"].append(Header(":path", "/app.js?v=1"));
    req["headers"].append(Header("accept", "*/*"));
    req["queryString"] = Json::arrayValue;
    req["cookies"] = Json::arrayValue;
    req["headersSize"] = -1;
    req["bodySize"] = 0;
    Json::Value& res = e["response"];
    res["status"] = 200;
    res["statusText"] = "";
    res["httpVersion"] = "h2";
    res["headers"].append(Header("content-type", "application/javascript"));
    res["headers"].append(Header("content-encoding", "gzip"));
    res["content"]["size"] = 5;
    res["content"]["mimeType"] = "application/javascript";
    res["content"]["text"] = "go();";
    res["redirectURL"] = "";
    e["timings"]["blocked"] = 1.25;
    e["timings"]["dns"] = -1;
    e["timings"]["ssl"] = -1;
    e["timings"]["connect"] = -1;
    e["timings"]["send"] = 0.1;
    e["timings"]["wait"] = 20.5;
    e["timings"]["receive"] = 0.75;
    e["time"] = 22.6;
    e["startedDateTime"] = "2026-12-14T10:00:00.000Z";
    return e;
}

std::string Document(const std::vector<Json::Value>& entries, const char* version = "1.2") {
    Json::Value root;
    if (version) root["log"]["version"] = version;
    root["log"]["creator"]["name"] = "WebInspector";
    root["log"]["entries"] = Json::arrayValue;
    for (const auto& e : entries) root["log"]["entries"].append(e);
    return JsonCodec::WriteStyled(root).value();
}

TEST(StrictJsonScannerTest, Table) {
    struct Case {
        const char* doc;
        bool valid;
    } cases[] = {
        {R"({"a":[1,-0.5e+3,true,false,null,{}, []]})", true},
        {R"({"a":1,})", false},
        {R"([1,2,])", false},
        {R"({"a":1,"a":2})", false},
        {R"({"a":1,"\u0061":2})", false},
        {R"({"\u00e9":1,"é":2})", false},
        {R"({"\ud83d\ude00":1,"😀":2})", false},
        {R"({"a":1,"b":{"a":2}})", true},
        {R"({"ab":1,"a":2})", true},
        {R"({"a":1 /* c */})", false},
        {R"({"a":"\u0000"})", true},  // a NUL, kept as a byte
        {R"({"a\u0000":1,"a":2})", true},
        {R"({"a":"\udc00"})", false},
        {R"({"a":"\ud800x"})", false},
        {R"({"a":"\ud83d\ude00"})", true},
        {R"({"a":"\x"})", false},
        {R"({"a":01})", false},
        {R"({"a":1.})", false},
        {R"({"a":-})", false},
        {R"({"a":tru})", false},
        {R"({"a":1} x)", false},
        {R"({"a" 1})", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        EXPECT_EQ(ScanStrictJsonDocument(c.doc), c.valid);
    }
}

// Strings are scanned eight bytes at a time while no byte ends a plain run:
// each kind of stop at every offset around those steps.
TEST(StrictJsonScannerTest, StopsAtEveryOffset) {
    struct Case {
        const char* name;
        std::string inner;
        bool valid;
    } cases[] = {
        {"escaped quote", "\\\"", true},
        {"escaped backslash", "\\\\", true},
        {"escaped line feed", "\\n", true},
        {"unicode escape", "\\u00e9", true},
        {"raw two-byte character", "\xC3\xA9", true},
        {"raw control", "\x01", false},
        {"raw tab", "\t", false},
        {"raw quote", "\"", false},
        {"unknown escape", "\\x", false},
    };
    for (const auto& c : cases) {
        for (size_t at = 0; at <= 17; ++at) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
            const std::string doc =
                "{\"k\":\"" + std::string(at, 'a') + c.inner + std::string(17 - at, 'b') + "\",\"z\":1}";
            EXPECT_EQ(ScanStrictJsonDocument(doc), c.valid);
        }
    }
}

TEST(HarImportTest, BodyTextDecodedAtEveryOffset) {
    ArchiveFolder folder;
    for (const char* special : {"\"", "\\", "\n", "\x01", "\xC3\xA9", "/"}) {
        for (size_t at = 0; at <= 17; ++at) {
            SCOPED_TRACE(std::to_string(at));
            const std::string body = std::string(at, 'a') + special + std::string(17 - at, 'b');
            Json::Value e = ChromeEntry();
            e["response"]["content"]["text"] = body;
            ASSERT_TRUE(WriteFile(folder.File("o.har"), Document({e})));
            auto run = Import(folder.File("o.har"));
            ASSERT_EQ(run.output.Sessions.size(), 1u);
            EXPECT_EQ(run.output.Sessions[0].Response.Body, body);
        }
    }
}

TEST(HarImportTest, ChromeExportWithByteOrderMark) {
    Json::Value post = ChromeEntry();
    post["request"]["method"] = "POST";
    post["request"]["url"] = "https://www.test/form";
    post["request"]["postData"]["mimeType"] = "application/x-www-form-urlencoded";
    post["request"]["postData"]["text"] = "a=1&b=2";
    Json::Value png = ChromeEntry();
    png["request"]["url"] = "https://www.test/i.png";
    png["response"]["content"]["text"] = "iVBORw0KGgo=";
    png["response"]["content"]["encoding"] = "base64";
    Json::Value blocked = ChromeEntry();
    blocked["response"]["status"] = 0;
    blocked["response"]["httpVersion"] = "";
    blocked["response"]["content"] = Json::Value(Json::objectValue);
    blocked["timings"]["blocked"] = -1;
    Json::Value http1 = ChromeEntry();
    http1["request"]["httpVersion"] = "HTTP/1.1";
    http1["request"]["headers"] = Json::arrayValue;
    http1["request"]["headers"].append(Header("Host", "www.test"));
    http1["request"]["url"] = "http://www.test:8080/404";
    http1["response"]["httpVersion"] = "HTTP/1.1";
    http1["response"]["status"] = 404;
    http1["response"]["statusText"] = "Not Found";
    http1["response"]["content"].removeMember("text");

    ArchiveFolder folder;
    ASSERT_TRUE(WriteFile(folder.File("c.har"), "\xEF\xBB\xBF" + Document({ChromeEntry(), post, png, blocked, http1})));
    auto run = Import(folder.File("c.har"));
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"parse|format|invalid-har-entry|c.har|4\n"}));
    EXPECT_EQ(run.output.SkippedCount, 1u);
    ASSERT_EQ(run.output.Sessions.size(), 4u);

    const auto& get = run.output.Sessions[0];
    EXPECT_EQ(get.EntryOrdinal, 1u);
    EXPECT_EQ(get.SourceOrdinal, 2u);
    EXPECT_EQ(get.IsHttps, 1);
    EXPECT_EQ(get.Request.HeadBytes,
              "GET https://www.test/app.js?v=1 HTTP/2\r\nhost: www.test\r\naccept: */*\r\n\r\n");
    EXPECT_EQ(get.Response.HeadBytes,
              "HTTP/2 200\r\ncontent-type: application/javascript\r\ncontent-encoding: gzip\r\n\r\n");
    EXPECT_EQ(get.Response.Body, "go();");
    EXPECT_EQ(get.ResponseContent, HarContentKind::Text);
    EXPECT_EQ(get.RequestContent, HarContentKind::None);
    EXPECT_EQ(get.Timings[0].Present, 1);
    EXPECT_DOUBLE_EQ(get.Timings[0].Value, 1.25);
    EXPECT_EQ(get.Timings[1].Present, 0);
    EXPECT_DOUBLE_EQ(get.Timings[5].Value, 20.5);

    EXPECT_EQ(run.output.Sessions[1].Request.Body, "a=1&b=2");
    EXPECT_EQ(run.output.Sessions[1].Request.Method, "POST");
    EXPECT_EQ(run.output.Sessions[2].Response.Body, std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(run.output.Sessions[2].ResponseContent, HarContentKind::Base64);
    const auto& notFound = run.output.Sessions[3];
    EXPECT_EQ(notFound.Request.HeadBytes, "GET http://www.test:8080/404 HTTP/1.1\r\nHost: www.test\r\n\r\n");
    EXPECT_EQ(notFound.Response.StartLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(notFound.Response.Reason, "Not Found");
    EXPECT_TRUE(notFound.Response.Body.empty());
    EXPECT_EQ(notFound.IsHttps, 0);
}

TEST(HarImportTest, EntryTable) {
    using Edit = std::function<void(Json::Value&)>;
    struct Case {
        const char* name;
        Edit edit;
        const char* line;  // nullptr: imported
    } cases[] = {
        {"firefox versions", [](Json::Value& e) {
             e["request"]["httpVersion"] = "HTTP/2";
             e["response"]["httpVersion"] = "http/2.0";
         }, nullptr},
        {"relative url", [](Json::Value& e) { e["request"]["url"] = "/a"; }, "parse|format|invalid-har-entry|e.har|1\n"},
        {"ws url", [](Json::Value& e) { e["request"]["url"] = "ws://a/"; },
         "parse|unsupported|unsupported-session-protocol|e.har|1\n"},
        {"space in url", [](Json::Value& e) { e["request"]["url"] = "http://a/b c"; },
         "parse|format|invalid-har-entry|e.har|1\n"},
        {"backslash", [](Json::Value& e) { e["request"]["url"] = "http://a\\b/"; },
         "parse|format|invalid-har-entry|e.har|1\n"},
        {"fragment", [](Json::Value& e) { e["request"]["url"] = "http://a/#f"; },
         "parse|format|invalid-har-entry|e.har|1\n"},
        {"user info", [](Json::Value& e) { e["request"]["url"] = "http://u@a/"; },
         "parse|format|invalid-har-entry|e.har|1\n"},
        {"versions differ", [](Json::Value& e) { e["request"]["httpVersion"] = "HTTP/1.1"; },
         "parse|format|invalid-har-entry|e.har|1\n"},
        {"status 99", [](Json::Value& e) { e["response"]["status"] = 99; }, "parse|format|invalid-har-entry|e.har|1\n"},
        {"status 600", [](Json::Value& e) { e["response"]["status"] = 600; },
         "parse|format|invalid-har-entry|e.har|1\n"},
        {"gzip encoding", [](Json::Value& e) { e["response"]["content"]["encoding"] = "gzip"; },
         "parse|unsupported|unsupported-har-encoding|e.har|1\n"},
        {"bad base64", [](Json::Value& e) {
             e["response"]["content"]["encoding"] = "base64";
             e["response"]["content"]["text"] = "QR==";
         }, "parse|format|invalid-base64|e.har|1\n"},
        {"send -1", [](Json::Value& e) { e["timings"]["send"] = -1; }, "parse|format|invalid-har-entry|e.har|1\n"},
        {"no wait", [](Json::Value& e) { e["timings"].removeMember("wait"); },
         "parse|format|invalid-har-entry|e.har|1\n"},
        {"blocked -2", [](Json::Value& e) { e["timings"]["blocked"] = -2; },
         "parse|format|invalid-har-entry|e.har|1\n"},
        {"header with a line feed", [](Json::Value& e) { e["request"]["headers"].append(Header("x", "a\nb")); },
         "parse|format|invalid-har-entry|e.har|1\n"},
        {"2000 headers", [](Json::Value& e) {
             e["request"]["headers"] = Json::arrayValue;
             for (int i = 0; i < 2000; ++i) e["request"]["headers"].append(Header("x", "y"));
         }, nullptr},
        {"2001 headers", [](Json::Value& e) {
             e["request"]["headers"] = Json::arrayValue;
             for (int i = 0; i < 2001; ++i) e["request"]["headers"].append(Header("x", "y"));
         }, "preflight|limit|http-field-count-exceeded|e.har|1\n"},
    };
    ArchiveFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value e = ChromeEntry();
        c.edit(e);
        ASSERT_TRUE(WriteFile(folder.File("e.har"), Document({e})));
        auto run = Import(folder.File("e.har"));
        if (!c.line) {
            EXPECT_TRUE(run.ok);
            EXPECT_EQ(run.output.Sessions.size(), 1u);
            EXPECT_TRUE(run.Lines().empty());
        } else {
            EXPECT_TRUE(run.output.Sessions.empty());
            EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line});
            EXPECT_EQ(run.ok, std::string_view(c.line).starts_with("parse"));
        }
    }
}

// Spellings a browser may not write but JSON allows: escaped keys and
// strings, and numbers in other forms. The document is edited as text.
TEST(HarImportTest, JsonSpellings) {
    struct Case {
        const char* name;
        const char* from;
        std::string to;
        const char* line;  // nullptr: imported
        const char* body;  // the imported response body
    } cases[] = {
        {"status as 2e2", "\"status\" : 200", "\"status\" : 2e2", nullptr, "go();"},
        {"status as 200.0", "\"status\" : 200", "\"status\" : 200.0", nullptr, "go();"},
        {"status 200.5", "\"status\" : 200", "\"status\" : 200.5", "parse|format|invalid-har-entry|j.har|1\n", ""},
        {"status too large for a double", "\"status\" : 200", "\"status\" : 1e400",
         "parse|format|invalid-har-source|j.har|0\n", ""},
        {"unread number too large for a double", "\"bodySize\" : 0", "\"bodySize\" : -123.5e999",
         "parse|format|invalid-har-source|j.har|0\n", ""},
        {"status as a string", "\"status\" : 200", "\"status\" : \"200\"", "parse|format|invalid-har-entry|j.har|1\n",
         ""},
        {"send too large for a double", "\"send\" : 0.1", "\"send\" : 1e400",
         "parse|format|invalid-har-source|j.har|0\n", ""},
        {"send too small for a double", "\"send\" : 0.1", "\"send\" : 1e-400", nullptr, "go();"},
        {"send 0e999", "\"send\" : 0.1", "\"send\" : 0e999", nullptr, "go();"},
        {"escaped member key", "\"request\" :", "\"\\u0072equest\" :", nullptr, "go();"},
        {"escaped header name key", "\"name\" :", "\"n\\u0061me\" :", nullptr, "go();"},
        {"escaped header name", "\"accept\"", "\"acc\\u0065pt\"", nullptr, "go();"},
        {"escaped header value", "\"*/*\"", "\"*\\/*\"", nullptr, "go();"},
        {"escaped body text", "\"go();\"", "\"go\\u0028);\\n\"", nullptr, "go();\n"},
        {"escaped base64", "\"go();\"", "\"\\/w==\"", nullptr, "\xFF"},
        {"escaped version", "\"version\" : \"1.2\"", "\"version\" : \"1\\u002e2\"", nullptr, "go();"},
    };
    ArchiveFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value e = ChromeEntry();
        if (std::string_view(c.name) == "escaped base64") e["response"]["content"]["encoding"] = "base64";
        std::string doc = Document({e});
        const size_t at = doc.find(c.from);
        ASSERT_NE(at, std::string::npos);
        for (size_t pos = at; pos != std::string::npos; pos = doc.find(c.from, pos + c.to.size()))
            doc.replace(pos, std::strlen(c.from), c.to);
        ASSERT_TRUE(WriteFile(folder.File("j.har"), doc));
        auto run = Import(folder.File("j.har"));
        if (!c.line) {
            EXPECT_TRUE(run.Lines().empty());
            ASSERT_EQ(run.output.Sessions.size(), 1u);
            const auto& s = run.output.Sessions[0];
            EXPECT_EQ(s.Response.StatusCode, "200");
            EXPECT_EQ(s.Response.Body, c.body);
            EXPECT_NE(s.Request.HeadBytes.find("\r\naccept: */*\r\n"), std::string::npos);
        } else {
            EXPECT_TRUE(run.output.Sessions.empty());
            EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line});
        }
    }
}

TEST(HarImportTest, BadFiles) {
    ArchiveFolder folder;
    const std::string good = Document({ChromeEntry()});
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"trailing comma", R"({"log":{"entries":[],}})", "preflight|format|invalid-json|b.har|0\n"},
        {"escaped duplicate", R"({"log":{"entries":[],"entr\u0069es":[]}})", "preflight|format|invalid-json|b.har|0\n"},
        {"comment", "{\"log\":{\"entries\":[]}} // x", "preflight|format|invalid-json|b.har|0\n"},
        {"array root", "[]", "preflight|format|invalid-json|b.har|0\n"},
        {"not utf-8", "{\"log\":\"\xFF\"}", "preflight|format|invalid-json|b.har|0\n"},
        {"version 1.3", Document({}, "1.3"), "parse|unsupported|unsupported-har-version|b.har|0\n"},
        {"numeric version", R"({"log":{"version":1.2,"entries":[]}})", "parse|format|invalid-har-source|b.har|0\n"},
        {"no entries", R"({"log":{"version":"1.2"}})", "parse|format|invalid-har-source|b.har|0\n"},
        {"log not an object", R"({"log":[]})", "parse|format|invalid-har-source|b.har|0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFile(folder.File("b.har"), c.bytes));
        auto run = Import(folder.File("b.har"));
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line});
    }
    ASSERT_TRUE(WriteFile(folder.File("v.har"), Document({ChromeEntry()}, nullptr)));
    EXPECT_TRUE(Import(folder.File("v.har")).ok);

    // 65 MiB, sparse: refused on its size before a byte is read.
    ASSERT_TRUE(folder.Run("truncate -s 65M big.har"));
    const HarRun big = Import(folder.File("big.har"));
    EXPECT_EQ(big.Lines(), std::vector<std::string>{"intake|limit|json-limit-exceeded|big.har|0\n"});
    // The user learns which limit and its figure.
    EXPECT_EQ(big.diagnostics.FailureDetail,
              "big.har was not imported: it is larger than 64 MiB, the most one import takes.");
    // A FIFO is refused at once: the UI thread never waits for a writer.
    ASSERT_EQ(::mkfifo(folder.File("x.har").c_str(), 0600), 0);
    EXPECT_EQ(Import(folder.File("x.har")).Lines(),
              std::vector<std::string>{"intake|io|file-open-failed|x.har|0\n"});
}

TEST(HarImportTest, SessionAndByteLimits) {
    ArchiveFolder folder;
    ASSERT_TRUE(WriteFile(folder.File("l.har"), Document({ChromeEntry(), ChromeEntry(), ChromeEntry()})));
    ImportLimits limits = DefaultImportLimits();
    limits.MaxSessions = 3;
    EXPECT_EQ(Import(folder.File("l.har"), limits).output.Sessions.size(), 3u);
    limits.MaxSessions = 2;
    HarRun run = Import(folder.File("l.har"), limits);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"parse|limit|session-limit-exceeded|l.har|3\n"});
    EXPECT_EQ(run.diagnostics.FailureDetail,
              "l.har was not imported: it holds more than 2 entries, the most one import takes.");
    limits = DefaultImportLimits();
    limits.MaxSessionBytes = 15;  // three bodies of 5 bytes
    EXPECT_TRUE(Import(folder.File("l.har"), limits).ok);
    limits.MaxSessionBytes = 14;
    run = Import(folder.File("l.har"), limits);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"preflight|limit|decoded-data-too-large|l.har|3\n"});
    EXPECT_EQ(run.diagnostics.FailureDetail,
              "l.har was not imported: its bodies up to entry 3 come to more than 14 bytes, the most one import "
              "takes.");
    limits = DefaultImportLimits();
    limits.MaxJsonDepth = 4;
    run = Import(folder.File("l.har"), limits);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"preflight|limit|json-limit-exceeded|l.har|0\n"});
    EXPECT_EQ(run.diagnostics.FailureDetail,
              "l.har was not imported: it nests deeper than 4 levels, the most one import takes.");
}

// A body holding NUL (written \u0000, as browsers write it) keeps it as a
// byte; neither that entry nor the others are refused. A header value with a
// NUL, which no HTTP head may hold, leaves out its entry alone.
TEST(HarImportTest, ANulInABodyIsKeptAsAByte) {
    const std::string body("a\0b\0", 4);
    Json::Value nul = ChromeEntry();
    nul["response"]["content"]["text"] = body;
    nul["request"]["method"] = "POST";
    nul["request"]["postData"]["mimeType"] = "text/plain";
    nul["request"]["postData"]["text"] = body;
    Json::Value header = ChromeEntry();
    header["response"]["headers"].append(Header("x-nul", "a"));
    header["response"]["headers"][2]["value"] = std::string("a\0", 2);
    ArchiveFolder folder;
    const std::string document = Document({ChromeEntry(), nul, header, ChromeEntry()});
    ASSERT_NE(document.find("a\\u0000b\\u0000"), std::string::npos);
    ASSERT_TRUE(WriteFile(folder.File("n.har"), document));
    auto run = Import(folder.File("n.har"));
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"parse|format|invalid-har-entry|n.har|3\n"});
    ASSERT_EQ(run.output.Sessions.size(), 3u);
    EXPECT_EQ(run.output.Sessions[1].Response.Body, body);
    EXPECT_EQ(run.output.Sessions[1].Request.Body, body);
    EXPECT_EQ(run.output.Sessions[2].EntryOrdinal, 4u);
}

// A HAR of 100,000 entries, well under the size limit, is imported whole,
// through the whole import as the Import command runs it: the counts of
// values, of an array's elements and of sessions follow from the size limit,
// so none of them refuses a file that size lets in. The first body holds a
// NUL, which stays a byte of it.
TEST(HarImportTest, AHundredThousandEntriesAreImported) {
    constexpr int kEntries = 100000;
    // Written as text: building it through a JSON tree would take longer
    // than the import.
    const std::string head = R"({"request":{"method":"GET","url":"http://many.test/)";
    // 17 values an entry: 1.7 million in all.
    const std::string tail =
        R"(","httpVersion":"HTTP/1.1","headers":[]},"response":{"status":200,"statusText":"OK",)"
        R"("httpVersion":"HTTP/1.1","headers":[],"content":{"text":"ok"}},"timings":{"send":0,"wait":1,"receive":0}})";
    std::string document = R"({"log":{"version":"1.2","creator":{"name":"test"},"entries":[)";
    document.reserve(document.size() + kEntries * (head.size() + tail.size() + 8));
    for (int i = 0; i < kEntries; ++i) {
        if (i > 0) document += ',';
        document += head;
        document += std::to_string(i);
        document += tail;
        if (i == 0) document.replace(document.rfind("\"ok\""), 4, "\"o\\u0000k\"");
    }
    document += "]}}";
    ArchiveFolder folder;
    ASSERT_TRUE(WriteFile(folder.File("many.har"), document));

    RulesCatalog live;
    live.ResetToSingleProfile("Default");
    ImportRequest request;
    request.RequestSerial = 1;
    request.Sources = {{1, static_cast<uint32_t>(ImportSourceKind::Har), 1, folder.File("many.har")}};
    ImportDestinationSnapshot::Capture(live).MoveInto(request);
    ImportResult result;
    ImportBudget budget;
    RunImportPipeline(result, request, live, budget);
    ASSERT_EQ(result.Status, ImportStatus::Ok) << result.FailureDetail;
    ASSERT_TRUE(result.Sessions);
    std::vector<std::unique_ptr<HttpTransaction>> transactions;
    ASSERT_TRUE(result.Sessions->TakeTransactions(transactions));
    ASSERT_EQ(transactions.size(), static_cast<size_t>(kEntries));
    EXPECT_EQ(transactions.back()->Url, "http://many.test/" + std::to_string(kEntries - 1));
    ASSERT_EQ(transactions.front()->Response.Blocks.size(), 1u);
    EXPECT_EQ(transactions.front()->Response.Blocks[0].View(), std::string("o\0k", 3));
    ASSERT_EQ(transactions.back()->Response.Blocks.size(), 1u);
    EXPECT_EQ(transactions.back()->Response.Blocks[0].View(), "ok");
}

TEST(HarImportTest, EachGuardedAllocationFailing) {
    Json::Value png = ChromeEntry();
    png["response"]["content"]["text"] = "iVBORw0KGgo=";
    png["response"]["content"]["encoding"] = "base64";
    ArchiveFolder folder;
    ASSERT_TRUE(WriteFile(folder.File("a.har"), Document({ChromeEntry(), png})));
    const int32_t failures = test::CountAllocationFailures([&](int32_t failAt) {
        auto run = Import(folder.File("a.har"), DefaultImportLimits(), failAt);
        if (run.ok) {
            EXPECT_EQ(run.output.Sessions.size(), 2u);
        }
        return test::AllocationRun{run.ok, !run.output.Sessions.empty(), run.diagnostics};
    });
    EXPECT_GE(failures, 8);
}

// Entries are converted ahead on several threads: the sessions, the
// diagnostics and their order, the limits and a stop at any poll must be
// those of one thread.
TEST(HarImportTest, SeveralThreadsGiveWhatOneGives) {
    std::vector<Json::Value> entries;
    for (int i = 0; i < 40; ++i) {
        Json::Value e = ChromeEntry();
        e["request"]["url"] = "https://www.test/" + std::to_string(i);
        e["response"]["content"]["text"] = std::string(static_cast<size_t>(i), 'x');
        if (i % 9 == 4) e["response"]["status"] = 99;
        if (i == 17) e["response"]["content"]["encoding"] = "gzip";
        entries.push_back(e);
    }
    Json::Value tooManyHeaders = ChromeEntry();
    tooManyHeaders["request"]["headers"] = Json::arrayValue;
    for (int i = 0; i < 2001; ++i) tooManyHeaders["request"]["headers"].append(Header("x", "y"));
    std::vector<Json::Value> fatal = entries;
    fatal[30] = tooManyHeaders;
    ArchiveFolder folder;
    ASSERT_TRUE(WriteFile(folder.File("m.har"), Document(entries)));
    ASSERT_TRUE(WriteFile(folder.File("f.har"), Document(fatal)));
    const auto run = [&](const char* file, uint32_t workers, int32_t polls, ImportLimits limits) {
        ImporterContext context{limits, -1, workers};
        ImportBudget budget(polls);
        HarRun out;
        out.ok = ImportHarFile(context, folder.File(file), 2, out.diagnostics, out.output, budget);
        return out;
    };
    const auto expectSame = [](const HarRun& one, const HarRun& several) {
        EXPECT_EQ(one.ok, several.ok);
        EXPECT_EQ(one.Lines(), several.Lines());
        EXPECT_EQ(one.output.SkippedCount, several.output.SkippedCount);
        ASSERT_EQ(one.output.Sessions.size(), several.output.Sessions.size());
        for (size_t i = 0; i < one.output.Sessions.size(); ++i) {
            const ImportedHarSession& a = one.output.Sessions[i];
            const ImportedHarSession& b = several.output.Sessions[i];
            EXPECT_EQ(a.EntryOrdinal, b.EntryOrdinal);
            EXPECT_EQ(a.Url, b.Url);
            EXPECT_EQ(a.Request.HeadBytes, b.Request.HeadBytes);
            EXPECT_EQ(a.Response.HeadBytes, b.Response.HeadBytes);
            EXPECT_EQ(a.Response.Body, b.Response.Body);
        }
    };
    const HarRun one = run("m.har", 1, -1, DefaultImportLimits());
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.output.Sessions.size(), 35u);  // 40, less four of status 99 and the gzip text
    EXPECT_EQ(one.Lines().size(), 5u);
    ImportLimits fewSessions = DefaultImportLimits();
    fewSessions.MaxSessions = 20;
    for (uint32_t workers : {2u, 4u, kMaxImportWorkers}) {
        SCOPED_TRACE(workers);
        expectSame(one, run("m.har", workers, -1, DefaultImportLimits()));
        expectSame(run("f.har", 1, -1, DefaultImportLimits()), run("f.har", workers, -1, DefaultImportLimits()));
        expectSame(run("m.har", 1, -1, fewSessions), run("m.har", workers, -1, fewSessions));
    }
    EXPECT_FALSE(run("f.har", 1, -1, DefaultImportLimits()).ok);
    for (int32_t polls = 0; polls < 48; ++polls) {
        SCOPED_TRACE(polls);
        expectSame(run("m.har", 1, polls, DefaultImportLimits()), run("m.har", 4, polls, DefaultImportLimits()));
    }
}

}  // namespace
}  // namespace corvane
