#pragma once
// One-click rules from a grid row: each command of the traffic grids' context
// menu turns the selected record into a new rule of its kind, with the name
// and the menu text that show the value it would use. Pure: nothing is saved
// or sent here; the rule editor the command opens does that once the user
// has reviewed the rule.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/tools/core/RuleEditCommands.h"
#include "rules/RuleRecords.h"

namespace corvane {

struct HttpTransaction;
struct TransactionRecord;
class RulesCatalog;
class TransactionStore;

// Command ids of the quick rules.
enum QuickRuleCommand : int {
    kCmdCaptureOnlyApplication = 33615,
    kCmdNewCaptureOnlyRule = 33616,
    kCmdFilterApplication = 33461,
    kCmdFilterIpAddress = 33462,
    kCmdFilterUrlSchemeHost = 33463,
    kCmdNewFilterRule = 33465,
    kCmdFilterMethod = 33466,
    kCmdFilterUrlPath = 33467,
    kCmdHighlightDuration = 33390,
    kCmdHighlightSize = 33391,
    kCmdHighlightSpeed = 33392,
    kCmdHighlightUrl = 33393,
    kCmdHighlightDomain = 33394,
    kCmdHighlightIpAddress = 33395,
    kCmdHighlightType = 33396,
    kCmdHighlightStatus = 33397,
    kCmdHighlightMethod = 33398,
    kCmdHighlightApplication = 33399,
    kCmdNewHighlightRule = 33401,
    kCmdRespond200 = 33550,
    kCmdRespond302 = 33551,
    kCmdRespond503 = 33555,
    kCmdRespondFromFile = 33556,
    kCmdNewAutoResponderRule = 33557,
    kCmdRedirectTo8080 = 33430,
    kCmdRedirectTo4430 = 33431,
    kCmdNewRedirectRule = 33432,
    kCmdHeadersCors = 33444,
    kCmdHeadersNoCache = 33449,
    kCmdHeadersNoCookies = 33450,
    kCmdNewHeaderRule = 33451,
};

// The editor panes the commands open.
enum RuleEditorPane : int {
    kPaneHighlightingEditor = 1020,
    kPaneHttpFilterEditor = 1022,
    kPaneAutoResponderEditor = 1026,
    kPaneHttpModifierEditor = 1028,
    kPaneTcpRedirectorEditor = 1030,
    kPaneCaptureOnlyEditor = 1033,
};

// Menu texts longer than this many bytes are cut and "..." is appended.
inline constexpr size_t kMenuTextMaxBytes = 80;
inline constexpr char kDefaultRuleName[] = "Rule name";

// What a chart pane fills in while its own context menu is open: the
// highlight commands then take their value from here instead of the row.
struct HighlightTarget {
    std::string Url;
    std::string Domain;
    std::string ContentType;
    bool Active = false;
};

// The file 33556 answers with; `ContentType` from its extension, `Length`
// the low 32 bits of its size.
struct ResponseFileChoice {
    std::string Path;
    std::string ContentType;
    uint32_t Length = 0;
};
// Asks the user for the file; nothing when cancelled or unreadable.
using ResponseFilePicker = std::function<std::optional<ResponseFileChoice>()>;

using QuickRule = std::variant<HttpFilterRule, HighlightingRule, AutoResponderRule, TcpRedirectorRule, HttpModifierRule>;

struct QuickRuleBuild {
    QuickRule Rule;
    int EditorPane = 0;
    bool CaptureOnly = false;  // filled into the capture-only editor, not begun as a new rule
    RuleKind Kind = RuleKind::HttpFilter;
};

struct QuickMenuItem {
    std::string Text;
    bool Enabled = true;
};

// True for the ids above.
bool IsQuickRuleCommand(int commandId);
// The rule the command builds from `row` (may be null); nothing for an id
// that is not a quick rule, or for 33615 without a usable row.
std::optional<QuickRuleBuild> BuildQuickRule(int commandId, const TransactionRecord* row,
                                             const HighlightTarget& target, const ResponseFilePicker& pickFile);
// The menu item's text and enabled state for the row.
QuickMenuItem QuickRuleMenuItem(int commandId, const TransactionRecord* row, const HighlightTarget& target);

// Cut at `limit` bytes (never inside a character) with "..." appended.
std::string ShortenMenuText(std::string_view text, size_t limit = kMenuTextMaxBytes);
// Three decimals with a dot, whatever the locale.
std::string FormatFixed3(double value);
// The application a rule names for a transaction: its App without a bitness suffix.
std::string ApplicationValue(const HttpTransaction& transaction);
// True when the application is only known by its process id.
bool IsProcessIdApplication(std::string_view app);
// The application of every record in arrival order (duplicates kept), except
// those known only by their process id.
std::vector<std::string> CollectApplicationNames(const TransactionStore& store);
// The file 33556 offers: its content type and length, or nothing when it
// is not a readable regular file.
std::optional<ResponseFileChoice> DescribeResponseFile(const std::string& path);

RuleEditRequest ChooseRuleEditRequest(const std::optional<RuleListPaneState>& listPane, const RulesCatalog& catalog,
                                      int32_t ruleId);

}  // namespace corvane
