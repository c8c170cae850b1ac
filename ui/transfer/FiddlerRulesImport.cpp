#include "ui/transfer/FiddlerRulesImport.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "ui/transfer/ImportPreChecks.h"
#include "ui/transfer/ImportSourceFile.h"
#include "ui/transfer/ImportedHttpMessage.h"
#include "ui/transfer/SazImport.h"

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

struct RuleError {
    ImportCategory Category = ImportCategory::Unsupported;
    Kind DiagnosticKind = Kind::UnsupportedRule;
    bool Fatal = false;
};

// A structural failure of the whole document, at the element where the
// reader gave up (what the user is told).
struct InvalidSource {
    std::string Element;
    int Line = 0;
    // What is wrong with the element, when the reader knows more than that it
    // does not belong there ("lacks the attribute AcceptAllConnects").
    std::string Problem;
};

[[noreturn]] void Reject(const XMLElement& at, std::string problem = {}) {
    throw InvalidSource{at.Name() ? at.Name() : "", at.GetLineNum(), std::move(problem)};
}

// An element name from the file as a message may show it: at most 64 bytes,
// printable ASCII only.
std::string ShownName(std::string_view name) {
    std::string shown;
    for (char c : name.substr(0, 64)) shown += c >= 0x21 && c <= 0x7E ? c : '?';
    if (name.size() > 64) shown += "...";
    return shown;
}

struct FiddlerRulesParser {
    ImporterContext& Context;  // its countdown guards the decoded responses
    ImportLimits Limits;
    FiddlerRulesMode Mode;
    uint32_t SourceOrdinal;
    std::string Name;
    ImportDiagnosticList& Diagnostics;
    ImportBudget& Budget;
    uint64_t RuleBytes = 0;
    FiddlerRulesImportOutput Output;

    void Add(ImportCategory category, Kind kind, uint32_t ordinal) {
        AddImportDiagnostic(Diagnostics, ImportStage::Parse, category, kind, Name, ordinal);
    }
    void ReportUnsupportedRule(Kind kind, uint32_t ordinal) {
        Add(ImportCategory::Unsupported, kind, ordinal);
        ++Output.SkippedCount;
    }
    bool ChargeRuleBytes(uint64_t size, uint32_t ordinal) {
        if (!CheckedAddWithin(RuleBytes, RuleBytes, size, Limits.MaxRuleBytes)) {
            Add(ImportCategory::Limit, Kind::RuleLimitExceeded, ordinal);
            return false;
        }
        return true;
    }
};

constexpr std::pair<const char*, const char*> kFilterSettings[44] = {
    {"slHosts", ""},           {"iFilterActions", "0"},        {"iResponseType", "0"},
    {"bHideSvcHost", "false"}, {"bHideNonIE", "false"},        {"bBreakPost", "false"},
    {"bBreakXHR", "false"},    {"bBreakQueryString", "false"}, {"bRequestURLFilter", "false"},
    {"sRequestURLFilter", ""}, {"bHideIfURLContains", "true"}, {"sHideIfURLContains", nullptr},
    {"bHideRedirects", "false"}, {"bHideSuccess", "false"},    {"bHideNon2xx", "false"},
    {"bHide304", "false"},     {"bHide401", "false"},          {"bUseMinSize", "false"},
    {"bUseMaxSize", "false"},  {"iMinSize", "0"},              {"iMaxSize", "1000"},
    {"bBlockScript", "false"}, {"bHeatMap", "false"},          {"bBlockImages", "false"},
    {"bBlockFlash", "false"},  {"bBlockCSS", "false"},         {"iShowOnlyZone", "0"},
    {"bBreakContentType", "false"}, {"sBreakContentType", ""}, {"bFlagRequestHeader", "false"},
    {"sFlagRequestHeader", ""}, {"bDeleteRequestHeader", "false"}, {"sDeleteRequestHeader", ""},
    {"bSetRequestHeader", "false"}, {"sSetRequestHeader", ""}, {"sSetRequestHeaderValue", ""},
    {"bFlagSetCookie", "false"}, {"bFlagResponseHeader", "false"}, {"sFlagResponseHeader", ""},
    {"bDeleteResponseHeader", "false"}, {"sDeleteResponseHeader", ""}, {"bSetResponseHeader", "false"},
    {"sSetResponseHeader", ""}, {"sSetResponseHeaderValue", ""},
};

bool HasOnlyElementsOrWhitespace(const XMLElement& element) {
    for (const XMLNode* child = element.FirstChild(); child; child = child->NextSibling()) {
        if (child->ToElement()) continue;
        const tinyxml2::XMLText* text = child->ToText();
        if (!text || !IsXmlWhitespaceText(text->Value())) return false;
    }
    return true;
}

bool HasOnlyAllowedAttributes(const XMLElement& element, std::initializer_list<std::string_view> allowed) {
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
        if (std::find(allowed.begin(), allowed.end(), std::string_view(a->Name())) == allowed.end()) return false;
    return true;
}

bool IsBooleanText(const char* text) {
    return text && (std::string_view(text) == "true" || std::string_view(text) == "false");
}

// Rejects an element whose attributes are not exactly the ones a rules file
// gives it, naming the first fault: an attribute it does not hold, one it
// lacks, or a flag that is neither true nor false. A user who edited the file
// by hand finds what to fix without reading the format.
void CheckAttributes(const XMLElement& element, std::initializer_list<std::string_view> allowed,
                     std::initializer_list<const char*> required, std::initializer_list<const char*> flags) {
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
        if (std::find(allowed.begin(), allowed.end(), std::string_view(a->Name())) == allowed.end())
            Reject(element, "has the attribute " + ShownName(a->Name()) + ", which it does not hold");
    for (const char* name : required)
        if (!element.Attribute(name)) Reject(element, std::string("lacks the attribute ") + name);
    for (const char* name : flags) {
        const char* value = element.Attribute(name);
        if (!value) Reject(element, std::string("lacks the attribute ") + name + " (true or false)");
        if (!IsBooleanText(value)) Reject(element, std::string("gives ") + name + " a value other than true or false");
    }
}

bool IsPrintableRuleText(std::string_view text, uint64_t maxBytes) {
    if (text.empty() || text.size() > maxBytes) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        return b >= 32 && b != 127;
    });
}

// The text of an element with no attribute and at most one plain text child.
bool GetPlainElementText(const XMLElement& element, std::string& text) {
    if (element.FirstAttribute()) return false;
    const XMLNode* child = element.FirstChild();
    text.clear();
    if (!child) return true;
    const tinyxml2::XMLText* t = child->ToText();
    if (!t || t->CData() || child->NextSibling()) return false;
    text = t->Value();
    return true;
}

std::string MakeImportedRuleName(const char* kindWord, uint32_t sourceOrdinal, uint32_t ruleOrdinal) {
    char name[96];
    std::snprintf(name, sizeof name, "Fiddler %s %u.%u", kindWord, sourceOrdinal, ruleOrdinal);
    return name;
}

bool ParseResponseRule(FiddlerRulesParser& p, const XMLElement& e, uint32_t ordinal, AutoResponderRule& rule,
                       RuleError& error) {
    if (!HasOnlyAllowedAttributes(e, {"Match", "Action", "Latency", "Enabled", "Headers", "Body"})) return false;
    for (const XMLNode* child = e.FirstChild(); child; child = child->NextSibling()) {
        if (child->ToElement()) return false;
        const tinyxml2::XMLText* text = child->ToText();
        if (!text || !IsXmlWhitespaceText(text->Value())) {
            error = {ImportCategory::Format, Kind::InvalidRulesSource, false};
            return false;
        }
    }
    const char* match = e.Attribute("Match");
    const char* action = e.Attribute("Action");
    const char* headers = e.Attribute("Headers");
    const char* body = e.Attribute("Body");
    if (!match || !action || !headers || !body || !IsBooleanText(e.Attribute("Enabled"))) return false;
    if (const char* latency = e.Attribute("Latency")) {
        const std::string_view l = latency;
        if (l.empty() || !std::all_of(l.begin(), l.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    }
    std::string_view m = match;
    const std::string_view a = action;
    if (m.size() > p.Limits.MaxRuleMatchBytes || a.size() > p.Limits.MaxRuleActionBytes) {
        error = {ImportCategory::Limit, Kind::RuleLimitExceeded, true};
        return false;
    }
    if (!IsPrintableRuleText(m, p.Limits.MaxRuleMatchBytes)) {
        error = {ImportCategory::Unsupported, Kind::UnsupportedRuleMatcher, false};
        return false;
    }
    if (!IsPrintableRuleText(a, p.Limits.MaxRuleActionBytes)) {
        error = {ImportCategory::Unsupported, Kind::UnsupportedRuleAction, false};
        return false;
    }
    auto startsNoCase = [&](std::string_view prefix) {
        return m.size() >= prefix.size() && EqualsIgnoreAsciiCase(m.substr(0, prefix.size()), prefix);
    };
    for (std::string_view prefix : {"METHOD:", "NOT:", "REGEX:", "HEADER:", "URLWITHBODY:"}) {
        if (startsNoCase(prefix)) {
            error = {ImportCategory::Unsupported, Kind::UnsupportedRuleMatcher, false};
            return false;
        }
    }
    int32_t urlMatch = 1;
    if (m.starts_with("EXACT:")) {
        m.remove_prefix(6);
        if (!IsPrintableRuleText(m, p.Limits.MaxRuleMatchBytes)) {
            error = {ImportCategory::Unsupported, Kind::UnsupportedRuleMatcher, false};
            return false;
        }
        urlMatch = 0;
    }
    std::string status;
    if (!ExtractSazResponseStatus(a, status)) {
        error = {ImportCategory::Unsupported, Kind::UnsupportedRuleAction, false};
        return false;
    }
    ImporterContext parserContext{p.Limits, -1};
    ImporterContext& context = p.Context;
    std::string head, content;
    Kind decodeKind = Kind::None;
    auto decodeFailed = [&] {
        if (decodeKind == Kind::DecodedDataTooLarge) error = {ImportCategory::Limit, decodeKind, true};
        else if (decodeKind == Kind::AllocationFailed) error = {ImportCategory::Internal, decodeKind, true};
        else error = {ImportCategory::Format, decodeKind, false};
        return false;
    };
    if (!DecodeBase64(headers, p.Limits.MaxRuleResponseBytes, false, head, decodeKind, &context)) return decodeFailed();
    if (!DecodeBase64(body, p.Limits.MaxRuleResponseBytes - head.size(), false, content, decodeKind, &context))
        return decodeFailed();
    // The catalog's settings file cannot carry a NUL byte: such a response
    // would reach the service corrupted.
    if (head.find('\0') != std::string::npos || content.find('\0') != std::string::npos) {
        error = {ImportCategory::Unsupported, Kind::UnsupportedRuleAction, false};
        return false;
    }
    ParsedHttpMessage parsed;
    HttpParseError code = HttpParseError::Ok;
    if (!ParseRawHttpMessage(parserContext, head + content, true, {}, code, parsed)) {
        const Kind kind = HttpParseErrorToKind(code);
        if (code == HttpParseError::HeadTooLarge || code == HttpParseError::LineTooLong ||
            code == HttpParseError::TooManyFields)
            error = {ImportCategory::Limit, kind, true};
        else if (code == HttpParseError::AllocationFailed)
            error = {ImportCategory::Internal, kind, true};
        else
            error = {ImportCategory::Format, kind, false};
        return false;
    }
    if (parsed.HeadBytes != head || parsed.Body != content) {
        error = {ImportCategory::Format, Kind::InvalidHttpMessage, false};
        return false;
    }
    if (parsed.StatusCode != status) {
        error = {ImportCategory::Unsupported, Kind::UnsupportedRuleAction, false};
        return false;
    }
    rule = AutoResponderRule{};
    rule.Name = MakeImportedRuleName(p.Mode == FiddlerRulesMode::Farx ? "FARX" : "AutoResponder", p.SourceOrdinal,
                                     ordinal);
    rule.Enabled = 0;
    rule.Id = 0;
    rule.UrlMatch = urlMatch;
    rule.Url.assign(m);
    rule.ResponseHeader = std::move(head);
    rule.ResponseContent = std::move(content);
    return true;
}

bool ParseAutoResponderDocument(FiddlerRulesParser& p, const XMLElement& root) {
    if (std::string_view(root.Name()) != "AutoResponder") Reject(root);
    CheckAttributes(root, {"LastSave", "FiddlerVersion"}, {"LastSave", "FiddlerVersion"}, {});
    if (!HasOnlyElementsOrWhitespace(root)) Reject(root, "holds text beside its elements");
    const XMLElement* state = root.FirstChildElement();
    if (!state) Reject(root, "lacks its element <State>");
    if (std::string_view(state->Name()) != "State") Reject(*state);
    if (const XMLElement* extra = state->NextSiblingElement()) Reject(*extra);
    CheckAttributes(*state, {"Enabled", "AcceptAllConnects", "Fallthrough", "UseLatency"}, {},
                    {"Enabled", "AcceptAllConnects", "Fallthrough", "UseLatency"});
    if (!HasOnlyElementsOrWhitespace(*state)) Reject(*state, "holds text beside its elements");
    const bool modeUnsupported = std::string_view(state->Attribute("AcceptAllConnects")) == "true" ||
                                 std::string_view(state->Attribute("Fallthrough")) == "true" ||
                                 std::string_view(state->Attribute("UseLatency")) == "true";
    uint32_t ordinal = 0;
    for (const XMLElement* child = state->FirstChildElement(); child; child = child->NextSiblingElement()) {
        ++ordinal;
        if (p.Budget.Poll()) return false;
        if (modeUnsupported) {
            p.ReportUnsupportedRule(Kind::UnsupportedRuleMode, ordinal);
            continue;
        }
        if (std::string_view(child->Name()) != "ResponseRule") {
            p.ReportUnsupportedRule(Kind::UnsupportedRule, ordinal);
            continue;
        }
        RuleError error;
        AutoResponderRule rule;
        if (!ParseResponseRule(p, *child, ordinal, rule, error)) {
            p.Add(error.Category, error.DiagnosticKind, ordinal);
            if (error.Fatal) return false;
            ++p.Output.SkippedCount;
            continue;
        }
        if (p.Output.AutoResponderRules.size() >= p.Limits.MaxRules) {
            p.Add(ImportCategory::Limit, Kind::RuleLimitExceeded, ordinal);
            return false;
        }
        if (!p.ChargeRuleBytes(rule.Name.size() + rule.Url.size() + rule.ResponseHeader.size() +
                                   rule.ResponseContent.size(),
                               ordinal))
            return false;
        p.Output.AutoResponderRules.push_back({p.SourceOrdinal, ordinal, std::move(rule)});
    }
    return true;
}

bool ParseFilterSettingsDocument(FiddlerRulesParser& p, const XMLElement& root) {
    if (std::string_view(root.Name()) != "SimpleFilter") Reject(root);
    CheckAttributes(root, {"LastSave", "ExtensionVersion"}, {"LastSave", "ExtensionVersion"}, {});
    if (!HasOnlyElementsOrWhitespace(root)) Reject(root, "holds text beside its elements");
    const XMLElement* settings = root.FirstChildElement();
    if (!settings) Reject(root, "lacks its element <Settings>");
    if (std::string_view(settings->Name()) != "Settings") Reject(*settings);
    if (const XMLElement* extra = settings->NextSiblingElement()) Reject(*extra);
    CheckAttributes(*settings, {"FiltersEnabled"}, {}, {"FiltersEnabled"});
    if (!HasOnlyElementsOrWhitespace(*settings)) Reject(*settings, "holds text beside its elements");
    bool convertible = std::string_view(settings->Attribute("FiltersEnabled")) == "true";
    std::string kept;
    const XMLElement* element = settings->FirstChildElement();
    for (const auto& [name, value] : kFilterSettings) {
        if (p.Budget.Poll()) return false;
        if (!element) Reject(*settings, std::string("lacks its element <") + name + ">");
        if (std::string_view(element->Name()) != name) Reject(*element);
        std::string text;
        if (!GetPlainElementText(*element, text)) Reject(*element);
        if (value == nullptr) kept = std::move(text);
        else if (text != value) convertible = false;
        element = element->NextSiblingElement();
    }
    if (element) Reject(*element);
    if (kept.size() > p.Limits.MaxRuleMatchBytes || p.Limits.MaxRules == 0) {
        p.Add(ImportCategory::Limit, Kind::RuleLimitExceeded, 1);
        return false;
    }
    if (!convertible || !IsConvertibleHideUrlText(kept, p.Limits.MaxRuleMatchBytes)) {
        p.ReportUnsupportedRule(Kind::UnsupportedRulePredicate, 1);
        return true;
    }
    HttpFilterRule rule;
    rule.Name = MakeImportedRuleName("FFX", p.SourceOrdinal, 1);
    rule.Enabled = 0;
    rule.UrlMatch = 1;
    rule.Url = kept;
    if (!p.ChargeRuleBytes(rule.Name.size() + rule.Url.size(), 1)) return false;
    p.Output.HttpFilterRules.push_back({p.SourceOrdinal, 1, std::move(rule)});
    return true;
}

// Exactly one root element, at most one "xml" declaration before it,
// whitespace text anywhere; nothing else.
bool HasPlainTopLevel(const tinyxml2::XMLDocument& doc) {
    int elements = 0, declarations = 0;
    for (const XMLNode* node = doc.FirstChild(); node; node = node->NextSibling()) {
        if (node->ToElement()) {
            ++elements;
        } else if (const tinyxml2::XMLDeclaration* d = node->ToDeclaration()) {
            const std::string_view v = d->Value();
            const bool xml = v.starts_with("xml") && (v.size() == 3 || v[3] == ' ' || v[3] == '\t' || v[3] == '\r' ||
                                                      v[3] == '\n');
            if (!xml || elements > 0 || ++declarations > 1) return false;
        } else if (const tinyxml2::XMLText* t = node->ToText()) {
            if (!IsXmlWhitespaceText(t->Value())) return false;
        } else {
            return false;
        }
    }
    return elements == 1;
}

}  // namespace

bool ExtractSazResponseStatus(std::string_view a, std::string& status) {
    constexpr std::string_view kProfile = "%USERPROFILE%\\";
    if (a.size() <= 19 || a[0] != '*') return false;
    for (size_t i = 1; i <= 3; ++i)
        if (a[i] < '0' || a[i] > '9') return false;
    if (a[1] == '0' || a[4] != '-' || a.substr(5, kProfile.size()) != kProfile) return false;
    for (size_t i = 4; i < a.size(); ++i)
        if (static_cast<unsigned char>(a[i]) < 32 || static_cast<unsigned char>(a[i]) > 126) return false;
    constexpr std::string_view kMarker = ".saz#raw/";
    size_t at = std::string_view::npos;
    for (size_t i = 0; i + kMarker.size() <= a.size(); ++i) {
        if (EqualsIgnoreAsciiCase(a.substr(i, kMarker.size()), kMarker)) {
            at = i;
            break;
        }
    }
    if (at == std::string_view::npos || at < 20) return false;
    std::string_view rest = a.substr(at + kMarker.size());
    if (!rest.ends_with("_s.txt")) return false;
    const std::string_view number = rest.substr(0, rest.size() - 6);
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (number.size() > 1 && number[0] == '0'))
        return false;
    status.assign(a.substr(1, 3));
    return true;
}

bool IsConvertibleHideUrlText(std::string_view text, uint32_t maxBytes) {
    if (!IsPrintableRuleText(text, maxBytes)) return false;
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == ':' || c == '/' || b < 33 || b > 126) return false;
    }
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A contains-rule on a piece of the scheme would match every URL.
    return std::string_view("http").find(lower) == std::string_view::npos &&
           std::string_view("https").find(lower) == std::string_view::npos;
}

bool ImportFiddlerRulesFile(ImporterContext& context, std::string_view sourcePath, FiddlerRulesMode mode,
                            uint32_t sourceOrdinal, ImportDiagnosticList& diagnostics, FiddlerRulesImportOutput& output,
                            ImportBudget& budget) {
    output = FiddlerRulesImportOutput{};
    if (budget.Poll()) return false;
    const std::string name = ImportSourceDisplayName(sourcePath);
    auto fail = [&](ImportStage stage, ImportCategory category, Kind kind) {
        AddImportDiagnostic(diagnostics, stage, category, kind, name, 0);
        output = FiddlerRulesImportOutput{};
        return false;
    };
    try {
        std::string bytes;
        Kind readKind = Kind::None;
        if (!ReadImportFile(sourcePath, context, bytes, readKind, budget, Kind::SourceTooLarge)) {
            if (readKind == Kind::None) return false;
            return fail(ImportStage::Intake, ReadFailureCategory(readKind), readKind);
        }
        Kind checkKind = Kind::None;
        bool security = false;
        // Where the XML goes wrong, as the parser found it (it stops at the
        // first fault; the text is already within the size limit).
        auto noteMalformed = [&](const tinyxml2::XMLDocument& parsed) {
            const int line = parsed.Error() ? parsed.ErrorLineNum() : 0;
            NoteFailureDetail(diagnostics, name + " is not well-formed XML" +
                                               (line > 0 ? " (line " + std::to_string(line) + ")." : std::string(".")));
        };
        if (!XmlPreCheck(bytes, context.Limits, checkKind, security)) {
            if (!security && checkKind == Kind::InvalidXml) {
                tinyxml2::XMLDocument probe;
                (void)probe.Parse(bytes.data(), bytes.size());
                noteMalformed(probe);
            }
            const ImportCategory category = security                              ? ImportCategory::Security
                                            : checkKind == Kind::XmlLimitExceeded ? ImportCategory::Limit
                                            : checkKind == Kind::AllocationFailed ? ImportCategory::Internal
                                                                                  : ImportCategory::Format;
            return fail(ImportStage::Preflight, category, checkKind);
        }
        if (budget.Poll()) return false;
        tinyxml2::XMLDocument doc;
        if (bytes.empty() || doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
            noteMalformed(doc);
            return fail(ImportStage::Parse, ImportCategory::Format, Kind::InvalidXml);
        }
        if (!HasPlainTopLevel(doc)) {
            NoteFailureDetail(diagnostics, name + " does not hold exactly one root element.");
            return fail(ImportStage::Parse, ImportCategory::Format, Kind::InvalidRulesSource);
        }
        if (budget.Poll()) return false;
        FiddlerRulesParser parser{context, context.Limits, mode, sourceOrdinal, name, diagnostics, budget, 0, {}};
        bool ok;
        try {
            ok = mode == FiddlerRulesMode::FilterSettings ? ParseFilterSettingsDocument(parser, *doc.RootElement())
                                                          : ParseAutoResponderDocument(parser, *doc.RootElement());
        } catch (const InvalidSource& at) {
            const std::string where = name + ": the element <" + ShownName(at.Element) + "> on line " +
                                      std::to_string(at.Line);
            NoteFailureDetail(diagnostics, !at.Problem.empty()
                                               ? where + " " + at.Problem + "."
                                               : where + " is not what a " +
                                                     (mode == FiddlerRulesMode::FilterSettings ? "filter settings"
                                                                                                : "rules") +
                                                     " file holds there.");
            return fail(ImportStage::Parse, ImportCategory::Format, Kind::InvalidRulesSource);
        }
        if (!ok) {
            output = FiddlerRulesImportOutput{};
            return false;
        }
        output = std::move(parser.Output);
        return true;
    } catch (const std::bad_alloc&) {
        return fail(ImportStage::Parse, ImportCategory::Internal, Kind::AllocationFailed);
    }
}

}  // namespace corvane
