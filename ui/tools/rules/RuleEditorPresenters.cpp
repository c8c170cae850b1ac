#include "ui/tools/rules/RuleEditorPresenters.h"

#include <filesystem>

#include "rules/RuleIdentity.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/tools/core/GuardedRuleCommit.h"
#include "ui/tools/core/RulesStore.h"
#include "rules/HeaderEdits.h"
#include "ui/tools/core/MessageHeaderText.h"
#include "ui/tools/rules/RuleAddressText.h"

namespace corvane {

namespace {

constexpr char kNameEmpty[] = "The rule name cannot be empty.";
constexpr char kUrlEmpty[] = "The URL cannot be empty.";
constexpr char kNotReloaded[] = "The saved rule could not be reloaded. Close the editor and open it again.";
constexpr char kRuleUnavailable[] = "This rule is no longer available. Close the editor and open it again.";
constexpr char kRuleDeleted[] = "This rule has been deleted. Reopen the editor to load the latest version.";

const RuleOutcomeMessages& RuleChangeMessages() {
    static const RuleOutcomeMessages messages{
        "The rule change could not be sent to the Corvane service and was not saved.",
        "The rule or the profile changed while this editor was open. Close and reopen the editor, then try again.",
        "The rule could not be saved. Please try again.", MessageIcon::Information};
    return messages;
}

const RuleOutcomeMessages& SettingsChangeMessages() {
    static const RuleOutcomeMessages messages{
        "The settings change could not be sent to the Corvane service. Please try again.",
        "The rule was changed or deleted. Reopen the editor to load the latest version.",
        "The rule could not be saved.", MessageIcon::Error};
    return messages;
}

template <RuleKind K>
const typename RuleKindTraits<K>::Rule* FindRule(const RulesStore& store, std::string_view profileId,
                                                 int32_t ruleId) {
    const RulesProfile* profile = store.Catalog.FindProfile(profileId);
    if (!profile) return nullptr;
    for (const auto& rule : RuleKindTraits<K>::List(*profile))
        if (rule.Id == ruleId) return &rule;
    return nullptr;
}

// Commits a rule an editor built, tells the outcome and follows classes 1 and
// 2 back to the list; on a save the request takes the new id and revision.
template <RuleKind K>
EditorSaveResult CommitEditorRule(RulesStore& store, RulePaneHost& host, RuleEditRequest& request,
                                  const typename RuleKindTraits<K>::Rule& rule, bool isNew,
                                  const RuleOutcomeMessages& messages, int editorId) {
    int32_t newId = 0;
    RuleEditRequest sent = request;
    // Sends of unchanged rules since the editor opened are no conflict.
    sent.CatalogRevision = store.FollowResends(sent.CatalogRevision);
    const RuleCommandOutcome outcome = RunGuardedRuleCommand(
        store,
        [&](RuleEditCommands& commands) {
            if (isNew) return commands.AddRule<K>(sent.CatalogRevision, sent.ProfileId, rule, &newId);
            return commands.UpdateRule<K>(sent.CatalogRevision, sent.ProfileId, sent.RuleId, rule);
        },
        [&host] { return host.SendCatalog(); });
    EditorSaveResult result;
    result.Class = ReportRuleCommandOutcome(outcome, messages, host);
    switch (result.Class) {
        case RuleOutcomeClass::Unchanged:
            request.CatalogRevision = outcome.Result.CatalogRevision;
            host.RuleEditDone(editorId, request);
            result.ReturnedToList = true;
            break;
        case RuleOutcomeClass::Conflict:
            host.RuleEditDone(editorId, request);
            result.ReturnedToList = true;
            break;
        case RuleOutcomeClass::Saved:
            if (isNew) request.RuleId = newId;
            request.CatalogRevision = outcome.Result.CatalogRevision;
            break;
        default: break;
    }
    return result;
}

EditorSaveResult Refused(RulePaneHost& host, std::string_view message) {
    host.ShowMessage(message, MessageIcon::Information);
    EditorSaveResult result;
    result.Invalid = true;
    return result;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// ---------------------------------------------------------------- filter

const std::vector<std::string>& FilterMethodEntries() {
    static const std::vector<std::string> methods{"OPTIONS", "HEAD", "PATCH", "DELETE", "PUT", "POST", "GET"};
    return methods;
}

HttpFilterEditorPresenter::HttpFilterEditorPresenter(bool captureOnly, RulesStore& store, RulePaneHost& host)
    : captureOnly_(captureOnly), store_(store), host_(host) {}

HttpFilterFields HttpFilterEditorPresenter::FieldsOf(const HttpFilterRule& rule) const {
    return {rule.Name, rule.UrlMatch, rule.Url, rule.App, rule.Method, rule.IpAddr};
}

HttpFilterFields HttpFilterEditorPresenter::BeginNewRule(const HttpFilterRule& templateRule,
                                                         const RuleEditRequest& request) {
    request_ = request;
    request_.RuleId = -1;
    return FieldsOf(templateRule);
}

std::optional<HttpFilterFields> HttpFilterEditorPresenter::BeginEditRule(const RuleEditRequest& request) {
    request_ = request;
    const HttpFilterRule* rule = FindRule<RuleKind::HttpFilter>(store_, request_.ProfileId, request_.RuleId);
    if (!rule) {
        host_.ShowMessage(kRuleUnavailable, MessageIcon::Information);
        host_.RuleEditDone(EditorId(), request_);
        return std::nullopt;
    }
    return FieldsOf(*rule);
}

EditorSaveResult HttpFilterEditorPresenter::Save(const HttpFilterFields& fields) {
    HttpFilterFields f = fields;
    if (captureOnly_) {
        f.Name = TrimWhitespace(f.Name);
        f.App = NormalizeApplicationName(f.App);
        if (f.Name.empty()) return Refused(host_, kNameEmpty);
        if (f.App.empty()) return Refused(host_, "The application cannot be empty.");
    } else {
        if (f.Name.empty()) return Refused(host_, kNameEmpty);
        if (f.Url.empty() && f.App.empty() && f.Method.empty() && f.IpAddr.empty())
            return Refused(host_, "Fill in at least one of URL, application, method or IP address.");
        if (!f.IpAddr.empty()) {
            // Stored as the engine spells addresses, so the rule can match.
            std::optional<RuleAddress> address = ParseRuleAddress(f.IpAddr);
            if (!address) return Refused(host_, "The IP address is invalid.");
            f.IpAddr = address->Text;
        }
    }
    HttpFilterRule rule;
    if (request_.RuleId >= 0) {
        if (const HttpFilterRule* stored = FindRule<RuleKind::HttpFilter>(store_, request_.ProfileId, request_.RuleId))
            rule = *stored;
    }
    rule.Name = f.Name;
    rule.App = f.App;
    if (captureOnly_) {
        rule.CaptureOnly = 1;
    } else {
        rule.UrlMatch = f.UrlMatch;
        rule.Url = f.Url;
        rule.Method = f.Method;
        rule.IpAddr = f.IpAddr;
    }
    const bool isNew = request_.RuleId < 0;
    EditorSaveResult result = CommitEditorRule<RuleKind::HttpFilter>(store_, host_, request_, rule, isNew,
                                                                     RuleChangeMessages(), EditorId());
    if (result.Class != RuleOutcomeClass::Saved) return result;
    const HttpFilterRule* saved = FindRule<RuleKind::HttpFilter>(store_, request_.ProfileId, request_.RuleId);
    if (!saved) {
        host_.ShowMessage(kNotReloaded, MessageIcon::Information);
        return result;
    }
    const bool enabled = saved->Enabled != 0;
    host_.ResetBrowserConnections();
    host_.RuleEditDone(EditorId(), request_);
    if (enabled) host_.RulesChanged(kNotifyFilterRuleChanged, RuleKind::HttpFilter, request_.RuleId);
    result.ReturnedToList = true;
    return result;
}

// ---------------------------------------------------------- auto responder

std::pair<std::string, std::string> SplitAtFirstLineFeed(std::string_view text) {
    const size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return {std::string(text), {}};
    std::string_view first = text.substr(0, lf);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    return {std::string(first), std::string(text.substr(lf + 1))};
}

std::pair<std::string, std::string> SplitFirstToken(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    size_t end = pos;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    size_t rest = end;
    while (rest < text.size() && IsBlank(text[rest])) ++rest;
    return {std::string(text.substr(pos, end - pos)), std::string(text.substr(rest))};
}

std::string StatusTextOfLine(std::string_view statusLine) {
    const auto [version, afterVersion] = SplitFirstToken(statusLine);
    const auto [code, reason] = SplitFirstToken(afterVersion);
    return reason.empty() ? code : code + " " + reason;
}

std::optional<std::string> StatusLineOfText(std::string_view statusText) {
    const auto [code, reason] = SplitFirstToken(statusText);
    if (code.size() != 3 || code[0] < '1' || code[0] > '9' || code[1] < '0' || code[1] > '9' || code[2] < '0' ||
        code[2] > '9')
        return std::nullopt;
    return "HTTP/1.1 " + code + " " + reason;
}

AutoResponderFields FieldsOfAutoResponderRule(const AutoResponderRule& rule) {
    AutoResponderFields f;
    f.Name = rule.Name;
    f.UrlMatch = rule.UrlMatch;
    f.Url = rule.Url;
    auto [statusLine, headers] = SplitAtFirstLineFeed(rule.ResponseHeader);
    f.StatusText = StatusTextOfLine(statusLine);
    f.HeaderLines = std::move(headers);
    f.Body = rule.ResponseContent;
    f.ResponseFile = rule.ResponseFile;
    RefreshContentLength(f);
    f.Tab = rule.ResponseContent.empty() ? 0 : 1;
    return f;
}

void RefreshContentLength(AutoResponderFields& fields) {
    if (fields.Body.empty() && fields.ResponseFile.empty()) return;
    headertext::UpdateContentLength(fields.HeaderLines, fields.Body, &fields.ResponseFile);
}

void TakeResponseFile(AutoResponderFields& fields, const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    headertext::SetHeader(fields.HeaderLines, "Content-Type", GetMimeTypeForExtension(extension));
    headertext::SetHeaderNumber(fields.HeaderLines, static_cast<int64_t>(headertext::ResponseFileSize(path)),
                                "Content-Length");
    fields.Body.clear();
    fields.ResponseFile = path;
    fields.Tab = 0;
}

std::optional<AutoResponderFields> AutoResponderEditorPresenter::BeginNewRule(const AutoResponderRule& templateRule,
                                                                              const RuleEditRequest& request) {
    request_ = request;
    request_.RuleId = 0;
    working_ = templateRule;
    working_.Id = 0;
    return FieldsOfAutoResponderRule(working_);
}

std::optional<AutoResponderFields> AutoResponderEditorPresenter::BeginEditRule(const RuleEditRequest& request) {
    request_ = request;
    const AutoResponderRule* rule = FindRule<RuleKind::AutoResponder>(store_, request_.ProfileId, request_.RuleId);
    if (!rule) {
        host_.ShowMessage(kRuleDeleted, MessageIcon::Information);
        host_.RuleEditDone(kEditorAutoResponder, request_);
        return std::nullopt;
    }
    working_ = *rule;
    return FieldsOfAutoResponderRule(working_);
}

EditorSaveResult AutoResponderEditorPresenter::Save(AutoResponderFields& fields) {
    RefreshContentLength(fields);
    if (!fields.Body.empty()) fields.ResponseFile.clear();
    if (fields.Name.empty()) return Refused(host_, kNameEmpty);
    if (fields.Url.empty()) return Refused(host_, kUrlEmpty);
    const std::optional<std::string> statusLine = StatusLineOfText(fields.StatusText);
    if (!statusLine) return Refused(host_, "The status must begin with a three-digit code (100-999).");
    AutoResponderRule rule = working_;
    rule.Name = fields.Name;
    rule.UrlMatch = fields.UrlMatch;
    rule.Url = fields.Url;
    rule.ResponseHeader = fields.HeaderLines.empty() ? *statusLine : *statusLine + "\r\n" + fields.HeaderLines;
    rule.ResponseContent = fields.Body;
    rule.ResponseFile = fields.ResponseFile;
    const bool isNew = request_.RuleId == 0;
    EditorSaveResult result = CommitEditorRule<RuleKind::AutoResponder>(
        store_, host_, request_, rule, isNew, SettingsChangeMessages(), kEditorAutoResponder);
    if (result.Class != RuleOutcomeClass::Saved) return result;
    working_ = rule;
    working_.Id = request_.RuleId;
    host_.ResetBrowserConnections();
    host_.RuleEditDone(kEditorAutoResponder, request_);
    result.ReturnedToList = true;
    return result;
}

// ------------------------------------------------------------ highlighting

const std::vector<HighlightColumnEntry>& HighlightColumnEntries() {
    static const std::vector<HighlightColumnEntry> entries{
        {GridField::Status, "Status"},         {GridField::Method, "Method"},     {GridField::Type, "Type"},
        {GridField::Url, "Url"},               {GridField::Domain, "Domain"},     {GridField::IpAddress, "IP Address"},
        {GridField::Size, "Size"},             {GridField::Duration, "Duration"}, {GridField::Speed, "Speed"},
        {GridField::Application, "Application"}, {GridField::User, "User"},       {GridField::Version, "Version"},
    };
    return entries;
}

std::optional<size_t> HighlightColumnIndex(int32_t column) {
    const auto& entries = HighlightColumnEntries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (static_cast<int32_t>(entries[i].Field) == column) return i;
    return std::nullopt;
}

HighlightFormLayout LayoutHighlightForm(bool regexMode, int32_t expression) {
    HighlightFormLayout layout;
    if (regexMode) {
        layout.ExpressionLabel = "Direction";
        layout.ValueLabel = "Expression";
        layout.Expressions = {"Request header", "Response header"};
        layout.ShowTestButton = true;
        layout.ShowSecondValue = false;
        return layout;
    }
    layout.ExpressionLabel = "Expression";
    layout.ValueLabel = "Value";
    layout.Expressions = {"Equals",        "Starts with",  "Ends with",     "Contains",
                          "Number equals", "Number up to", "Number at least", "Number between"};
    layout.ShowTestButton = false;
    layout.ShowSecondValue = expression == static_cast<int32_t>(HighlightExpression::NumberBetween);
    return layout;
}

RgbColor RgbOfColorRef(int32_t colorRef) {
    const auto v = static_cast<uint32_t>(colorRef);
    return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF),
            static_cast<uint8_t>((v >> 16) & 0xFF)};
}

int32_t ColorRefOfRgb(RgbColor rgb) {
    return static_cast<int32_t>(static_cast<uint32_t>(rgb.Red) | (static_cast<uint32_t>(rgb.Green) << 8) |
                                (static_cast<uint32_t>(rgb.Blue) << 16));
}

HighlightingFields FieldsOfHighlightingRule(const HighlightingRule& rule) {
    HighlightingFields f;
    f.Name = rule.Name;
    f.ColumnIndex = HighlightColumnIndex(rule.Column);
    f.Expression = rule.Expression;
    f.Val1 = rule.Val1;
    f.Val2 = rule.Val2;
    f.UseRegex = rule.UseRegex != 0;
    f.DarkColor = RgbOfColorRef(rule.DarkThemeColor);
    f.WhiteColor = RgbOfColorRef(rule.WhiteThemeColor);
    f.Bold = rule.Bold != 0;
    f.EntireRow = rule.EntireRow != 0;
    return f;
}

HighlightingFields HighlightingEditorPresenter::BeginNewRule(const HighlightingRule& templateRule,
                                                             const RuleEditRequest& request) {
    request_ = request;
    request_.RuleId = -1;
    form_.Load(templateRule.UseRegex != 0, templateRule.Expression);
    return FieldsOfHighlightingRule(templateRule);
}

std::optional<HighlightingFields> HighlightingEditorPresenter::BeginEditRule(const RuleEditRequest& request) {
    request_ = request;
    const HighlightingRule* rule = FindRule<RuleKind::Highlighting>(store_, request_.ProfileId, request_.RuleId);
    if (!rule) {
        host_.ShowMessage(kRuleUnavailable, MessageIcon::Information);
        host_.RuleEditDone(kEditorHighlighting, request_);
        return std::nullopt;
    }
    form_.Load(rule->UseRegex != 0, rule->Expression);
    return FieldsOfHighlightingRule(*rule);
}

EditorSaveResult HighlightingEditorPresenter::Save(const HighlightingFields& fields) {
    if (fields.Name.empty()) return Refused(host_, kNameEmpty);
    HighlightingRule rule;
    if (request_.RuleId >= 0) {
        if (const HighlightingRule* stored =
                FindRule<RuleKind::Highlighting>(store_, request_.ProfileId, request_.RuleId))
            rule = *stored;
    }
    rule.Name = fields.Name;
    if (fields.ColumnIndex && *fields.ColumnIndex < HighlightColumnEntries().size())
        rule.Column = static_cast<int32_t>(HighlightColumnEntries()[*fields.ColumnIndex].Field);
    rule.DarkThemeColor = ColorRefOfRgb(fields.DarkColor);
    rule.WhiteThemeColor = ColorRefOfRgb(fields.WhiteColor);
    rule.Bold = fields.Bold ? 1 : 0;
    rule.EntireRow = fields.EntireRow ? 1 : 0;
    rule.Expression = fields.Expression;
    rule.Val1 = fields.Val1;
    rule.Val2 = fields.Val2;
    rule.UseRegex = fields.UseRegex ? 1 : 0;
    const bool isNew = request_.RuleId < 0;
    EditorSaveResult result = CommitEditorRule<RuleKind::Highlighting>(store_, host_, request_, rule, isNew,
                                                                       RuleChangeMessages(), kEditorHighlighting);
    if (result.Class != RuleOutcomeClass::Saved) return result;
    if (!FindRule<RuleKind::Highlighting>(store_, request_.ProfileId, request_.RuleId)) {
        host_.ShowMessage(kNotReloaded, MessageIcon::Information);
        return result;
    }
    host_.RuleEditDone(kEditorHighlighting, request_);
    host_.RulesChanged(kNotifyHighlightingChanged, RuleKind::Highlighting, 0);
    result.ReturnedToList = true;
    return result;
}

// ---------------------------------------------------------------- modifier

const std::vector<std::string>& HeaderTableActions() {
    static const std::vector<std::string> actions{"APPEND", "REPLACE", "REMOVE"};
    return actions;
}

std::vector<HeaderTableRow> HeaderTableRowsOf(const std::vector<HeaderEditEntry>& entries) {
    std::vector<HeaderTableRow> rows;
    rows.reserve(std::max(entries.size(), kHeaderTableShownRows));
    for (const HeaderEditEntry& entry : entries) rows.push_back({entry.Action, entry.Regex, entry.Value});
    if (rows.size() < kHeaderTableShownRows) rows.resize(kHeaderTableShownRows);
    return rows;
}

std::vector<HeaderEditEntry> ReadHeaderTable(const std::vector<HeaderTableRow>& rows) {
    std::vector<HeaderEditEntry> entries;
    for (const HeaderTableRow& row : rows) {
        std::string action = TrimWhitespace(row.Action);
        std::string name = TrimWhitespace(row.Name);
        if (action.empty() || name.empty()) continue;
        if (name.back() == ':') name.pop_back();
        entries.push_back({std::move(name), TrimWhitespace(row.Value), std::move(action)});
    }
    return entries;
}

HttpModifierFields FieldsOfHttpModifierRule(const HttpModifierRule& rule) {
    HttpModifierFields f;
    f.Name = rule.Name;
    f.UrlMatch = rule.UrlMatch;
    f.Url = rule.Url;
    f.RequestRows = HeaderTableRowsOf(rule.RequestHeaders);
    f.ResponseRows = HeaderTableRowsOf(rule.ResponseHeaders);
    f.Tab = rule.RequestHeaders.empty() && !rule.ResponseHeaders.empty() ? 1 : 0;
    return f;
}

std::optional<HttpModifierFields> HttpModifierEditorPresenter::BeginNewRule(const HttpModifierRule& templateRule,
                                                                            const RuleEditRequest& request) {
    request_ = request;
    request_.RuleId = 0;
    working_ = templateRule;
    working_.Id = 0;
    return FieldsOfHttpModifierRule(working_);
}

std::optional<HttpModifierFields> HttpModifierEditorPresenter::BeginEditRule(const RuleEditRequest& request) {
    request_ = request;
    const HttpModifierRule* rule = FindRule<RuleKind::HttpModifier>(store_, request_.ProfileId, request_.RuleId);
    if (!rule) {
        host_.ShowMessage(kRuleDeleted, MessageIcon::Information);
        host_.RuleEditDone(kEditorHttpModifier, request_);
        return std::nullopt;
    }
    working_ = *rule;
    return FieldsOfHttpModifierRule(working_);
}

EditorSaveResult HttpModifierEditorPresenter::Save(const HttpModifierFields& fields) {
    std::vector<HeaderEditEntry> requestHeaders = ReadHeaderTable(fields.RequestRows);
    std::vector<HeaderEditEntry> responseHeaders = ReadHeaderTable(fields.ResponseRows);
    if (fields.Name.empty()) return Refused(host_, kNameEmpty);
    if (fields.Url.empty()) return Refused(host_, kUrlEmpty);
    // The service writes each name into live traffic as it stands: a blank
    // or a colon in it would make a malformed header line.
    for (const auto* list : {&requestHeaders, &responseHeaders})
        for (const HeaderEditEntry& entry : *list)
            if (!IsHeaderEditName(entry.Regex))
                return Refused(host_, "The header name \"" + entry.Regex +
                                          "\" is not valid. A header name holds only letters, digits and the "
                                          "characters ! # $ % & ' * + - . ^ _ ` | ~ with no spaces (an HTTP/2 "
                                          "pseudo-header starts with one colon).");
    HttpModifierRule rule = working_;
    rule.Name = fields.Name;
    rule.UrlMatch = fields.UrlMatch;
    rule.Url = fields.Url;
    rule.RequestHeaders = std::move(requestHeaders);
    rule.ResponseHeaders = std::move(responseHeaders);
    const bool isNew = request_.RuleId == 0;
    EditorSaveResult result = CommitEditorRule<RuleKind::HttpModifier>(
        store_, host_, request_, rule, isNew, SettingsChangeMessages(), kEditorHttpModifier);
    if (result.Class != RuleOutcomeClass::Saved) return result;
    working_ = rule;
    working_.Id = request_.RuleId;
    host_.ResetBrowserConnections();
    host_.RuleEditDone(kEditorHttpModifier, request_);
    result.ReturnedToList = true;
    return result;
}

// ------------------------------------------------------------ tcp redirect

std::optional<TcpRedirectorFields> TcpRedirectorEditorPresenter::BeginNewRule(const TcpRedirectorRule& templateRule,
                                                                              const RuleEditRequest& request) {
    request_ = request;
    request_.RuleId = 0;
    working_ = templateRule;
    working_.Id = 0;
    return TcpRedirectorFields{working_.Name, working_.FromAddr, working_.ToAddr};
}

std::optional<TcpRedirectorFields> TcpRedirectorEditorPresenter::BeginEditRule(const RuleEditRequest& request) {
    request_ = request;
    const TcpRedirectorRule* rule = FindRule<RuleKind::TcpRedirector>(store_, request_.ProfileId, request_.RuleId);
    if (!rule) {
        host_.ShowMessage(kRuleDeleted, MessageIcon::Information);
        host_.RuleEditDone(kEditorTcpRedirector, request_);
        return std::nullopt;
    }
    working_ = *rule;
    return TcpRedirectorFields{working_.Name, working_.FromAddr, working_.ToAddr};
}

EditorSaveResult TcpRedirectorEditorPresenter::Save(const TcpRedirectorFields& fields) {
    const std::string name = TrimWhitespace(fields.Name);
    if (name.empty()) return Refused(host_, kNameEmpty);
    // The service matches FromAddr against the connection's endpoint text and
    // connects to ToAddr's port: both need a port and the engine's spelling.
    const std::optional<RuleAddress> from = ParseRuleAddress(TrimWhitespace(fields.FromAddr));
    const std::optional<RuleAddress> to = ParseRuleAddress(TrimWhitespace(fields.ToAddr));
    if (!from || !to || !from->HasPort || !to->HasPort) return Refused(host_, kTcpAddressMessage);
    TcpRedirectorRule rule = working_;
    rule.Name = name;
    rule.FromAddr = from->Text;
    rule.ToAddr = to->Text;
    const bool isNew = request_.RuleId == 0;
    EditorSaveResult result = CommitEditorRule<RuleKind::TcpRedirector>(
        store_, host_, request_, rule, isNew, SettingsChangeMessages(), kEditorTcpRedirector);
    if (result.Class != RuleOutcomeClass::Saved) return result;
    working_ = rule;
    working_.Id = request_.RuleId;
    host_.ResetBrowserConnections();
    host_.RuleEditDone(kEditorTcpRedirector, request_);
    result.ReturnedToList = true;
    return result;
}

}  // namespace corvane
