#pragma once
// The logic of the six rule editors: what a rule shows in the form, what a
// save checks, builds and commits, and how the outcome leads back to the
// list. The windows only copy fields in and out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/GridField.h"
#include "rules/RuleRecords.h"
#include "ui/tools/rules/RuleEditorHelpers.h"
#include "ui/tools/rules/RulePaneHost.h"

namespace corvane {

class RulesStore;

// What a save came to. Invalid: a check refused the input (its message was
// shown, nothing sent); otherwise the outcome's class.
struct EditorSaveResult {
    bool Invalid = false;
    RuleOutcomeClass Class = RuleOutcomeClass::Failed;
    // The editor's work is over and the frame was told (classes 1, 2 and a
    // save that reached the list).
    bool ReturnedToList = false;
};

// ---------------------------------------------------------------- filter

struct HttpFilterFields {
    std::string Name;
    int32_t UrlMatch = 0;
    std::string Url;
    std::string App;
    std::string Method;
    std::string IpAddr;
    bool operator==(const HttpFilterFields&) const = default;
};

// The filter-out editor (175) and the capture-only editor (325).
class HttpFilterEditorPresenter {
public:
    HttpFilterEditorPresenter(bool captureOnly, RulesStore& store, RulePaneHost& host);

    HttpFilterFields BeginNewRule(const HttpFilterRule& templateRule, const RuleEditRequest& request);
    // Nothing when the rule is gone (the frame was told).
    std::optional<HttpFilterFields> BeginEditRule(const RuleEditRequest& request);
    // The capture-only editor's start of a new rule.
    void SetRequest(const RuleEditRequest& request) { request_ = request; }
    EditorSaveResult Save(const HttpFilterFields& fields);

    const RuleEditRequest& Request() const { return request_; }
    HttpFilterFields FieldsOf(const HttpFilterRule& rule) const;
    int EditorId() const { return captureOnly_ ? kEditorCaptureOnly : kEditorHttpFilter; }

private:
    bool captureOnly_;
    RulesStore& store_;
    RulePaneHost& host_;
    RuleEditRequest request_{{}, -1, 0};  // a new rule until told otherwise
};

// The methods the filter editor offers, in order.
const std::vector<std::string>& FilterMethodEntries();

// ---------------------------------------------------------- auto responder

struct AutoResponderFields {
    std::string Name;
    int32_t UrlMatch = 0;
    std::string Url;
    std::string StatusText;   // "404 Not Found"
    std::string HeaderLines;  // CR LF separated
    std::string Body;
    std::string ResponseFile;
    int Tab = 0;              // 0 headers, 1 body
    bool operator==(const AutoResponderFields&) const = default;
};

// Cuts at the first LF, dropping it and one CR before it; no LF: all is first.
std::pair<std::string, std::string> SplitAtFirstLineFeed(std::string_view text);
// Leading blanks skipped, the token up to the next blank, the blanks after it
// skipped; the rest follows.
std::pair<std::string, std::string> SplitFirstToken(std::string_view text);
// "code reason" of a stored status line ("HTTP/2 404 Not Found" -> "404 Not Found").
std::string StatusTextOfLine(std::string_view statusLine);
// The status line for a typed status text: "HTTP/1.1 " + code + " " + reason;
// nothing unless the code is three digits from 100 to 999.
std::optional<std::string> StatusLineOfText(std::string_view statusText);

AutoResponderFields FieldsOfAutoResponderRule(const AutoResponderRule& rule);
// A chosen response file: its type and size into the header lines, the body
// emptied, the headers tab shown.
void TakeResponseFile(AutoResponderFields& fields, const std::string& path);
// Content-Length follows the body or the response file when either is set.
void RefreshContentLength(AutoResponderFields& fields);

class AutoResponderEditorPresenter {
public:
    AutoResponderEditorPresenter(RulesStore& store, RulePaneHost& host) : store_(store), host_(host) {}
    std::optional<AutoResponderFields> BeginNewRule(const AutoResponderRule& templateRule,
                                                    const RuleEditRequest& request);
    std::optional<AutoResponderFields> BeginEditRule(const RuleEditRequest& request);
    // Refreshes Content-Length and empties the file path when a body is typed,
    // in `fields`, so the form shows what was saved.
    EditorSaveResult Save(AutoResponderFields& fields);

    const RuleEditRequest& Request() const { return request_; }
    const AutoResponderRule& WorkingRule() const { return working_; }

private:
    RulesStore& store_;
    RulePaneHost& host_;
    RuleEditRequest request_{{}, 0, 0};
    AutoResponderRule working_;
};

// ------------------------------------------------------------ highlighting

struct HighlightColumnEntry {
    GridField Field;
    const char* Caption;
};
// The columns the editor offers, in order.
const std::vector<HighlightColumnEntry>& HighlightColumnEntries();
// The entry of a rule's column; nothing when the list does not offer it.
std::optional<size_t> HighlightColumnIndex(int32_t column);

// What the form shows for a mode and comparison.
struct HighlightFormLayout {
    const char* ExpressionLabel;
    const char* ValueLabel;
    std::vector<const char*> Expressions;
    bool ShowTestButton = false;
    bool ShowSecondValue = false;  // with the dash; otherwise the first value is wide
    bool operator==(const HighlightFormLayout&) const = default;
};
HighlightFormLayout LayoutHighlightForm(bool regexMode, int32_t expression);

// The form's mode and comparison as the user changes them.
class HighlightFormState {
public:
    void Load(bool regexMode, int32_t expression) { regex_ = regexMode, expression_ = expression; }
    // A click on the regex box starts its mode at the first entry.
    void ToggleRegex(bool on) { regex_ = on, expression_ = 0; }
    void ChooseExpression(int32_t index) { expression_ = index; }
    bool RegexMode() const { return regex_; }
    int32_t Expression() const { return expression_; }
    HighlightFormLayout Layout() const { return LayoutHighlightForm(regex_, expression_); }
    // The tester's source for the Test button: response headers for the
    // second direction, else request headers.
    int TesterSource() const { return expression_ != 0 ? 2 : 0; }

private:
    bool regex_ = false;
    int32_t expression_ = 0;
};

// Colours are kept as settings hold them, 0x00BBGGRR; a colour picker works
// in red, green, blue.
struct RgbColor {
    uint8_t Red = 0, Green = 0, Blue = 0;
    bool operator==(const RgbColor&) const = default;
};
RgbColor RgbOfColorRef(int32_t colorRef);
int32_t ColorRefOfRgb(RgbColor rgb);

struct HighlightingFields {
    std::string Name;
    std::optional<size_t> ColumnIndex;  // nothing: the selection is left as it is
    int32_t Expression = 0;
    std::string Val1;
    std::string Val2;
    bool UseRegex = false;
    RgbColor DarkColor;
    RgbColor WhiteColor;
    bool Bold = false;
    bool EntireRow = false;
    bool operator==(const HighlightingFields&) const = default;
};
HighlightingFields FieldsOfHighlightingRule(const HighlightingRule& rule);

class HighlightingEditorPresenter {
public:
    HighlightingEditorPresenter(RulesStore& store, RulePaneHost& host) : store_(store), host_(host) {}
    HighlightingFields BeginNewRule(const HighlightingRule& templateRule, const RuleEditRequest& request);
    std::optional<HighlightingFields> BeginEditRule(const RuleEditRequest& request);
    // `fields.ColumnIndex` is the combo's selection when saving.
    EditorSaveResult Save(const HighlightingFields& fields);
    const RuleEditRequest& Request() const { return request_; }
    HighlightFormState& Form() { return form_; }

private:
    RulesStore& store_;
    RulePaneHost& host_;
    RuleEditRequest request_{{}, -1, 0};  // a new rule until told otherwise
    HighlightFormState form_;
};

// ---------------------------------------------------------------- modifier

inline constexpr size_t kHeaderTableShownRows = 50;

struct HeaderTableRow {
    std::string Action;
    std::string Name;
    std::string Value;
    bool operator==(const HeaderTableRow&) const = default;
};
// The actions a row may take.
const std::vector<std::string>& HeaderTableActions();
// A table's rows for a list, padded with empty rows to 50.
std::vector<HeaderTableRow> HeaderTableRowsOf(const std::vector<HeaderEditEntry>& entries);
// Rows to entries: cells trimmed; rows without action or name dropped; one
// trailing colon of a name removed.
std::vector<HeaderEditEntry> ReadHeaderTable(const std::vector<HeaderTableRow>& rows);

struct HttpModifierFields {
    std::string Name;
    int32_t UrlMatch = 0;
    std::string Url;
    std::vector<HeaderTableRow> RequestRows;
    std::vector<HeaderTableRow> ResponseRows;
    int Tab = 0;  // 0 request headers, 1 response headers
    bool operator==(const HttpModifierFields&) const = default;
};
HttpModifierFields FieldsOfHttpModifierRule(const HttpModifierRule& rule);

class HttpModifierEditorPresenter {
public:
    HttpModifierEditorPresenter(RulesStore& store, RulePaneHost& host) : store_(store), host_(host) {}
    std::optional<HttpModifierFields> BeginNewRule(const HttpModifierRule& templateRule,
                                                   const RuleEditRequest& request);
    std::optional<HttpModifierFields> BeginEditRule(const RuleEditRequest& request);
    EditorSaveResult Save(const HttpModifierFields& fields);
    const RuleEditRequest& Request() const { return request_; }

private:
    RulesStore& store_;
    RulePaneHost& host_;
    RuleEditRequest request_{{}, 0, 0};
    HttpModifierRule working_;
};

// ------------------------------------------------------------ tcp redirect

struct TcpRedirectorFields {
    std::string Name;
    std::string FromAddr;
    std::string ToAddr;
    bool operator==(const TcpRedirectorFields&) const = default;
};

inline constexpr char kTcpAddressMessage[] = "Redirect From and Redirect To must be valid IP addresses.";

class TcpRedirectorEditorPresenter {
public:
    TcpRedirectorEditorPresenter(RulesStore& store, RulePaneHost& host) : store_(store), host_(host) {}
    std::optional<TcpRedirectorFields> BeginNewRule(const TcpRedirectorRule& templateRule,
                                                    const RuleEditRequest& request);
    std::optional<TcpRedirectorFields> BeginEditRule(const RuleEditRequest& request);
    EditorSaveResult Save(const TcpRedirectorFields& fields);
    const RuleEditRequest& Request() const { return request_; }

private:
    RulesStore& store_;
    RulePaneHost& host_;
    RuleEditRequest request_{{}, 0, 0};
    TcpRedirectorRule working_;
};

}  // namespace corvane
