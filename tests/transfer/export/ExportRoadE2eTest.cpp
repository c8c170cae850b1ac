// The exports of a session captured from real curl traffic through the
// service and the capture harness, run by CorvaneExportCheck: JSON and XML
// carry the session's transactions, the body files equal the one-file save
// and the workbook's rows equal the TSV's.

#include <gtest/gtest.h>

#include <filesystem>

// The fixtures (with the grids) first: see the note in SessionExports.h.
#include "transfer/export/ExportFixtures.h"
#include "e2e/ServiceRoad.h"
#include "ui/model/Base64.h"
#include "ui/model/HttpText.h"
#include "ui/model/JsonCodec.h"
#include "ui/transfer/export/SessionExports.h"

namespace corvane::e2e {
namespace {

class ExportRoadE2e : public ServiceRoad {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"curl", "python3", "xmllint"})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed";
        origin_ = Keep(Spawn({"python3", CORVANE_ORIGIN_SERVER, "--cert", originCert, "--key", originKey}));
        std::string ports = ReadLine(origin_.out, 20s);
        unsigned h = 0, hs = 0;
        ASSERT_EQ(std::sscanf(ports.c_str(), "ports %u %u", &h, &hs), 2) << ports;
        http = "http://127.0.0.1:" + std::to_string(h);
        https = "https://127.0.0.1:" + std::to_string(hs);
    }

    Child origin_;
    std::string http, https;
};

std::string Body(const Json::Value& blocks) {
    std::string out;
    for (const Json::Value& block : blocks) {
        if (block["payloadBase64"].asBool())
            out += DecodeBase64(block["content"].asString()).value_or("<bad base64>");
        else
            out += block["content"].asString();
    }
    return out;
}

TEST_F(ExportRoadE2e, ExportsOfACapturedSessionCarryItsTransactions) {
    ASSERT_TRUE(StartRoad());
    EXPECT_EQ(Curl({}, http + "/hello"), 0);
    EXPECT_EQ(Curl({"--compressed"}, http + "/gzip"), 0);
    EXPECT_EQ(Curl({}, https + "/hello?x=1"), 0);
    EXPECT_EQ(Curl({"--data-binary", "=1+1 upload"}, http + "/upload"), 0);
    EXPECT_EQ(Curl({}, http + "/echo/a/b/"), 0);
    TransactionList list;
    ASSERT_TRUE(StopRoad(list));
    ASSERT_EQ(list.size(), 5u);

    std::filesystem::create_directory(dir / "files");
    std::filesystem::create_directory(dir / "tree");
    ProgramResult check =
        RunProgram({exporttest::Tool(), session, "--xlsx", dir / "w.xlsx", "--tsv", dir / "w.tsv", "--xml",
                    dir / "w.xml", "--json", dir / "w.json", "--files", dir / "files", "--tree", dir / "tree"});
    ASSERT_EQ(check.code, 0);

    // The session saved and loaded again is the reference.
    const std::string again = dir / "again.xml";
    std::vector<const HttpTransaction*> pointers;
    for (const auto& t : list) pointers.push_back(t.get());
    std::string error;
    ASSERT_TRUE(SaveSessionFile(std::span<const HttpTransaction* const>(pointers), again, &error)) << error;
    TransactionList reference;
    ASSERT_TRUE(LoadSessionFile(reference, again, &error)) << error;
    ASSERT_EQ(reference.size(), list.size());

    auto json = JsonCodec::Parse(exporttest::ReadFile(dir / "w.json"));
    ASSERT_TRUE(json);
    ASSERT_EQ(json.value().size(), reference.size());
    for (Json::ArrayIndex i = 0; i < reference.size(); ++i) {
        const HttpTransaction& t = *reference[i];
        const Json::Value& o = json.value()[i];
        SCOPED_TRACE(t.Url);
        EXPECT_EQ(o["id"].asUInt(), t.Id);
        EXPECT_EQ(o["url"].asString(), t.Url);
        EXPECT_EQ(o["status"].asString(), t.StatusCode);
        EXPECT_EQ(o["request"]["header"].asString(), t.Request.HeaderText);
        EXPECT_EQ(o["response"]["header"].asString(), t.Response.HeaderText);
        std::string requestBody, responseBody;
        for (const ContentBlock& b : t.Request.Blocks) requestBody += b.View();
        for (const ContentBlock& b : t.Response.Blocks) responseBody += b.View();
        EXPECT_EQ(Body(o["request"]["content"]), requestBody);
        EXPECT_EQ(Body(o["response"]["content"]), responseBody);
    }

    std::string out;
    ASSERT_EQ(exporttest::RunCapture("xmllint --xpath 'count(/HTTPData/Http)' '" + (dir / "w.xml") + "'", out), 0);
    EXPECT_EQ(std::stoi(out), static_cast<int>(reference.size()));
    const std::string xml = exporttest::ReadFile(dir / "w.xml");
    EXPECT_NE(xml.rfind("<HTTPData>", 0), std::string::npos);
    for (const auto& t : reference) EXPECT_NE(xml.find(UrlEscape(t->Url)), std::string::npos) << t->Url;

    // Body files: the bytes SaveMessageBody writes, and none for a side without payload.
    size_t files = 0;
    for (const auto& t : reference) {
        for (int side : {0, 1}) {
            const std::string direct = dir / ("direct" + std::to_string(t->Id) + "_" + std::to_string(side));
            const bool has = SaveMessageBody(t.get(), direct, side);
            const auto& head = side == 0 ? t->Request.HeaderText : t->Response.HeaderText;
            std::string path = t->Url.substr(t->Url.find('/', 8));
            path = path.substr(0, path.find('?'));
            const std::string flat = BuildNumberedExportFileName(dir / "files", head, side == 0 ? "request" : "response",
                                                                 ExportNameFromUrlPath(path), GridNumberOf(*t));
            EXPECT_EQ(std::filesystem::exists(flat), has) << flat;
            if (has) {
                ++files;
                EXPECT_EQ(exporttest::ReadFile(flat), exporttest::ReadFile(direct)) << flat;
            }
        }
    }
    EXPECT_GE(files, 5u);
    EXPECT_EQ(exporttest::ListTree(dir / "files").size(), files);

    exporttest::ExpectWorkbookRowsEqualTsv(dir / "w.xlsx", dir / "w.tsv");
}

}  // namespace
}  // namespace corvane::e2e
