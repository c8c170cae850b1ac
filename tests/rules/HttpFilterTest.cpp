#include "rules/HttpFilter.h"

#include <gtest/gtest.h>

#include "rules/RequestText.h"
#include "rules/RuleSetSnapshot.h"

namespace corvane {
namespace {

const char* kGet = "GET /files/Report.pdf HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n";

TEST(HttpFilter, MatchUrlModes) {
    const std::string url = "http://example.com/files/Report.pdf";
    struct Case {
        int32_t mode;
        const char* pattern;
        bool match;
    } cases[] = {
        {0, "http://example.com/files/Report.pdf", true},
        {0, "http://example.com/files/report.pdf", false},
        {1, "REPORT", true},
        {1, "nope", false},
        {2, "HTTP://EXAMPLE.com/fi", true},
        {2, "http://example.com/files/Report.pdfx", false},
        {3, ".PDF", true},
        {3, "http://xexample.com/files/Report.pdf", false},
        {4, "REPORT[.]PDF$", true},
        {4, "(", false},
        {7, "http://example.com/files/Report.pdf", false},
        {-1, "http://example.com/files/Report.pdf", false},
        {-4, "REPORT[.]PDF$", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.pattern);
        EXPECT_EQ(MatchUrl(c.mode, url, c.pattern), c.match);
    }
}

TEST(HttpFilter, ProcessNamesAndBitnessSuffixes) {
    struct Case {
        const char* name;
        const char* stripped;
    } cases[] = {
        {"chrome.exe *32", "chrome.exe"}, {"tool.exe x64 x86", "tool.exe"}, {"CHROME.EXE X64", "CHROME.EXE"},
        {"chrome.exe ", "chrome.exe "},   {"app *64", "app"},                {"x64", "x64"},
        {"a *33", "a *33"},               {" x86", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StripProcessBitnessSuffix(c.name), c.stripped);
    }
    HttpFilterRule rule;
    rule.Id = 3;
    rule.App = "chrome.exe";
    for (const char* process : {"CHROME.EXE", "chrome.exe *32", "chrome.exe x64"})
        EXPECT_EQ(MatchHttpFilterRule(rule, kGet, process, false, "1.2.3.4:80"), FilterRuleMatch::Match) << process;
    for (const char* process : {"chrome.exe ", "chrome", " x64"})
        EXPECT_EQ(MatchHttpFilterRule(rule, kGet, process, false, "1.2.3.4:80"), FilterRuleMatch::NoMatch) << process;
}

TEST(HttpFilter, AddressesWithAndWithoutPorts) {
    struct Case {
        const char* rule;
        const char* remote;
        bool match;
    } cases[] = {
        {"10.0.0.5", "10.0.0.5:443", true},   {"10.0.0.5:443", "10.0.0.5:443", true},
        {"10.0.0.5:443", "10.0.0.5:80", false}, {"::1", "[::1]:443", false},
        {"[::1]", "[::1]:443", true},          {"10.0.0.50", "10.0.0.5:443", false},
        {"fe80::1", "fe80::1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " vs " + c.remote);
        EXPECT_EQ(MatchIpAddress(c.rule, c.remote), c.match);
    }
    EXPECT_EQ(StripEndpointPort("[::1]:443"), "[::1]");
    EXPECT_EQ(StripEndpointPort("fe80::1"), "fe80::1");
    EXPECT_EQ(StripEndpointPort("10.0.0.5:80"), "10.0.0.5");
}

HttpFilterRule Rule(int32_t id, const char* app, const char* url, int32_t mode, int32_t captureOnly,
                    int32_t enabled = 1) {
    HttpFilterRule r;
    r.Id = id;
    r.App = app;
    r.Url = url;
    r.UrlMatch = mode;
    r.CaptureOnly = captureOnly;
    r.Enabled = enabled;
    return r;
}

TEST(HttpFilter, DecisionModes) {
    const std::vector<HttpFilterRule> captureOnly = {Rule(5, "", "example", 1, 0), Rule(6, "curl.exe", "", 0, 1)};
    EXPECT_EQ(EvaluateHttpFilterRules(kGet, "curl.exe", false, "1.2.3.4:80", captureOnly), (HttpFilterDecision{0, 0, 6}));
    EXPECT_EQ(EvaluateHttpFilterRules(kGet, "firefox", false, "1.2.3.4:80", captureOnly), (HttpFilterDecision{1, 6, 0}));

    const std::vector<HttpFilterRule> disabledAnchor = {Rule(5, "", "example", 1, 0), Rule(6, "curl.exe", "", 0, 1, 0)};
    EXPECT_EQ(EvaluateHttpFilterRules(kGet, "firefox", false, "", disabledAnchor), (HttpFilterDecision{1, 5, 0}));

    // A capture-only rule without App takes part in neither mode.
    const std::vector<HttpFilterRule> noApp = {Rule(8, "", "example", 1, 1)};
    EXPECT_EQ(EvaluateHttpFilterRules(kGet, "firefox", false, "", noApp), (HttpFilterDecision{0, 0, 0}));

    const std::vector<HttpFilterRule> twoMatch = {Rule(1, "", "(", 4, 0), Rule(2, "", "report", 1, 0),
                                                  Rule(3, "", "example", 1, 0)};
    EXPECT_EQ(EvaluateHttpFilterRules(kGet, "x", false, "", twoMatch), (HttpFilterDecision{1, 2, 0}));

    HttpFilterRule method;
    method.Id = 9;
    method.Method = "post";
    EXPECT_EQ(MatchHttpFilterRule(method, "POST / HTTP/1.1\r\nHost: a\r\n", "x", false, ""), FilterRuleMatch::Match);
    EXPECT_EQ(MatchHttpFilterRule(method, "POST /\r\n", "x", false, ""), FilterRuleMatch::NoMatch);
    EXPECT_EQ(MatchHttpFilterRule(HttpFilterRule{}, kGet, "x", false, ""), FilterRuleMatch::NotApplicable);
    EXPECT_EQ(EvaluateHttpFilterRules(kGet, "x", false, "", nullptr), (HttpFilterDecision{}));
}

TEST(HttpFilter, SnapshotCompiledPatternsAreUsed) {
    RulesProfile profile("profile-1", "P");
    profile.HttpFilterRules = {Rule(1, "", "REPORT[.]PDF$", 4, 0)};
    RuleSetSnapshot snapshot(profile, 1);
    ASSERT_NE(snapshot.UrlRegex("REPORT[.]PDF$"), nullptr);
    EXPECT_EQ(EvaluateHttpFilterRules(kGet, "x", false, "", &snapshot), (HttpFilterDecision{1, 1, 0}));
}

TEST(RequestText, RequestLineAndUrl) {
    struct Case {
        const char* header;
        bool tls;
        const char* url;
    } cases[] = {
        {"GET /a b c HTTP/1.1\r\nHost: h\r\n", false, "http://h/a b c"},
        {"GET  /x   HTTP/1.1\r\n", false, "http:///x"},
        {"GET /x\r\nHost: h\r\n", false, ""},
        {"CONNECT h:443 HTTP/1.1\r\n\r\n", true, "https://h:443"},
        {"GET HTTPS://H/p HTTP/1.1\r\n", false, "HTTPS://H/p"},
        {"GET / HTTP/1.1\r\nCookie: \xc3\xa4\r\nHost: h\r\n", false, "http:///"},
        // Raw UTF-8 in the target does not hide the Host line after it.
        {"GET /caf\xc3\xa9/K\xc3\xb6ln?q=\xe6\x97\xa5 HTTP/1.1\r\nHost: h:28870\r\n", false,
         "http://h:28870/caf\xc3\xa9/K\xc3\xb6ln?q=\xe6\x97\xa5"},
        {"GET / HTTP/1.1\r\nHost: h", false, "http:///"},
        {"GET / HTTP/1.1", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(ruletext::BuildRequestUrl(c.header, c.tls), c.url);
    }
}

}  // namespace
}  // namespace corvane
