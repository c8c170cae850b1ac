// HAR files as browsers write them: DevTools exports of Chrome and Firefox
// (checked against the HAR schema with har-validator) and a recording made
// by a real chromium through playwright-core, each imported with the import
// check and read back from the session file it writes.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/MessageBody.h"
#include "support/TestSupport.h"
#include "transfer/ArchiveFixtures.h"
#include "ui/model/Base64.h"
#include "ui/model/JsonCodec.h"
#include "ui/model/SessionFile.h"

namespace corvane {
namespace {

const std::string kHarDir = CORVANE_HAR_TEST_DIR;

using test::Body;
using test::CommandRun;

CommandRun RunCommand(const std::string& command) { return test::RunCommand(command + " 2>&1"); }

bool HaveNodeTools() {
    return RunCommand("command -v node").exitStatus == 0 &&
           std::filesystem::exists(kHarDir + "/node_modules/har-validator") &&
           std::filesystem::exists(kHarDir + "/node_modules/playwright-core");
}

// The import check over one HAR; its printed lines and the session it wrote.
::testing::AssertionResult Import(const std::string& har, const std::string& session, CommandRun& run,
                                  TransactionList& list) {
    run = RunCommand(test::ShellQuote(CORVANE_IMPORT_CHECK) + " " + test::ShellQuote(har) + " --session " +
                     test::ShellQuote(session));
    if (run.exitStatus != 0) return ::testing::AssertionFailure() << "import check: " << run.output;
    std::string error;
    if (!LoadSessionFile(list, session, &error)) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(HarFixturesTest, DevToolsExportsImportAsTheyWereWritten) {
    test::TempDir dir;
    struct Expected {
        std::string url, status, requestHead, responseHead, requestBody, responseBody;
    };
    struct Case {
        const char* file;
        std::string skipped;  // the diagnostic of the status-0 entry
        std::vector<Expected> transactions;
    } cases[] = {
        {"chrome_devtools.har",
         "parse|format|invalid-har-entry|chrome_devtools.har|4",
         {{"https://app.test/", "200",
           "GET https://app.test/ HTTP/2\r\nhost: app.test\r\naccept: text/html\r\nuser-agent: Mozilla/5.0\r\n\r\n",
           "HTTP/2 200\r\ncontent-type: text/html; charset=utf-8\r\ncontent-length: 27\r\n\r\n", "",
           "<!doctype html><p>hello</p>"},
          {"https://app.test/logo.png", "200", "GET https://app.test/logo.png HTTP/2\r\nhost: app.test\r\naccept: image/*\r\n\r\n",
           "HTTP/2 200\r\ncontent-type: image/png\r\n\r\n", "", std::string("\x89PNG\r\n\x1a\n", 8)},
          {"https://app.test/api?q=1", "201",
           "POST https://app.test/api?q=1 HTTP/2\r\nhost: app.test\r\ncontent-type: application/json\r\n\r\n",
           "HTTP/2 201\r\ncontent-type: application/json\r\n\r\n", "{\"a\":\"b\"}", "{\"ok\":true}"}}},
        {"firefox_devtools.har",
         "parse|format|invalid-har-entry|firefox_devtools.har|2",
         {{"https://shop.test/cart", "200",
           "GET https://shop.test/cart HTTP/2\r\nHost: shop.test\r\nUser-Agent: Mozilla/5.0 Firefox/133.0\r\n"
           "Accept: */*\r\n\r\n",
           "HTTP/2 200 OK\r\ncontent-type: text/plain\r\ncontent-encoding: br\r\n\r\n", "", "cart items"},
          // An empty "text" is an empty body, not a failed import.
          {"http://shop.test:8080/form", "302",
           "POST http://shop.test:8080/form HTTP/1.1\r\nHost: shop.test:8080\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\n",
           "HTTP/1.1 302 Found\r\nLocation: /done\r\nContent-Length: 0\r\n\r\n", "a=1&b=2", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CommandRun run;
        TransactionList list;
        ASSERT_TRUE(Import(kHarDir + "/" + c.file, dir / (std::string(c.file) + ".xml"), run, list));
        EXPECT_NE(run.output.find("Import 1: " + c.skipped + "\n"), std::string::npos) << run.output;
        ASSERT_EQ(list.size(), c.transactions.size());
        for (size_t i = 0; i < list.size(); ++i) {
            const HttpTransaction& t = *list[i];
            const Expected& e = c.transactions[i];
            EXPECT_EQ(t.Url, e.url);
            EXPECT_EQ(t.StatusCode, e.status);
            EXPECT_EQ(t.Request.HeaderText, e.requestHead);
            EXPECT_EQ(t.Response.HeaderText, e.responseHead);
            EXPECT_EQ(Body(t.Request), e.requestBody);
            EXPECT_EQ(Body(t.Response), e.responseBody);
        }
    }
}

TEST(HarFixturesTest, TheSchemaCheckAcceptsTheFixtures) {
    if (!HaveNodeTools()) GTEST_SKIP() << "node or the npm test tools are missing (scripts/setup installs them)";
    const std::string tool = test::ShellQuote(kHarDir + "/validate_har.js");
    CommandRun run = RunCommand("node " + tool + " " + test::ShellQuote(kHarDir + "/chrome_devtools.har") + " " +
                         test::ShellQuote(kHarDir + "/firefox_devtools.har"));
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    // The check is not a rubber stamp: a HAR without its creator is refused.
    test::TempDir dir;
    std::ofstream(dir / "bad.har") << R"({"log":{"version":"1.2","entries":[]}})";
    run = RunCommand("node " + tool + " " + test::ShellQuote(dir / "bad.har"));
    EXPECT_EQ(run.exitStatus, 1) << run.output;
}

TEST(HarFixturesTest, BrowserRecordingImportsEveryAnsweredEntry) {
    if (!HaveNodeTools()) GTEST_SKIP() << "node or the npm test tools are missing (scripts/setup installs them)";
    if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed (scripts/setup)";
    test::TempDir dir;
    const std::string har = dir / "recorded.har";
    CommandRun record = RunCommand("node " + test::ShellQuote(kHarDir + "/record_har.js") + " " + test::ShellQuote(har));
    ASSERT_EQ(record.exitStatus, 0) << record.output;
    auto document = JsonCodec::Parse(ReadText(har));
    ASSERT_TRUE(document);
    const Json::Value& entries = document.value()["log"]["entries"];

    CommandRun run;
    TransactionList list;
    ASSERT_TRUE(Import(har, dir / "recorded.xml", run, list));
    std::vector<const Json::Value*> answered;
    for (const Json::Value& e : entries)
        if (e["response"]["status"].asInt() > 0) answered.push_back(&e);
    ASSERT_EQ(list.size(), answered.size()) << run.output;
    // HTML, PNG, gzip JSON, 404, POST answered by a 302, and its target.
    std::set<std::string> statuses;
    for (size_t i = 0; i < list.size(); ++i) {
        const Json::Value& e = *answered[i];
        const HttpTransaction& t = *list[i];
        SCOPED_TRACE(e["request"]["url"].asString());
        const std::string method = e["request"]["method"].asString();
        EXPECT_EQ(t.Request.HeaderText.rfind(method + " ", 0), 0u) << t.Request.HeaderText;
        EXPECT_EQ(t.Url, e["request"]["url"].asString());
        EXPECT_EQ(t.StatusCode, std::to_string(e["response"]["status"].asInt()));
        statuses.insert(method + " " + t.StatusCode);
        for (const char* side : {"request", "response"}) {
            const std::string& head = std::string(side) == "request" ? t.Request.HeaderText : t.Response.HeaderText;
            for (const Json::Value& h : e[side]["headers"]) {
                const std::string line = h["name"].asString() + ": " + h["value"].asString() + "\r\n";
                EXPECT_NE(head.find("\r\n" + line), std::string::npos) << side << " lacks " << line << head;
            }
        }
        const Json::Value& content = e["response"]["content"];
        std::string body = content["text"].asString();
        if (content["encoding"].asString() == "base64") body = DecodeBase64(body).value_or("<bad base64>");
        EXPECT_EQ(Body(t.Response), body);
        EXPECT_EQ(Body(t.Request), e["request"]["postData"]["text"].asString());
    }
    EXPECT_EQ(statuses, (std::set<std::string>{"GET 200", "GET 404", "POST 302"}));
    bool png = false, gzip = false;
    for (const auto& t : list) {
        png = png || Body(t->Response).rfind("\x89PNG", 0) == 0;
        gzip = gzip || t->Response.HeaderText.find("ontent-Encoding: gzip") != std::string::npos ||
               t->Response.HeaderText.find("ontent-encoding: gzip") != std::string::npos;
    }
    EXPECT_TRUE(png);
    EXPECT_TRUE(gzip);
}

}  // namespace
}  // namespace corvane
