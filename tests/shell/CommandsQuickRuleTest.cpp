// Quick rules from a grid row: the rule each command builds, its name and the
// menu text, for rows with and without the values the commands read.

// The grid field names come before the names they would otherwise shadow.
#include "rules/GridField.h"
#include "ui/grids/TrafficGrid.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "rules/RulesCatalog.h"
#include "ui/model/TransactionRecord.h"
#include "ui/shell/commands/QuickRuleFactory.h"
#include "ui/shell/core/SessionPruning.h"

namespace corvane {
namespace {

void Fill(TransactionRecord& r, const std::string& app, const std::string& url) {
    r.Id = 7;
    r.App = app;
    r.IpAddr = "10.1.2.3";
    r.Url = url;
    r.StatusCode = "404";
    r.ServerName = "example.com:8443";
    r.Method = "PATCH";
    r.ResponseContentType = "application/json";
}

template <class T>
const T& RuleOf(const std::optional<QuickRuleBuild>& build) {
    EXPECT_TRUE(build.has_value());
    EXPECT_TRUE(std::holds_alternative<T>(build->Rule));
    return std::get<T>(build->Rule);
}

const HighlightTarget kNoTarget;
const ResponseFilePicker kCancelled = [] { return std::nullopt; };

TEST(QuickRuleFactory, ApplicationKnownOnlyByProcessId) {
    TransactionRecord row;
    Fill(row, "pid:4711", "http://example.com/");
    const QuickMenuItem only = QuickRuleMenuItem(kCmdCaptureOnlyApplication, &row, kNoTarget);
    EXPECT_FALSE(only.Enabled);
    EXPECT_EQ(only.Text, "Capture only traffic from application");
    EXPECT_FALSE(BuildQuickRule(kCmdCaptureOnlyApplication, &row, kNoTarget, kCancelled).has_value());

    const auto captureOnly = BuildQuickRule(kCmdNewCaptureOnlyRule, &row, kNoTarget, kCancelled);
    EXPECT_TRUE(captureOnly->CaptureOnly);
    EXPECT_EQ(captureOnly->EditorPane, kPaneCaptureOnlyEditor);
    EXPECT_EQ(RuleOf<HttpFilterRule>(captureOnly).App, "");
    EXPECT_EQ(RuleOf<HttpFilterRule>(captureOnly).Name, "Rule name");

    const auto filter = BuildQuickRule(kCmdFilterApplication, &row, kNoTarget, kCancelled);
    EXPECT_EQ(RuleOf<HttpFilterRule>(filter).App, "pid:4711");
    EXPECT_EQ(RuleOf<HttpFilterRule>(filter).Name, "Application=pid:4711");
    const auto highlight = BuildQuickRule(kCmdHighlightApplication, &row, kNoTarget, kCancelled);
    EXPECT_EQ(RuleOf<HighlightingRule>(highlight).Val1, "pid:4711");
    EXPECT_EQ(RuleOf<HighlightingRule>(highlight).Column, 7);
}

TEST(QuickRuleFactory, CaptureOnlyWithKnownApplication) {
    TransactionRecord row;
    Fill(row, "curl", "http://example.com/");
    const QuickMenuItem only = QuickRuleMenuItem(kCmdCaptureOnlyApplication, &row, kNoTarget);
    EXPECT_TRUE(only.Enabled);
    EXPECT_EQ(only.Text, "Capture only traffic from curl");
    const auto build = BuildQuickRule(kCmdCaptureOnlyApplication, &row, kNoTarget, kCancelled);
    EXPECT_EQ(RuleOf<HttpFilterRule>(build).Name, "Application=curl");
    EXPECT_EQ(RuleOf<HttpFilterRule>(build).App, "curl");
}

TEST(QuickRuleFactory, UrlPrefixes) {
    struct Case {
        const char* name;
        const char* url;
        const char* schemeHost;
        const char* path;
    } cases[] = {
        {"file in a folder", "https://example.com:8443/a/b/c.js?x=1&y=2", "https://example.com",
         "https://example.com:8443/a/b/"},
        {"last segment without a dot", "http://example.com/a/b", "http://example.com", "http://example.com/a/b"},
        {"empty path", "http://example.com", "http://example.com", "http://example.com/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionRecord row;
        Fill(row, "curl", c.url);
        const auto host = BuildQuickRule(kCmdFilterUrlSchemeHost, &row, kNoTarget, kCancelled);
        EXPECT_EQ(RuleOf<HttpFilterRule>(host).Url, c.schemeHost);
        EXPECT_EQ(RuleOf<HttpFilterRule>(host).UrlMatch, 2);
        const auto path = BuildQuickRule(kCmdFilterUrlPath, &row, kNoTarget, kCancelled);
        EXPECT_EQ(RuleOf<HttpFilterRule>(path).Url, c.path);
        EXPECT_EQ(RuleOf<HttpFilterRule>(path).Name, std::string("URL starts with=") + c.path);
        EXPECT_EQ(QuickRuleMenuItem(kCmdFilterUrlPath, &row, kNoTarget).Text, std::string("URL starts with=") + c.path);
        const auto whole = BuildQuickRule(kCmdNewFilterRule, &row, kNoTarget, kCancelled);
        EXPECT_EQ(RuleOf<HttpFilterRule>(whole).Url, c.url);
        EXPECT_EQ(RuleOf<HttpFilterRule>(whole).UrlMatch, 0);
        EXPECT_EQ(RuleOf<HttpFilterRule>(whole).Name, "Rule name");
    }
}

// Every choice a row offers, saved as it comes, holds for that row: a filter
// rule removes it from the session, a capture-only rule keeps it (and only
// it), a highlighting rule colours its cell in the grid. Rows with and
// without a port, plain and TLS, and a path of raw UTF-8.
TEST(QuickRuleFactory, EveryChoiceMatchesItsOwnRow) {
    struct Row {
        const char* name;
        const char* url;
        const char* head;  // the request head as the proxy took it
        const char* app;
    } rows[] = {
        {"port", "http://127.0.0.1:28870/data.xml",
         "GET http://127.0.0.1:28870/data.xml HTTP/1.1\r\nHost: 127.0.0.1:28870\r\n\r\n", "curl"},
        {"no port", "http://127.0.0.1/data.xml", "GET http://127.0.0.1/data.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "curl"},
        {"tls with port", "https://example.com:8443/a/b/c.js?x=1",
         "GET /a/b/c.js?x=1 HTTP/1.1\r\nHost: example.com:8443\r\n\r\n", "python3 x86"},
        {"tls without port", "https://example.com/a/b", "GET /a/b HTTP/1.1\r\nHost: example.com\r\n\r\n",
         "python3"},
        {"ipv6 with port", "http://[::1]:8080/x/y.json",
         "GET http://[::1]:8080/x/y.json HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", "curl"},
        {"raw utf-8 path", "http://127.0.0.1:28870/caf\xC3\xA9/K\xC3\xB6ln?q=\xE6\x97\xA5\xE6\x9C\xAC",
         "GET /caf\xC3\xA9/K\xC3\xB6ln?q=\xE6\x97\xA5\xE6\x9C\xAC HTTP/1.1\r\nHost: 127.0.0.1:28870\r\n\r\n", "curl"},
    };
    const int filterIds[] = {kCmdFilterApplication, kCmdFilterIpAddress, kCmdFilterUrlSchemeHost,
                             kCmdFilterUrlPath,     kCmdFilterMethod,    kCmdNewFilterRule};
    const int captureOnlyIds[] = {kCmdCaptureOnlyApplication, kCmdNewCaptureOnlyRule};
    const int highlightIds[] = {kCmdHighlightDuration,  kCmdHighlightSize,   kCmdHighlightSpeed,
                                kCmdHighlightUrl,       kCmdHighlightDomain, kCmdHighlightIpAddress,
                                kCmdHighlightType,      kCmdHighlightStatus, kCmdHighlightMethod,
                                kCmdHighlightApplication};
    for (const Row& c : rows) {
        SCOPED_TRACE(c.name);
        TransactionRecord row;
        Fill(row, c.app, c.url);
        row.IsClient = 1;
        row.Method = "GET";
        row.IpAddr = "127.0.0.1";
        row.Request.HeaderText = c.head;
        row.Request.ContentSizeRaw = 777;
        row.Response.ContentSizeRaw = 300001;
        row.Timings.sendStart = 1000;
        row.Timings.recvEnd = 1333;
        // Another program's request to elsewhere: what a capture-only rule removes.
        const std::string otherHead = "POST http://10.9.9.9:81/z HTTP/1.1\r\nHost: 10.9.9.9:81\r\n\r\n";
        const std::vector<FilterRuleSubject> subjects = {
            {row.Request.HeaderText, row.App, row.IpAddr, row.Url},
            {otherHead, "wget", "10.9.9.9", "http://10.9.9.9:81/z"}};

        for (int id : filterIds) {
            SCOPED_TRACE(id);
            const auto build = BuildQuickRule(id, &row, kNoTarget, kCancelled);
            HttpFilterRule rule = RuleOf<HttpFilterRule>(build);
            rule.Id = 5;
            RulesProfile profile{"p", "Profile"};
            profile.HttpFilterRules = {rule};
            EXPECT_EQ(SelectRecordsForFilterRule(&profile, rule, subjects), std::vector<size_t>{0}) << rule.Name;
        }
        for (int id : captureOnlyIds) {
            SCOPED_TRACE(id);
            const auto build = BuildQuickRule(id, &row, kNoTarget, kCancelled);
            HttpFilterRule rule = RuleOf<HttpFilterRule>(build);
            rule.Id = 6;
            rule.CaptureOnly = 1;  // as its editor saves it
            RulesProfile profile{"p", "Profile"};
            profile.HttpFilterRules = {rule};
            EXPECT_EQ(SelectRecordsForFilterRule(&profile, rule, subjects), std::vector<size_t>{1}) << rule.Name;
        }
        for (int id : highlightIds) {
            SCOPED_TRACE(id);
            const auto build = BuildQuickRule(id, &row, kNoTarget, kCancelled);
            const HighlightingRule& rule = RuleOf<HighlightingRule>(build);
            TrafficGrid grid{TrafficGridKind::Outgoing};
            ASSERT_TRUE(grid.AddTransactionRow(row, 0));
            RulesProfile profile{"p", "Profile"};
            profile.HighlightingRules = {rule};
            grid.ApplyHighlighting(row, &profile, false);
            const CellStyle style = grid.GetCellStyle(grid.FindRecord(row.Id), static_cast<GridField>(rule.Column));
            EXPECT_EQ(style, (CellStyle{rule.WhiteThemeColor, true})) << rule.Name;
        }
    }
}

TEST(QuickRuleFactory, LongUrlIsCutInTheMenuOnly) {
    TransactionRecord row;
    const std::string folder = "/" + std::string(90, 'p') + "/";
    Fill(row, "curl", "http://example.com" + folder + "x.js");
    const std::string prefix = "http://example.com" + folder;
    ASSERT_GT(prefix.size(), 80u);
    const auto build = BuildQuickRule(kCmdFilterUrlPath, &row, kNoTarget, kCancelled);
    EXPECT_EQ(RuleOf<HttpFilterRule>(build).Url, prefix);
    EXPECT_EQ(QuickRuleMenuItem(kCmdFilterUrlPath, &row, kNoTarget).Text,
              "URL starts with=" + prefix.substr(0, 80) + "...");
    // Exactly 80 bytes are shown whole.
    EXPECT_EQ(ShortenMenuText(std::string(80, 'u')), std::string(80, 'u'));
    // A character is never split.
    const std::string accented = std::string(79, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(ShortenMenuText(accented), std::string(79, 'a') + "...");
}

TEST(QuickRuleFactory, HighlightRowValues) {
    TransactionRecord row;
    Fill(row, "firefox-bin", "https://example.com/a/b.css");
    row.Timings.sendStart = 1000;
    row.Timings.recvEnd = 3250;
    row.Request.ContentSizeRaw = 1024;
    row.Response.ContentSizeRaw = 2048 + 512;
    struct Case {
        int id;
        int column;
        int expression;
        const char* value;
        const char* name;
    } cases[] = {
        {kCmdHighlightDuration, 4, 6, "2.250", "Duration>=2.250 s"},
        {kCmdHighlightSize, 5, 6, "3.500", "Size>=3.500 KB"},
        {kCmdHighlightUrl, 9, 1, "https://example.com", "URL starts with=https://example.com"},
        {kCmdHighlightDomain, 10, 1, "example.com:8443", "Domain=example.com:8443"},
        {kCmdHighlightIpAddress, 11, 1, "10.1.2.3", "IP=10.1.2.3"},
        {kCmdHighlightType, 12, 1, "application/json", "Type=application/json"},
        {kCmdHighlightStatus, 13, 1, "404", "Status=404"},
        {kCmdHighlightMethod, 8, 1, "PATCH", "Method=PATCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto build = BuildQuickRule(c.id, &row, kNoTarget, kCancelled);
        const HighlightingRule& rule = RuleOf<HighlightingRule>(build);
        EXPECT_EQ(build->EditorPane, kPaneHighlightingEditor);
        EXPECT_EQ(rule.Column, c.column);
        EXPECT_EQ(rule.Expression, c.expression);
        EXPECT_EQ(rule.Val1, c.value);
        EXPECT_EQ(rule.Name, c.name);
        EXPECT_EQ(rule.DarkThemeColor, 0x589ED8);
        EXPECT_EQ(rule.WhiteThemeColor, 0x24538E);
        EXPECT_EQ(rule.Bold, 1);
        EXPECT_EQ(QuickRuleMenuItem(c.id, &row, kNoTarget).Text, c.name);
    }
}

TEST(QuickRuleFactory, DurationWithoutResponseEndIsZero) {
    TransactionRecord row;
    Fill(row, "curl", "http://example.com/");
    row.Timings.sendStart = 1000;
    const auto build = BuildQuickRule(kCmdHighlightDuration, &row, kNoTarget, kCancelled);
    EXPECT_EQ(RuleOf<HighlightingRule>(build).Val1, "0.000");
    EXPECT_EQ(RuleOf<HighlightingRule>(build).Name, "Duration>=0.000 s");
}

TEST(QuickRuleFactory, ChartTargetWinsOverTheRow) {
    TransactionRecord row;
    Fill(row, "curl", "http://example.com/");
    HighlightTarget target{"https://cdn.example/x", "cdn.example", "image/png", true};
    const auto domain = BuildQuickRule(kCmdHighlightDomain, &row, target, kCancelled);
    EXPECT_EQ(RuleOf<HighlightingRule>(domain).Val1, "cdn.example");
    EXPECT_EQ(RuleOf<HighlightingRule>(domain).Name, "Domain=cdn.example");
    EXPECT_EQ(QuickRuleMenuItem(kCmdHighlightType, &row, target).Text, "Type=image/png");
    const auto custom = BuildQuickRule(kCmdNewHighlightRule, &row, target, kCancelled);
    EXPECT_EQ(RuleOf<HighlightingRule>(custom).Name, "Rule name");
    EXPECT_EQ(RuleOf<HighlightingRule>(custom).Column, 13);
    EXPECT_EQ(RuleOf<HighlightingRule>(custom).Val1, "");
}

TEST(QuickRuleFactory, ResponderTemplates) {
    TransactionRecord row;
    Fill(row, "curl", "http://example.com/api?q=1");
    const auto ok = BuildQuickRule(kCmdRespond200, &row, kNoTarget, kCancelled);
    const AutoResponderRule& rule = RuleOf<AutoResponderRule>(ok);
    EXPECT_EQ(rule.Url, "http://example.com/api?q=1");
    EXPECT_EQ(rule.UrlMatch, 0);
    EXPECT_EQ(rule.Name, "200 OK");
    EXPECT_EQ(rule.ResponseHeader, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 76");
    EXPECT_NE(rule.ResponseContent.find("<h1>200 OK</h1>"), std::string::npos);

    const auto redirect = BuildQuickRule(kCmdRespond302, &row, kNoTarget, kCancelled);
    EXPECT_EQ(RuleOf<AutoResponderRule>(redirect).ResponseHeader,
              "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:8080");
    EXPECT_EQ(RuleOf<AutoResponderRule>(redirect).ResponseContent, "");
}

TEST(QuickRuleFactory, ResponseFromFile) {
    TransactionRecord row;
    Fill(row, "curl", "http://example.com/logo");
    // Cancelled: the editor still opens with the name and nothing else.
    const auto cancelled = BuildQuickRule(kCmdRespondFromFile, &row, kNoTarget, kCancelled);
    EXPECT_EQ(RuleOf<AutoResponderRule>(cancelled).Name, "Response from file");
    EXPECT_EQ(RuleOf<AutoResponderRule>(cancelled).ResponseHeader, "");
    EXPECT_EQ(RuleOf<AutoResponderRule>(cancelled).ResponseFile, "");

    char path[] = "/tmp/quickruleXXXXXX.png";
    const int fd = ::mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "12345", 5), 5);
    ::close(fd);
    const ResponseFilePicker pick = [&] { return DescribeResponseFile(path); };
    const auto chosen = BuildQuickRule(kCmdRespondFromFile, &row, kNoTarget, pick);
    EXPECT_EQ(RuleOf<AutoResponderRule>(chosen).ResponseHeader,
              "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5");
    EXPECT_EQ(RuleOf<AutoResponderRule>(chosen).ResponseFile, path);
    ::unlink(path);
    EXPECT_FALSE(DescribeResponseFile(path).has_value());
    EXPECT_FALSE(DescribeResponseFile("/tmp").has_value());
}

TEST(QuickRuleFactory, RedirectAndHeaderPresets) {
    TransactionRecord row;
    Fill(row, "curl", "http://example.com/");
    const auto to4430 = BuildQuickRule(kCmdRedirectTo4430, &row, kNoTarget, kCancelled);
    EXPECT_EQ(RuleOf<TcpRedirectorRule>(to4430).Name, "Redirect 10.1.2.3 to 127.0.0.1:4430");
    EXPECT_EQ(RuleOf<TcpRedirectorRule>(to4430).FromAddr, "10.1.2.3");
    EXPECT_EQ(RuleOf<TcpRedirectorRule>(to4430).ToAddr, "127.0.0.1:4430");

    const auto cookies = BuildQuickRule(kCmdHeadersNoCookies, &row, kNoTarget, kCancelled);
    const HttpModifierRule& m = RuleOf<HttpModifierRule>(cookies);
    ASSERT_EQ(m.RequestHeaders.size(), 1u);
    EXPECT_EQ(m.RequestHeaders[0], (HeaderEditEntry{"Cookie", "", "REMOVE"}));
    ASSERT_EQ(m.ResponseHeaders.size(), 2u);
    EXPECT_EQ(m.ResponseHeaders[1], (HeaderEditEntry{"Set-Cookie2", "", "REMOVE"}));
    const auto cors = BuildQuickRule(kCmdHeadersCors, &row, kNoTarget, kCancelled);
    ASSERT_EQ(RuleOf<HttpModifierRule>(cors).ResponseHeaders.size(), 3u);
    EXPECT_EQ(RuleOf<HttpModifierRule>(cors).ResponseHeaders[1].Value, "GET,POST,PUT,DELETE,HEAD,OPTIONS");
}

TEST(QuickRuleFactory, NoSelectedRow) {
    const int ids[] = {kCmdNewCaptureOnlyRule, kCmdFilterApplication, kCmdFilterIpAddress, kCmdFilterUrlSchemeHost,
                       kCmdNewFilterRule,      kCmdFilterMethod,      kCmdFilterUrlPath,   kCmdHighlightDuration,
                       kCmdHighlightSize,      kCmdHighlightSpeed,    kCmdHighlightUrl,    kCmdHighlightApplication,
                       kCmdNewHighlightRule,   kCmdRespond200,        kCmdRespond302,      kCmdRespondFromFile,
                       kCmdNewAutoResponderRule, kCmdRedirectTo8080,  kCmdRedirectTo4430,  kCmdNewRedirectRule,
                       kCmdHeadersCors,        kCmdHeadersNoCache,    kCmdNewHeaderRule};
    bool picked = false;
    const ResponseFilePicker pick = [&] {
        picked = true;
        return std::optional<ResponseFileChoice>(ResponseFileChoice{"/etc/hostname", "text/text", 3});
    };
    for (int id : ids) {
        SCOPED_TRACE(id);
        const auto build = BuildQuickRule(id, nullptr, kNoTarget, pick);
        ASSERT_TRUE(build.has_value());
        std::visit(
            [](const auto& rule) {
                EXPECT_EQ(rule.Name, "Rule name");
                using T = std::decay_t<decltype(rule)>;
                if constexpr (std::is_same_v<T, HttpFilterRule>) {
                    EXPECT_EQ(rule.App + rule.IpAddr + rule.Url + rule.Method, "");
                } else if constexpr (std::is_same_v<T, HighlightingRule>) {
                    EXPECT_EQ(rule.Val1, "");
                    EXPECT_EQ(rule.Bold, 1);
                } else if constexpr (std::is_same_v<T, AutoResponderRule>) {
                    EXPECT_EQ(rule.Url + rule.ResponseHeader + rule.ResponseFile, "");
                } else if constexpr (std::is_same_v<T, TcpRedirectorRule>) {
                    EXPECT_EQ(rule.FromAddr, "");
                    EXPECT_EQ(rule.ToAddr, "127.0.0.1:8080");
                } else {
                    EXPECT_EQ(rule.Url, "");
                    EXPECT_TRUE(rule.RequestHeaders.empty() && rule.ResponseHeaders.empty());
                }
            },
            build->Rule);
    }
    EXPECT_FALSE(picked);
    EXPECT_FALSE(BuildQuickRule(kCmdCaptureOnlyApplication, nullptr, kNoTarget, pick).has_value());
    EXPECT_EQ(QuickRuleMenuItem(kCmdFilterUrlSchemeHost, nullptr, kNoTarget).Text, "URL starts with");
    EXPECT_EQ(QuickRuleMenuItem(kCmdHighlightDuration, nullptr, kNoTarget).Text, "Duration");
}

TEST(QuickRuleFactory, EditRequestFromListPaneElseCatalog) {
    RulesCatalog catalog;
    catalog.ResetToSingleProfile("Default");
    catalog.CatalogRevision = 41;
    EXPECT_EQ(ChooseRuleEditRequest(std::nullopt, catalog, 0), (RuleEditRequest{catalog.ActiveId, 0, 41}));
    EXPECT_EQ(ChooseRuleEditRequest(RuleListPaneState{"profile-9", 17}, catalog, -1),
              (RuleEditRequest{"profile-9", -1, 17}));
}

}  // namespace
}  // namespace corvane
