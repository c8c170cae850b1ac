#include "ui/transfer/FiddlerRulesImport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "transfer/AllocationRuns.h"
#include "transfer/ArchiveFixtures.h"
#include "ui/model/Base64.h"

namespace corvane {
namespace {

using test::ArchiveFolder;

constexpr const char* kAction = "*200-%USERPROFILE%\\Documents\\Fiddler2\\Captures\\x.saz#raw/12_s.txt";

std::string Rule(const std::string& match, const std::string& action = kAction,
                 const std::string& head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n",
                 const std::string& body = "hello", const std::string& extra = "") {
    return "<ResponseRule Match=\"" + match + "\" Action=\"" + action + "\" Enabled=\"true\" Headers=\"" +
           EncodeBase64(head) + "\" Body=\"" + EncodeBase64(body) + "\"" + extra + " />";
}

std::string AutoResponder(const std::string& rules, const std::string& state = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<AutoResponder LastSave=\"2026-12-14T10:00:00\" "
           "FiddlerVersion=\"5.0\">\r\n  <State Enabled=\"true\" AcceptAllConnects=\"false\" Fallthrough=\"false\" "
           "UseLatency=\"false\"" + state + ">\r\n" + rules + "\r\n  </State>\r\n</AutoResponder>";
}

std::string FilterFile(const std::string& hideText, const char* changedElement = nullptr,
                       const char* changedValue = nullptr, bool dropOne = false) {
    static const std::pair<const char*, const char*> kRows[] = {
        {"slHosts", ""}, {"iFilterActions", "0"}, {"iResponseType", "0"}, {"bHideSvcHost", "false"},
        {"bHideNonIE", "false"}, {"bBreakPost", "false"}, {"bBreakXHR", "false"}, {"bBreakQueryString", "false"},
        {"bRequestURLFilter", "false"}, {"sRequestURLFilter", ""}, {"bHideIfURLContains", "true"},
        {"sHideIfURLContains", nullptr}, {"bHideRedirects", "false"}, {"bHideSuccess", "false"},
        {"bHideNon2xx", "false"}, {"bHide304", "false"}, {"bHide401", "false"}, {"bUseMinSize", "false"},
        {"bUseMaxSize", "false"}, {"iMinSize", "0"}, {"iMaxSize", "1000"}, {"bBlockScript", "false"},
        {"bHeatMap", "false"}, {"bBlockImages", "false"}, {"bBlockFlash", "false"}, {"bBlockCSS", "false"},
        {"iShowOnlyZone", "0"}, {"bBreakContentType", "false"}, {"sBreakContentType", ""},
        {"bFlagRequestHeader", "false"}, {"sFlagRequestHeader", ""}, {"bDeleteRequestHeader", "false"},
        {"sDeleteRequestHeader", ""}, {"bSetRequestHeader", "false"}, {"sSetRequestHeader", ""},
        {"sSetRequestHeaderValue", ""}, {"bFlagSetCookie", "false"}, {"bFlagResponseHeader", "false"},
        {"sFlagResponseHeader", ""}, {"bDeleteResponseHeader", "false"}, {"sDeleteResponseHeader", ""},
        {"bSetResponseHeader", "false"}, {"sSetResponseHeader", ""}, {"sSetResponseHeaderValue", ""},
    };
    std::string xml = "<?xml version=\"1.0\"?>\n<SimpleFilter LastSave=\"x\" ExtensionVersion=\"5.0\">\n"
                      "<Settings FiltersEnabled=\"true\">\n";
    for (const auto& [name, value] : kRows) {
        if (dropOne && std::string_view(name) == "bHeatMap") continue;
        std::string v = value ? value : hideText;
        if (changedElement && std::string_view(name) == changedElement) v = changedValue;
        xml += std::string("<") + name + ">" + v + "</" + name + ">\n";
    }
    return xml + "</Settings>\n</SimpleFilter>\n";
}

struct RulesRun {
    bool ok = false;
    FiddlerRulesImportOutput output;
    ImportDiagnosticList diagnostics;
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& d : diagnostics.Entries) lines.push_back(FormatImportDiagnostic(d));
        return lines;
    }
};

RulesRun Import(const ArchiveFolder& folder, const std::string& name, const std::string& bytes, FiddlerRulesMode mode,
                int32_t countdown = -1) {
    FILE* f = std::fopen(folder.File(name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ImporterContext context{DefaultImportLimits(), countdown};
    ImportBudget budget;
    RulesRun run;
    run.ok = ImportFiddlerRulesFile(context, folder.File(name), mode, 2, run.diagnostics, run.output, budget);
    return run;
}

TEST(FiddlerRulesImportTest, ResponseRuleTable) {
    struct Case {
        const char* name;
        std::string rule;
        const char* line;  // nullptr: converted
        int urlMatch;
        const char* url;
    } cases[] = {
        {"exact", Rule("EXACT:http://a/x"), nullptr, 0, "http://a/x"},
        {"lower-case exact is contains", Rule("exact:http://a/x"), nullptr, 1, "exact:http://a/x"},
        {"plain contains", Rule("a.test/api"), nullptr, 1, "a.test/api"},
        {"regex", Rule("ReGeX:.*"), "parse|unsupported|unsupported-rule-matcher|r.xml|1\n", 0, ""},
        {"method", Rule("METHOD:GET x"), "parse|unsupported|unsupported-rule-matcher|r.xml|1\n", 0, ""},
        {"empty exact", Rule("EXACT:"), "parse|unsupported|unsupported-rule-matcher|r.xml|1\n", 0, ""},
        {"file on disk", Rule("x", "C:\\\\resp.dat"), "parse|unsupported|unsupported-rule-action|r.xml|1\n", 0, ""},
        {"redirect", Rule("x", "*redir:http://b/"), "parse|unsupported|unsupported-rule-action|r.xml|1\n", 0, ""},
        {"delay", Rule("x", "*delay:100"), "parse|unsupported|unsupported-rule-action|r.xml|1\n", 0, ""},
        {"status differs", Rule("x", kAction, "HTTP/1.1 404 Not Found\r\n\r\n", ""),
         "parse|unsupported|unsupported-rule-action|r.xml|1\n", 0, ""},
        {"head without its empty line", Rule("x", kAction, "HTTP/1.1 200 OK\r\n", ""),
         "parse|format|invalid-http-message|r.xml|1\n", 0, ""},
        {"nul in body", Rule("x", kAction, "HTTP/1.1 200 OK\r\n\r\n", std::string("a\0b", 3)),
         "parse|unsupported|unsupported-rule-action|r.xml|1\n", 0, ""},
        {"bad base64", "<ResponseRule Match=\"x\" Action=\"" + std::string(kAction) +
                           "\" Enabled=\"true\" Headers=\"QR==\" Body=\"\" />",
         "parse|format|invalid-base64|r.xml|1\n", 0, ""},
        {"unknown attribute", Rule("x", kAction, "HTTP/1.1 200 OK\r\n\r\n", "", " Comment=\"c\""),
         "parse|unsupported|unsupported-rule|r.xml|1\n", 0, ""},
        {"latency digits", Rule("x", kAction, "HTTP/1.1 200 OK\r\n\r\n", "", " Latency=\"20\""), nullptr, 1, "x"},
        {"text content", "<ResponseRule Match=\"x\" Action=\"a\" Enabled=\"true\" Headers=\"\" Body=\"\">t</ResponseRule>",
         "parse|format|invalid-rules-source|r.xml|1\n", 0, ""},
        {"other element", "<Group/>", "parse|unsupported|unsupported-rule|r.xml|1\n", 0, ""},
    };
    ArchiveFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Import(folder, "r.xml", AutoResponder(c.rule), FiddlerRulesMode::AutoResponder);
        ASSERT_TRUE(run.ok) << (run.Lines().empty() ? "" : run.Lines()[0]);
        if (c.line) {
            EXPECT_TRUE(run.output.AutoResponderRules.empty());
            EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line});
            EXPECT_EQ(run.output.SkippedCount, 1u);
            continue;
        }
        ASSERT_EQ(run.output.AutoResponderRules.size(), 1u);
        const auto& r = run.output.AutoResponderRules[0].Rule;
        EXPECT_EQ(r.UrlMatch, c.urlMatch);
        EXPECT_EQ(r.Url, c.url);
        EXPECT_EQ(r.Enabled, 0) << "imported rules come in disabled";
        EXPECT_EQ(r.Name, "Fiddler AutoResponder 2.1");
    }
}

TEST(FiddlerRulesImportTest, FarxRulesAndModes) {
    ArchiveFolder folder;
    auto farx = Import(folder, "e.farx", AutoResponder(Rule("a") + Rule("b") + Rule("c")), FiddlerRulesMode::Farx);
    ASSERT_TRUE(farx.ok);
    ASSERT_EQ(farx.output.AutoResponderRules.size(), 3u);
    EXPECT_EQ(farx.output.AutoResponderRules[2].Rule.Name, "Fiddler FARX 2.3");
    EXPECT_EQ(farx.output.AutoResponderRules[2].Rule.ResponseHeader,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    EXPECT_EQ(farx.output.AutoResponderRules[2].Rule.ResponseContent, "hello");

    std::string latency = AutoResponder(Rule("a") + Rule("b"));
    latency.replace(latency.find("UseLatency=\"false\""), 18, "UseLatency=\"true\"");
    auto run = Import(folder, "l.xml", latency, FiddlerRulesMode::AutoResponder);
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.output.AutoResponderRules.empty());
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"parse|unsupported|unsupported-rule-mode|l.xml|1\n",
                                                     "parse|unsupported|unsupported-rule-mode|l.xml|2\n"}));
}

TEST(FiddlerRulesImportTest, BadSources) {
    ArchiveFolder folder;
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"comment before the root", "<!-- c --><AutoResponder LastSave=\"x\" FiddlerVersion=\"5\"><State Enabled=\"true\" "
                                    "AcceptAllConnects=\"false\" Fallthrough=\"false\" UseLatency=\"false\"/></AutoResponder>",
         "parse|format|invalid-rules-source|b.xml|0\n"},
        {"no State", "<AutoResponder LastSave=\"x\" FiddlerVersion=\"5\"/>", "parse|format|invalid-rules-source|b.xml|0\n"},
        {"wrong root", "<Rules/>", "parse|format|invalid-rules-source|b.xml|0\n"},
        {"missing attribute", "<AutoResponder LastSave=\"x\"><State Enabled=\"true\" AcceptAllConnects=\"false\" "
                              "Fallthrough=\"false\" UseLatency=\"false\"/></AutoResponder>",
         "parse|format|invalid-rules-source|b.xml|0\n"},
        {"doctype", "<!DOCTYPE x><AutoResponder/>", "preflight|security|invalid-xml|b.xml|0\n"},
        {"not xml", "<AutoResponder>", "preflight|format|invalid-xml|b.xml|0\n"},
        {"empty", "", "parse|format|invalid-xml|b.xml|0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Import(folder, "b.xml", c.bytes, FiddlerRulesMode::AutoResponder);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line});
    }
    auto tooLong = Import(folder, "t.xml", AutoResponder(Rule(std::string(65537, 'm'))), FiddlerRulesMode::AutoResponder);
    EXPECT_FALSE(tooLong.ok);
    EXPECT_EQ(tooLong.Lines(), std::vector<std::string>{"parse|limit|rule-limit-exceeded|t.xml|1\n"});
}

TEST(FiddlerRulesImportTest, FilterSettings) {
    ArchiveFolder folder;
    auto good = Import(folder, "f.ffx", FilterFile("ads.example.com"), FiddlerRulesMode::FilterSettings);
    ASSERT_TRUE(good.ok);
    ASSERT_EQ(good.output.HttpFilterRules.size(), 1u);
    const auto& rule = good.output.HttpFilterRules[0].Rule;
    EXPECT_EQ(rule.Name, "Fiddler FFX 2.1");
    EXPECT_EQ(rule.Url, "ads.example.com");
    EXPECT_EQ(rule.UrlMatch, 1);
    EXPECT_EQ(rule.Enabled, 0);
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;
        bool ok;
    } cases[] = {
        {"svchost hidden", FilterFile("a.test", "bHideSvcHost", "true"),
         "parse|unsupported|unsupported-rule-predicate|f.ffx|1\n", true},
        {"scheme text", FilterFile("http"), "parse|unsupported|unsupported-rule-predicate|f.ffx|1\n", true},
        {"piece of the scheme", FilterFile("TP"), "parse|unsupported|unsupported-rule-predicate|f.ffx|1\n", true},
        {"space", FilterFile("a b"), "parse|unsupported|unsupported-rule-predicate|f.ffx|1\n", true},
        {"element missing", FilterFile("a.test", nullptr, nullptr, true), "parse|format|invalid-rules-source|f.ffx|0\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Import(folder, "f.ffx", c.bytes, FiddlerRulesMode::FilterSettings);
        EXPECT_EQ(run.ok, c.ok);
        EXPECT_TRUE(run.output.HttpFilterRules.empty());
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line});
    }
}

TEST(FiddlerRulesImportTest, ActionForms) {
    struct Case {
        const char* action;
        const char* status;
    } cases[] = {
        {"*200-%USERPROFILE%\\a\\b.saz#raw/1_s.txt", "200"},
        {"*404-%USERPROFILE%\\Documents\\x.SAZ#RAW/10_s.txt", "404"},
        {"*200-%USERPROFILE%\\a\\b.saz#raw/01_s.txt", nullptr},
        {"*200-%USERPROFILE%\\a\\b.saz#raw/1_S.TXT", nullptr},
        {"*020-%USERPROFILE%\\a\\b.saz#raw/1_s.txt", nullptr},
        {"*200-%USERPROFILE%\\b.saz#raw/1_s.txt", "200"},
        {"*200-%USERPROFILE%\\.saz#raw/1_s.txt", nullptr},  // no archive name
        {"200-%USERPROFILE%\\a\\b.saz#raw/1_s.txt", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        std::string status;
        EXPECT_EQ(ExtractSazResponseStatus(c.action, status), c.status != nullptr);
        if (c.status) {
            EXPECT_EQ(status, c.status);
        }
    }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(FiddlerRulesImportTest, EachGuardedAllocationFailing) {
    test::ArchiveFolder folder;
    const std::string file = AutoResponder(Rule("a") + Rule("EXACT:http://b/"));
    const int32_t failures = test::CountAllocationFailures([&](int32_t failAt) {
        auto run = Import(folder, "a.xml", file, FiddlerRulesMode::AutoResponder, failAt);
        if (run.ok) {
            EXPECT_EQ(run.output.AutoResponderRules.size(), 2u);
        }
        return test::AllocationRun{run.ok, !run.output.AutoResponderRules.empty(), run.diagnostics};
    });
    EXPECT_GE(failures, 5);
}

}  // namespace
}  // namespace corvane
