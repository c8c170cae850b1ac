#include "ui/shell/commands/QuickRuleFactory.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>

#include "rules/HttpFilter.h"
#include "rules/RulesCatalog.h"
#include "ui/model/HttpText.h"
#include "ui/model/TransactionRecord.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/toolkit/TextHelpers.h"

namespace corvane {
namespace {

// The highlighting colours of a quick rule (COLORREF, blue in the high byte).
constexpr int32_t kQuickHighlightDark = 0x589ED8;
constexpr int32_t kQuickHighlightWhite = 0x24538E;

// Grid fields and operators of highlighting rules.
enum HighlightColumn : int32_t {
    kColDuration = 4,
    kColSize = 5,
    kColApplication = 7,
    kColMethod = 8,
    kColUrl = 9,
    kColDomain = 10,
    kColIpAddress = 11,
    kColType = 12,
    kColStatus = 13,
    kColSpeed = 14,
};
enum HighlightOperator : int32_t { kOpStartsWith = 1, kOpAtMost = 5, kOpAtLeast = 6 };
enum UrlMatchMode : int32_t { kUrlEquals = 0, kUrlStartsWith = 2 };

constexpr char kRespond200Header[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 76";
constexpr char kRespond200Body[] =
    "<html>\r\n <body>\r\n  <h1>200 OK</h1>\r\n  <h2>Reply by Corvane</h2>\r\n </body>\r\n</html>";
constexpr char kRespond302Header[] = "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:8080";
constexpr char kRespond503Header[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\nContent-Length: 93";
constexpr char kRespond503Body[] =
    "<html>\r\n <body>\r\n  <h1>503 Service Unavailable</h1>\r\n  <h2>Reply by Corvane</h2>\r\n </body>\r\n</html>";
constexpr char kRespondEmptyHeader[] = "HTTP/1.1 200 OK\r\nContent-Length: 0";

std::string Labelled(std::string_view label, std::string_view value) {
    std::string out(label);
    out += value;
    return out;
}

double SizeInKiB(const TransactionRecord& r) {
    // A 32-bit sum, as the grids' own size column adds them.
    const uint32_t sum = static_cast<uint32_t>(r.Request.ContentSizeRaw) +
                         static_cast<uint32_t>(r.Response.ContentSizeRaw) +
                         static_cast<uint32_t>(r.Request.WebSocketBytesOnWire) +
                         static_cast<uint32_t>(r.Response.WebSocketBytesOnWire);
    return static_cast<double>(sum) / 1024.0;
}

// Column, value and name of a highlight command for a row, or for the chart's target.
struct HighlightChoice {
    int32_t Column = 13;
    int32_t Expression = kOpStartsWith;
    std::string Value;
    std::string Name;
};

std::optional<HighlightChoice> HighlightFromTarget(int id, const HighlightTarget& t) {
    switch (id) {
        case kCmdHighlightUrl: return HighlightChoice{kColUrl, kOpStartsWith, t.Url, Labelled("URL starts with=", t.Url)};
        case kCmdHighlightDomain: return HighlightChoice{kColDomain, kOpStartsWith, t.Domain, Labelled("Domain=", t.Domain)};
        case kCmdHighlightType:
            return HighlightChoice{kColType, kOpStartsWith, t.ContentType, Labelled("Type=", t.ContentType)};
        default: return std::nullopt;
    }
}

std::optional<HighlightChoice> HighlightFromRow(int id, const TransactionRecord& r) {
    switch (id) {
        case kCmdHighlightDuration: {
            const std::string v = FormatFixed3(GetTransactionDuration(&r));
            return HighlightChoice{kColDuration, kOpAtLeast, v, "Duration>=" + v + " s"};
        }
        case kCmdHighlightSize: {
            const std::string v = FormatFixed3(SizeInKiB(r));
            return HighlightChoice{kColSize, kOpAtLeast, v, "Size>=" + v + " KB"};
        }
        case kCmdHighlightSpeed: {
            const std::string v = FormatFixed3(GetTransactionSpeed(&r) / 1024.0);
            return HighlightChoice{kColSpeed, kOpAtMost, v, "Speed<=" + v + " KB/s"};
        }
        case kCmdHighlightUrl: {
            const std::string v = GetUrlSchemeHost(&r);
            return HighlightChoice{kColUrl, kOpStartsWith, v, Labelled("URL starts with=", v)};
        }
        case kCmdHighlightDomain:
            return HighlightChoice{kColDomain, kOpStartsWith, r.ServerName, Labelled("Domain=", r.ServerName)};
        case kCmdHighlightIpAddress:
            return HighlightChoice{kColIpAddress, kOpStartsWith, r.IpAddr, Labelled("IP=", r.IpAddr)};
        case kCmdHighlightType:
            return HighlightChoice{kColType, kOpStartsWith, r.ResponseContentType,
                                   Labelled("Type=", r.ResponseContentType)};
        case kCmdHighlightStatus:
            return HighlightChoice{kColStatus, kOpStartsWith, r.StatusCode, Labelled("Status=", r.StatusCode)};
        case kCmdHighlightMethod:
            return HighlightChoice{kColMethod, kOpStartsWith, r.Method, Labelled("Method=", r.Method)};
        case kCmdHighlightApplication: {
            const std::string v = ApplicationValue(r);
            return HighlightChoice{kColApplication, kOpStartsWith, v, Labelled("Application=", v)};
        }
        default: return std::nullopt;
    }
}

const char* HighlightFieldWord(int id) {
    switch (id) {
        case kCmdHighlightDuration: return "Duration";
        case kCmdHighlightSize: return "Size";
        case kCmdHighlightSpeed: return "Speed";
        case kCmdHighlightUrl: return "URL starts with";
        case kCmdHighlightDomain: return "Domain";
        case kCmdHighlightIpAddress: return "IP address";
        case kCmdHighlightType: return "Type";
        case kCmdHighlightStatus: return "Status";
        case kCmdHighlightMethod: return "Method";
        case kCmdHighlightApplication: return "Application";
        default: return "New custom rule";
    }
}

// What a filter command sets, with the name the rule gets.
struct FilterChoice {
    HttpFilterRule Rule;
    std::string MenuText;
};

std::optional<FilterChoice> FilterFromRow(int id, const TransactionRecord& r) {
    FilterChoice c;
    c.Rule.Name = kDefaultRuleName;
    switch (id) {
        case kCmdFilterApplication:
            c.Rule.App = ApplicationValue(r);
            c.Rule.Name = Labelled("Application=", c.Rule.App);
            c.MenuText = c.Rule.Name;
            break;
        case kCmdFilterIpAddress:
            c.Rule.IpAddr = r.IpAddr;
            c.Rule.Name = Labelled("IP=", r.IpAddr);
            c.MenuText = c.Rule.Name;
            break;
        case kCmdFilterUrlSchemeHost:
        case kCmdFilterUrlPath:
            c.Rule.Url = id == kCmdFilterUrlSchemeHost ? GetUrlSchemeHost(&r) : GetUrlPath(&r);
            c.Rule.UrlMatch = kUrlStartsWith;
            c.Rule.Name = Labelled("URL starts with=", c.Rule.Url);
            c.MenuText = Labelled("URL starts with=", ShortenMenuText(c.Rule.Url));
            break;
        case kCmdFilterMethod:
            c.Rule.Method = r.Method;
            c.Rule.Name = Labelled("Method=", r.Method);
            c.MenuText = c.Rule.Name;
            break;
        case kCmdNewFilterRule:
            c.Rule.Url = r.Url;
            c.Rule.UrlMatch = kUrlEquals;
            c.MenuText = "New filter rule";
            break;
        default: return std::nullopt;
    }
    return c;
}

const char* FilterFieldWord(int id) {
    switch (id) {
        case kCmdFilterApplication: return "Application";
        case kCmdFilterIpAddress: return "IP address";
        case kCmdFilterUrlSchemeHost:
        case kCmdFilterUrlPath: return "URL starts with";
        case kCmdFilterMethod: return "Method";
        default: return "New filter rule";
    }
}

bool IsFilterCommand(int id) {
    return id == kCmdFilterApplication || id == kCmdFilterIpAddress || id == kCmdFilterUrlSchemeHost ||
           id == kCmdNewFilterRule || id == kCmdFilterMethod || id == kCmdFilterUrlPath;
}
bool IsHighlightCommand(int id) { return (id >= kCmdHighlightDuration && id <= kCmdHighlightApplication) || id == kCmdNewHighlightRule; }
bool IsResponderCommand(int id) {
    return id == kCmdRespond200 || id == kCmdRespond302 || id == kCmdRespond503 || id == kCmdRespondFromFile ||
           id == kCmdNewAutoResponderRule;
}
bool IsRedirectCommand(int id) { return id >= kCmdRedirectTo8080 && id <= kCmdNewRedirectRule; }
bool IsHeaderCommand(int id) {
    return id == kCmdHeadersCors || id == kCmdHeadersNoCache || id == kCmdHeadersNoCookies || id == kCmdNewHeaderRule;
}

// The row's application when it may be captured only (a known image name).
std::optional<std::string> CaptureOnlyApplication(const TransactionRecord* row) {
    if (!row || IsProcessIdApplication(row->App)) return std::nullopt;
    return ApplicationValue(*row);
}

HighlightingRule BuildHighlight(int id, const TransactionRecord* row, const HighlightTarget& target) {
    HighlightingRule rule;
    rule.Name = kDefaultRuleName;
    rule.DarkThemeColor = kQuickHighlightDark;
    rule.WhiteThemeColor = kQuickHighlightWhite;
    rule.Bold = 1;
    std::optional<HighlightChoice> choice;
    if (target.Active) {
        rule.Expression = kOpStartsWith;
        choice = HighlightFromTarget(id, target);
    } else if (row) {
        choice = HighlightFromRow(id, *row);
    }
    if (choice) {
        rule.Column = choice->Column;
        rule.Expression = choice->Expression;
        rule.Val1 = choice->Value;
        rule.Name = choice->Name;
    }
    return rule;
}

AutoResponderRule BuildResponder(int id, const TransactionRecord* row, const ResponseFilePicker& pickFile) {
    AutoResponderRule rule;
    rule.Name = kDefaultRuleName;
    if (!row) return rule;
    rule.Url = row->Url;
    rule.UrlMatch = kUrlEquals;
    switch (id) {
        case kCmdRespond200:
            rule.Name = "200 OK";
            rule.ResponseHeader = kRespond200Header;
            rule.ResponseContent = kRespond200Body;
            break;
        case kCmdRespond302:
            rule.Name = "302 Found (redirect to 127.0.0.1:8080)";
            rule.ResponseHeader = kRespond302Header;
            break;
        case kCmdRespond503:
            rule.Name = "503 Service Unavailable";
            rule.ResponseHeader = kRespond503Header;
            rule.ResponseContent = kRespond503Body;
            break;
        case kCmdRespondFromFile: {
            rule.Name = "Response from file";
            std::optional<ResponseFileChoice> file = pickFile ? pickFile() : std::nullopt;
            if (file) {
                char header[512];
                std::snprintf(header, sizeof header, "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %d",
                              file->ContentType.c_str(), static_cast<int>(file->Length));
                rule.ResponseHeader = header;
                rule.ResponseFile = file->Path;
            }
            break;
        }
        case kCmdNewAutoResponderRule: rule.ResponseHeader = kRespondEmptyHeader; break;
        default: break;
    }
    return rule;
}

TcpRedirectorRule BuildRedirect(int id, const TransactionRecord* row) {
    TcpRedirectorRule rule;
    rule.Name = kDefaultRuleName;
    rule.ToAddr = "127.0.0.1:8080";
    if (!row) return rule;
    rule.FromAddr = row->IpAddr;
    if (id == kCmdRedirectTo8080) {
        rule.Name = "Redirect " + row->IpAddr + " to 127.0.0.1:8080";
    } else if (id == kCmdRedirectTo4430) {
        rule.Name = "Redirect " + row->IpAddr + " to 127.0.0.1:4430";
        rule.ToAddr = "127.0.0.1:4430";
    }
    return rule;
}

HttpModifierRule BuildHeaders(int id, const TransactionRecord* row) {
    HttpModifierRule rule;
    rule.Name = kDefaultRuleName;
    if (!row) return rule;
    rule.Url = row->Url;
    rule.UrlMatch = kUrlEquals;
    switch (id) {
        case kCmdHeadersCors:
            rule.Name = "Add CORS response headers";
            rule.ResponseHeaders = {{"Access-Control-Allow-Origin", "*", "APPEND"},
                                    {"Access-Control-Allow-Methods", "GET,POST,PUT,DELETE,HEAD,OPTIONS", "APPEND"},
                                    {"Access-Control-Allow-Headers", "Content-Type", "APPEND"}};
            break;
        case kCmdHeadersNoCache:
            rule.Name = "Disable cache";
            rule.RequestHeaders = {{"Cache-Control", "no-cache, no-store", "APPEND"}, {"Pragma", "no-cache", "APPEND"}};
            rule.ResponseHeaders = {{"Cache-Control", "no-cache, no-store, must-revalidate", "APPEND"},
                                    {"Pragma", "no-cache", "APPEND"},
                                    {"Expires", "0", "APPEND"}};
            break;
        case kCmdHeadersNoCookies:
            rule.Name = "Remove cookies";
            rule.RequestHeaders = {{"Cookie", "", "REMOVE"}};
            rule.ResponseHeaders = {{"Set-Cookie", "", "REMOVE"}, {"Set-Cookie2", "", "REMOVE"}};
            break;
        default: break;
    }
    return rule;
}

const char* HeaderMenuText(int id) {
    switch (id) {
        case kCmdHeadersCors: return "Add CORS response headers";
        case kCmdHeadersNoCache: return "Disable cache";
        case kCmdHeadersNoCookies: return "Remove cookies";
        default: return "New custom rule";
    }
}

const char* ResponderMenuText(int id) {
    switch (id) {
        case kCmdRespond200: return "200 OK";
        case kCmdRespond302: return "302 Found";
        case kCmdRespond503: return "503 Service Unavailable";
        case kCmdRespondFromFile: return "Response from file";
        default: return "New custom rule";
    }
}

const char* RedirectMenuText(int id) {
    switch (id) {
        case kCmdRedirectTo8080: return "Redirect to 127.0.0.1:8080";
        case kCmdRedirectTo4430: return "Redirect to 127.0.0.1:4430";
        default: return "New custom rule";
    }
}

}  // namespace

bool IsQuickRuleCommand(int id) {
    return id == kCmdCaptureOnlyApplication || id == kCmdNewCaptureOnlyRule || IsFilterCommand(id) ||
           IsHighlightCommand(id) || IsResponderCommand(id) || IsRedirectCommand(id) || IsHeaderCommand(id);
}

std::string ShortenMenuText(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::string out(text.substr(0, Utf8CutPoint(text, limit)));
    out += "...";
    return out;
}

std::string FormatFixed3(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (ec != std::errc()) return "0.000";
    return std::string(buffer, end);
}

bool IsProcessIdApplication(std::string_view app) { return app.find("pid:") != std::string_view::npos; }

std::string ApplicationValue(const HttpTransaction& transaction) { return StripProcessBitnessSuffix(transaction.App); }

std::vector<std::string> CollectApplicationNames(const TransactionStore& store) {
    std::vector<std::string> names;
    for (const auto& record : store.Records())
        if (record && !IsProcessIdApplication(record->App)) names.push_back(ApplicationValue(*record));
    return names;
}

std::optional<ResponseFileChoice> DescribeResponseFile(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (std::FILE* probe = std::fopen(path.c_str(), "rb"))
        std::fclose(probe);
    else
        return std::nullopt;
    ResponseFileChoice choice;
    choice.Path = path;
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const std::string extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot + 1) : std::string();
    choice.ContentType = GetMimeTypeForExtension(extension);
    choice.Length = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
    return choice;
}

std::optional<QuickRuleBuild> BuildQuickRule(int id, const TransactionRecord* row, const HighlightTarget& target,
                                             const ResponseFilePicker& pickFile) {
    if (id == kCmdCaptureOnlyApplication || id == kCmdNewCaptureOnlyRule) {
        HttpFilterRule rule;
        rule.Name = kDefaultRuleName;
        const std::optional<std::string> app = CaptureOnlyApplication(row);
        if (id == kCmdCaptureOnlyApplication) {
            if (!app) return std::nullopt;
            rule.Name = Labelled("Application=", *app);
        }
        if (app) rule.App = *app;
        return QuickRuleBuild{rule, kPaneCaptureOnlyEditor, true, RuleKind::HttpFilter};
    }
    if (IsFilterCommand(id)) {
        HttpFilterRule rule;
        rule.Name = kDefaultRuleName;
        if (row) rule = FilterFromRow(id, *row)->Rule;
        return QuickRuleBuild{rule, kPaneHttpFilterEditor, false, RuleKind::HttpFilter};
    }
    if (IsHighlightCommand(id))
        return QuickRuleBuild{BuildHighlight(id, row, target), kPaneHighlightingEditor, false, RuleKind::Highlighting};
    if (IsResponderCommand(id))
        return QuickRuleBuild{BuildResponder(id, row, pickFile), kPaneAutoResponderEditor, false,
                              RuleKind::AutoResponder};
    if (IsRedirectCommand(id))
        return QuickRuleBuild{BuildRedirect(id, row), kPaneTcpRedirectorEditor, false, RuleKind::TcpRedirector};
    if (IsHeaderCommand(id))
        return QuickRuleBuild{BuildHeaders(id, row), kPaneHttpModifierEditor, false, RuleKind::HttpModifier};
    return std::nullopt;
}

QuickMenuItem QuickRuleMenuItem(int id, const TransactionRecord* row, const HighlightTarget& target) {
    if (id == kCmdCaptureOnlyApplication) {
        const std::optional<std::string> app = CaptureOnlyApplication(row);
        if (!app) return {"Capture only traffic from application", false};
        return {"Capture only traffic from " + *app, true};
    }
    if (id == kCmdNewCaptureOnlyRule) return {"New capture-only rule", true};
    if (IsFilterCommand(id)) {
        if (!row) return {FilterFieldWord(id), true};
        return {FilterFromRow(id, *row)->MenuText, true};
    }
    if (IsHighlightCommand(id)) {
        if (id == kCmdNewHighlightRule) return {"New custom rule", true};
        std::optional<HighlightChoice> choice;
        if (target.Active)
            choice = HighlightFromTarget(id, target);
        else if (row)
            choice = HighlightFromRow(id, *row);
        if (!choice) return {HighlightFieldWord(id), true};
        // A long URL is shown cut; the rule keeps all of it.
        if (id == kCmdHighlightUrl) return {Labelled("URL starts with=", ShortenMenuText(choice->Value)), true};
        return {choice->Name, true};
    }
    if (IsResponderCommand(id)) return {ResponderMenuText(id), true};
    if (IsRedirectCommand(id)) return {RedirectMenuText(id), true};
    if (IsHeaderCommand(id)) return {HeaderMenuText(id), true};
    return {"", false};
}

RuleEditRequest ChooseRuleEditRequest(const std::optional<RuleListPaneState>& listPane, const RulesCatalog& catalog,
                                      int32_t ruleId) {
    if (listPane) return RuleEditRequest{listPane->ProfileId, ruleId, listPane->Revision};
    return RuleEditRequest{catalog.ActiveId, ruleId, catalog.CatalogRevision};
}

}  // namespace corvane
