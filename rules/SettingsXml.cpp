// The settings format: writer, structural tests of the profiles layout, the
// lenient value readers shared with the legacy layout, and the load entry
// points. Every load builds a fresh catalog and swaps it in only when whole.

#include <tinyxml2.h>

#include <algorithm>
#include <initializer_list>
#include <new>
#include <string>

#include "rules/RulesCatalog.h"
#include "rules/SettingsXmlFormat.h"

namespace corvane {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

constexpr const char* kRootName = "Corvane";
constexpr const char* kProfilesName = "RulesProfiles";
constexpr const char* kEngineName = "HttpEngine";
constexpr const char* kSubmitterName = "HttpSubmitter";

void WriteInt(XMLElement& e, const char* name, int32_t value) { e.SetAttribute(name, value); }

// ---- Writers, attribute order as the format fixes it ----

void WriteHeaderEditEntries(XMLElement& rule, const char* container, const std::vector<HeaderEditEntry>& list,
                            const char* entryName) {
    XMLElement* c = rule.InsertNewChildElement(container);
    for (const auto& entry : list) {
        XMLElement* e = c->InsertNewChildElement(entryName);
        WriteEscapedAttribute(*e, "Regex", entry.Regex);
        if (!entry.Value.empty()) WriteEscapedAttribute(*e, "Value", entry.Value);
        if (!entry.Action.empty()) WriteEscapedAttribute(*e, "Action", entry.Action);
    }
}

void WriteRuleHead(XMLElement& e, int32_t id, int32_t enabled, const std::string& name) {
    WriteInt(e, "Id", id);
    WriteInt(e, "Enabled", enabled);
    WriteEscapedAttribute(e, "Name", name);
}

void WriteRule(XMLElement& e, const HttpFilterRule& r) {
    WriteRuleHead(e, r.Id, r.Enabled, r.Name);
    WriteInt(e, "UrlMatch", r.UrlMatch);
    WriteEscapedAttribute(e, "Url", r.Url);
    WriteEscapedAttribute(e, "App", r.App);
    WriteEscapedAttribute(e, "Method", r.Method);
    WriteEscapedAttribute(e, "IpAddr", r.IpAddr);
    WriteInt(e, "CaptureOnly", r.CaptureOnly);
}

void WriteRule(XMLElement& e, const AutoResponderRule& r) {
    WriteRuleHead(e, r.Id, r.Enabled, r.Name);
    WriteInt(e, "UrlMatch", r.UrlMatch);
    WriteEscapedAttribute(e, "Url", r.Url);
    WriteEscapedAttribute(e, "ResponseHeader", r.ResponseHeader);
    WriteEscapedAttribute(e, "ResponseContent", r.ResponseContent);
    WriteEscapedAttribute(e, "ResponseFile", r.ResponseFile);
}

void WriteRule(XMLElement& e, const HostRedirectorRule& r) {
    WriteRuleHead(e, r.Id, r.Enabled, r.Name);
    WriteEscapedAttribute(e, "FromAddr", r.FromAddr);
    WriteEscapedAttribute(e, "FromHost", r.FromHost);
    WriteEscapedAttribute(e, "ToAddr", r.ToAddr);
    WriteEscapedAttribute(e, "ToHost", r.ToHost);
    WriteHeaderEditEntries(e, "MatchRequest", r.MatchRequest, "Match");
    WriteHeaderEditEntries(e, "ModifyHeaders", r.ModifyHeaders, "Modify");
}

void WriteRule(XMLElement& e, const HttpModifierRule& r) {
    WriteRuleHead(e, r.Id, r.Enabled, r.Name);
    WriteInt(e, "UrlMatch", r.UrlMatch);
    WriteEscapedAttribute(e, "Url", r.Url);
    WriteHeaderEditEntries(e, "RequestHeaders", r.RequestHeaders, "RequestHeaders");
    WriteHeaderEditEntries(e, "ResponseHeaders", r.ResponseHeaders, "ResponseHeaders");
}

void WriteRule(XMLElement& e, const TcpRedirectorRule& r) {
    WriteRuleHead(e, r.Id, r.Enabled, r.Name);
    WriteEscapedAttribute(e, "FromAddr", r.FromAddr);
    WriteEscapedAttribute(e, "ToAddr", r.ToAddr);
}

void WriteRule(XMLElement& e, const HighlightingRule& r) {
    WriteRuleHead(e, r.Id, r.Enabled, r.Name);
    WriteInt(e, "UseRegex", r.UseRegex);
    WriteInt(e, "DarkThemeColor", r.DarkThemeColor);
    WriteInt(e, "WhiteThemeColor", r.WhiteThemeColor);
    WriteInt(e, "Bold", r.Bold);
    WriteInt(e, "EntireRow", r.EntireRow);
    WriteInt(e, "Column", r.Column);
    WriteInt(e, "Expression", r.Expression);
    WriteEscapedAttribute(e, "Val1", r.Val1);
    WriteEscapedAttribute(e, "Val2", r.Val2);
}

// Writes the kind's section of the catalog's active profile under `parent`,
// even when the list is empty.
template <RuleKind K>
void WriteSection(const RulesCatalog& catalog, RuleKindBinding, XMLElement& parent) {
    XMLElement* section = parent.InsertNewChildElement(RuleKindTraits<K>::kSection);
    const RulesProfile* profile = catalog.ActiveProfile();
    if (!profile) return;
    for (const auto& rule : RuleKindTraits<K>::List(*profile)) WriteRule(*section->InsertNewChildElement("Rule"), rule);
}

void WriteHttpEngineSection(const RulesCatalog& catalog, XMLElement& root) {
    XMLElement* e = root.InsertNewChildElement(kEngineName);
    WriteInt(*e, "IsAskedForChat", catalog.IsAskedForChat);
    WriteInt(*e, "EnableAnalytics", catalog.EnableAnalytics);
}

void WriteHttpSubmitterSection(const RulesCatalog& catalog, XMLElement& root) {
    XMLElement* e = root.InsertNewChildElement(kSubmitterName);
    const SavedRequest& c = catalog.ComposerRequest;
    WriteEscapedAttribute(*e, "Method", c.Method);
    WriteEscapedAttribute(*e, "Url", c.Url);
    WriteEscapedAttribute(*e, "Header", c.Header);
    WriteEscapedAttribute(*e, "Content", c.Content);
    WriteEscapedAttribute(*e, "File", c.File);
    for (const auto& s : catalog.SavedRequests) {
        XMLElement* r = e->InsertNewChildElement("Rule");
        WriteInt(*r, "Enabled", s.Enabled);
        WriteEscapedAttribute(*r, "Name", s.Name);
        WriteEscapedAttribute(*r, "Method", s.Method);
        WriteEscapedAttribute(*r, "Url", s.Url);
        WriteEscapedAttribute(*r, "Header", s.Header);
        WriteEscapedAttribute(*r, "Content", s.Content);
        WriteEscapedAttribute(*r, "File", s.File);
    }
}

// ---- Lenient value readers (both layouts) ----

void ReadHeaderEditEntries(const XMLElement& rule, const char* container, std::vector<HeaderEditEntry>& list) {
    list.clear();
    const XMLElement* c = rule.FirstChildElement(container);
    if (!c) return;
    for (const XMLElement* e = c->FirstChildElement(); e; e = e->NextSiblingElement())
        list.push_back({ReadEscapedAttribute(*e, "Regex", ""), ReadEscapedAttribute(*e, "Value", ""),
                        ReadEscapedAttribute(*e, "Action", "")});
}

// A switch read as "%d" and taken as on or off: the strict reader the
// service uses allows only 0 and 1, so a migrated old file keeps to them.
int32_t ReadLenientFlag(const XMLElement& e, const char* name, int32_t fallback) {
    return ReadLenientInt(e, name, fallback) != 0 ? 1 : 0;
}

void ReadRuleHead(const XMLElement& e, int32_t& id, int32_t& enabled, std::string& name) {
    id = ReadLenientInt(e, "Id", 0);
    enabled = ReadLenientFlag(e, "Enabled", 1);
    name = ReadEscapedAttribute(e, "Name", "");
}

// Each returns false for a rule that is dropped while reading.
bool ReadRule(const XMLElement& e, HttpFilterRule& r) {
    if (ReadLenientInt(e, "ShowOnly", 0) != 0) return false;  // legacy display-only filter
    ReadRuleHead(e, r.Id, r.Enabled, r.Name);
    r.UrlMatch = ReadLenientInt(e, "UrlMatch", 0);
    r.Url = ReadEscapedAttribute(e, "Url", "");
    r.App = ReadEscapedAttribute(e, "App", "");
    r.Method = ReadEscapedAttribute(e, "Method", "");
    r.IpAddr = ReadEscapedAttribute(e, "IpAddr", "");
    r.CaptureOnly = ReadLenientInt(e, "CaptureOnly", 0);
    return true;
}

bool ReadRule(const XMLElement& e, AutoResponderRule& r) {
    ReadRuleHead(e, r.Id, r.Enabled, r.Name);
    r.UrlMatch = ReadLenientInt(e, "UrlMatch", 0);
    r.Url = ReadEscapedAttribute(e, "Url", "");
    r.ResponseHeader = ReadEscapedAttribute(e, "ResponseHeader", "");
    r.ResponseContent = ReadEscapedAttribute(e, "ResponseContent", "");
    r.ResponseFile = ReadEscapedAttribute(e, "ResponseFile", "");
    return true;
}

bool ReadRule(const XMLElement& e, HostRedirectorRule& r) {
    ReadRuleHead(e, r.Id, r.Enabled, r.Name);
    r.FromAddr = ReadEscapedAttribute(e, "FromAddr", "");
    r.FromHost = ReadEscapedAttribute(e, "FromHost", "");
    r.ToAddr = ReadEscapedAttribute(e, "ToAddr", "");
    r.ToHost = ReadEscapedAttribute(e, "ToHost", "");
    ReadHeaderEditEntries(e, "MatchRequest", r.MatchRequest);
    ReadHeaderEditEntries(e, "ModifyHeaders", r.ModifyHeaders);
    return true;
}

bool ReadRule(const XMLElement& e, HttpModifierRule& r) {
    ReadRuleHead(e, r.Id, r.Enabled, r.Name);
    r.UrlMatch = ReadLenientInt(e, "UrlMatch", 0);
    r.Url = ReadEscapedAttribute(e, "Url", "");
    ReadHeaderEditEntries(e, "RequestHeaders", r.RequestHeaders);
    ReadHeaderEditEntries(e, "ResponseHeaders", r.ResponseHeaders);
    return true;
}

bool ReadRule(const XMLElement& e, TcpRedirectorRule& r) {
    ReadRuleHead(e, r.Id, r.Enabled, r.Name);
    r.FromAddr = ReadEscapedAttribute(e, "FromAddr", "");
    r.ToAddr = ReadEscapedAttribute(e, "ToAddr", "");
    return true;
}

bool ReadRule(const XMLElement& e, HighlightingRule& r) {
    ReadRuleHead(e, r.Id, r.Enabled, r.Name);
    r.UseRegex = ReadLenientFlag(e, "UseRegex", 0);
    // Old files kept one colour for both themes.
    const int32_t legacyColor = ReadLenientInt(e, "Color", kLegacyHighlightColor);
    r.DarkThemeColor = ReadLenientInt(e, "DarkThemeColor", legacyColor);
    r.WhiteThemeColor = ReadLenientInt(e, "WhiteThemeColor", legacyColor);
    r.Bold = ReadLenientFlag(e, "Bold", 0);
    r.EntireRow = ReadLenientFlag(e, "EntireRow", 0);
    r.Column = ReadLenientInt(e, "Column", 0);
    r.Expression = ReadLenientInt(e, "Expression", 1);
    r.Val1 = ReadEscapedAttribute(e, "Val1", "");
    r.Val2 = ReadEscapedAttribute(e, "Val2", "");
    return true;
}

// Reads the kind's section under `parent` into the catalog's active profile,
// numbering rules without an id from the largest id read.
template <RuleKind K>
void ReadSection(RulesCatalog& catalog, RuleKindBinding, const XMLElement& parent) {
    const XMLElement* section = parent.FirstChildElement(RuleKindTraits<K>::kSection);
    RulesProfile* profile = catalog.ActiveProfile();
    if (!section || !profile) return;
    auto& list = RuleKindTraits<K>::List(*profile);
    list.clear();
    int32_t largest = 0;
    for (const XMLElement* e = section->FirstChildElement(); e; e = e->NextSiblingElement()) {
        typename RuleKindTraits<K>::Rule rule;
        if (!ReadRule(*e, rule)) continue;
        largest = std::max(largest, rule.Id);
        list.push_back(std::move(rule));
    }
    int32_t& next = catalog.NextRuleId(K);
    next = largest >= kMaxRuleId ? kRuleIdExhausted : largest + 1;
    for (auto& rule : list)
        if (rule.Id == 0 && next != kRuleIdExhausted) rule.Id = next++;
}

void ReadAllSections(RulesCatalog& catalog, const XMLElement& parent) {
    ForEachRuleKind([&](auto k) {
        constexpr RuleKind K = decltype(k)::value;
        ReadSection<K>(catalog, catalog.Binding(K), parent);
    });
}

void ReadHttpEngineSection(RulesCatalog& catalog, const XMLElement& root) {
    const XMLElement* e = root.FirstChildElement(kEngineName);
    if (!e) return;
    catalog.IsAskedForChat = ReadLenientFlag(*e, "IsAskedForChat", 0);
    catalog.EnableAnalytics = ReadLenientFlag(*e, "EnableAnalytics", 1);
}

void ReadHttpSubmitterSection(RulesCatalog& catalog, const XMLElement& root) {
    const XMLElement* e = root.FirstChildElement(kSubmitterName);
    if (!e) return;
    SavedRequest& c = catalog.ComposerRequest;
    c.Method = ReadEscapedAttribute(*e, "Method", "GET");
    c.Url = ReadEscapedAttribute(*e, "Url", "http://");
    c.Header = ReadEscapedAttribute(*e, "Header", "");
    c.Content = ReadEscapedAttribute(*e, "Content", "");
    c.File = ReadEscapedAttribute(*e, "File", "");
    catalog.SavedRequests.clear();
    for (const XMLElement* r = e->FirstChildElement(); r; r = r->NextSiblingElement()) {
        SavedRequest s;
        s.Enabled = ReadLenientFlag(*r, "Enabled", 1);
        s.Name = ReadEscapedAttribute(*r, "Name", "");
        s.Method = ReadEscapedAttribute(*r, "Method", "");
        s.Url = ReadEscapedAttribute(*r, "Url", "http://");
        s.Header = ReadEscapedAttribute(*r, "Header", "");
        s.Content = ReadEscapedAttribute(*r, "Content", "");
        s.File = ReadEscapedAttribute(*r, "File", "");
        catalog.SavedRequests.push_back(std::move(s));
    }
}

// ---- Structural tests of the profiles layout ----

bool HasAttributes(const XMLElement& e, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (!e.Attribute(n)) return false;
    return true;
}

bool StrictInts(const XMLElement& e, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (!QueryStrictInt(e, n)) return false;
    return true;
}

bool StrictBools(const XMLElement& e, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (!QueryStrictBool(e, n)) return false;
    return true;
}

bool NameIs(const XMLElement& e, const char* name) { return std::string_view(e.Name()) == name; }

int CountChildren(const XMLElement& e, const char* name) {
    int n = 0;
    for (const XMLElement* c = e.FirstChildElement(name); c; c = c->NextSiblingElement(name)) ++n;
    return n;
}

bool CheckHeaderEditContainer(const XMLElement& rule, const char* container, const char* entryName) {
    if (CountChildren(rule, container) != 1) return false;
    const XMLElement* c = rule.FirstChildElement(container);
    for (const XMLElement* e = c->FirstChildElement(); e; e = e->NextSiblingElement())
        if (!NameIs(*e, entryName) || !e->Attribute("Regex") || e->FirstChildElement()) return false;
    return true;
}

// Only the two named containers may be children of the rule.
bool CheckTwoContainers(const XMLElement& rule, const char* first, const char* firstEntry, const char* second,
                        const char* secondEntry) {
    for (const XMLElement* e = rule.FirstChildElement(); e; e = e->NextSiblingElement())
        if (!NameIs(*e, first) && !NameIs(*e, second)) return false;
    return CheckHeaderEditContainer(rule, first, firstEntry) && CheckHeaderEditContainer(rule, second, secondEntry);
}

bool CheckRuleElement(RuleKind kind, const XMLElement& rule) {
    if (!NameIs(rule, "Rule") || !QueryStrictInt(rule, "Id") || !QueryStrictBool(rule, "Enabled")) return false;
    switch (kind) {
        case RuleKind::HttpFilter:
            return HasAttributes(rule, {"Name", "Url", "App", "Method", "IpAddr"}) && StrictInts(rule, {"UrlMatch"}) &&
                   !rule.FirstChildElement();
        case RuleKind::AutoResponder:
            return HasAttributes(rule, {"Name", "Url", "ResponseHeader", "ResponseContent", "ResponseFile"}) &&
                   StrictInts(rule, {"UrlMatch"}) && !rule.FirstChildElement();
        case RuleKind::HostRedirector:
            return HasAttributes(rule, {"Name", "FromAddr", "FromHost", "ToAddr", "ToHost"}) &&
                   CheckTwoContainers(rule, "MatchRequest", "Match", "ModifyHeaders", "Modify");
        case RuleKind::HttpModifier:
            return HasAttributes(rule, {"Name", "Url"}) && StrictInts(rule, {"UrlMatch"}) &&
                   CheckTwoContainers(rule, "RequestHeaders", "RequestHeaders", "ResponseHeaders", "ResponseHeaders");
        case RuleKind::TcpRedirector:
            return HasAttributes(rule, {"Name", "FromAddr", "ToAddr"}) && !rule.FirstChildElement();
        case RuleKind::Highlighting:
            return HasAttributes(rule, {"Name", "Val1", "Val2"}) &&
                   StrictInts(rule, {"DarkThemeColor", "WhiteThemeColor", "Column", "Expression"}) &&
                   StrictBools(rule, {"UseRegex", "Bold", "EntireRow"}) && !rule.FirstChildElement();
    }
    return false;
}

const char* SectionName(RuleKind kind) {
    switch (kind) {
        case RuleKind::HttpFilter: return RuleKindTraits<RuleKind::HttpFilter>::kSection;
        case RuleKind::AutoResponder: return RuleKindTraits<RuleKind::AutoResponder>::kSection;
        case RuleKind::HostRedirector: return RuleKindTraits<RuleKind::HostRedirector>::kSection;
        case RuleKind::HttpModifier: return RuleKindTraits<RuleKind::HttpModifier>::kSection;
        case RuleKind::TcpRedirector: return RuleKindTraits<RuleKind::TcpRedirector>::kSection;
        case RuleKind::Highlighting: return RuleKindTraits<RuleKind::Highlighting>::kSection;
    }
    return "";
}

bool CheckProfileElement(const XMLElement& profile) {
    bool seen[kRuleKindCount] = {};
    for (const XMLElement* section = profile.FirstChildElement(); section; section = section->NextSiblingElement()) {
        int index = -1;
        for (RuleKind kind : kAllRuleKinds)
            if (NameIs(*section, SectionName(kind))) index = static_cast<int>(kind);
        if (index < 0 || seen[index]) return false;
        seen[index] = true;
        for (const XMLElement* rule = section->FirstChildElement(); rule; rule = rule->NextSiblingElement()) {
            if (!CheckRuleElement(static_cast<RuleKind>(index), *rule)) return false;
            auto id = QueryStrictInt(*rule, "Id");
            if (!id || *id < 1 || *id > kMaxRuleId) return false;
        }
    }
    return std::all_of(std::begin(seen), std::end(seen), [](bool b) { return b; });
}

bool CheckEngineAndSubmitter(const XMLElement& root) {
    const XMLElement* engine = root.FirstChildElement(kEngineName);
    if (!engine || !StrictBools(*engine, {"IsAskedForChat", "EnableAnalytics"}) || engine->FirstChildElement())
        return false;
    const XMLElement* submitter = root.FirstChildElement(kSubmitterName);
    if (!submitter || !HasAttributes(*submitter, {"Method", "Url", "Header", "Content", "File"})) return false;
    for (const XMLElement* r = submitter->FirstChildElement(); r; r = r->NextSiblingElement())
        if (!NameIs(*r, "Rule") || !QueryStrictBool(*r, "Enabled") ||
            !HasAttributes(*r, {"Name", "Method", "Url", "Header", "Content", "File"}) || r->FirstChildElement())
            return false;
    return true;
}

// Reads one profile element through a catalog whose only, active profile is
// the new one, as the section readers work on a catalog's active profile.
bool ReadProfileElement(const XMLElement& element, RulesProfile& profile) {
    RulesCatalog temp;
    temp.Profiles.clear();
    temp.Profiles.emplace_back(profile.Id, profile.Name);
    temp.ActiveId = profile.Id;
    temp.NextRuleIds.fill(1);
    ReadAllSections(temp, element);
    profile = std::move(temp.Profiles.front());
    return true;
}

}  // namespace

RuleEditStatus RulesCatalog::WriteXml(XMLDocument& document) {
    if (RuleEditStatus s = AssignMissingRuleIds(); s != RuleEditStatus::Applied) return s;
    XMLElement* root = document.NewElement(kRootName);
    document.InsertEndChild(root);
    XMLElement* profiles = root->InsertNewChildElement(kProfilesName);
    WriteInt(*profiles, "Version", 1);
    WriteEscapedAttribute(*profiles, "ActiveId", ActiveId);
    WriteEscapedAttribute(*profiles, "CatalogRevision", FormatUInt64(CatalogRevision));
    WriteEscapedAttribute(*profiles, "ActiveGeneration", FormatUInt64(ActiveGeneration));
    for (const auto& profile : Profiles) {
        XMLElement* p = profiles->InsertNewChildElement("Profile");
        WriteEscapedAttribute(*p, "Id", profile.Id);
        WriteEscapedAttribute(*p, "Name", profile.Name);
        // The section writers work on a catalog's active profile.
        RulesCatalog single;
        single.Profiles.assign(1, profile);
        single.ActiveId = profile.Id;
        ForEachRuleKind([&](auto k) {
            constexpr RuleKind K = decltype(k)::value;
            WriteSection<K>(single, single.Binding(K), *p);
        });
    }
    WriteHttpEngineSection(*this, *root);
    WriteHttpSubmitterSection(*this, *root);
    return RuleEditStatus::Applied;
}

std::string RulesCatalog::ToXmlText() {
    try {
        XMLDocument document;
        if (WriteXml(document) != RuleEditStatus::Applied || !document.FirstChildElement()) return {};
        tinyxml2::XMLPrinter printer;  // indented form, no declaration
        document.Print(&printer);
        return std::string(printer.CStr(), static_cast<size_t>(std::max(printer.CStrSize() - 1, 0)));
    } catch (...) {
        return {};
    }
}

bool RulesCatalog::CheckRootLayout(const XMLElement& root) {
    if (root.FirstChildElement(kProfilesName)) {
        int count = 0;
        for (const XMLElement* e = root.FirstChildElement(); e; e = e->NextSiblingElement()) ++count;
        return count == 3 && CountChildren(root, kProfilesName) == 1 && CountChildren(root, kEngineName) == 1 &&
               CountChildren(root, kSubmitterName) == 1;
    }
    for (const char* name : {"HttpFilter", "AutoResponder", "HostRedirector", "HttpModifier", "TcpRedirector",
                             kEngineName, "Highlighting", kSubmitterName})
        if (!root.FirstChildElement(name)) return false;
    return true;
}

bool RulesCatalog::ReadProfiles(const XMLElement& root) {
    if (!CheckRootLayout(root)) return false;
    const XMLElement* rp = root.FirstChildElement(kProfilesName);
    auto version = QueryStrictInt(*rp, "Version");
    if (!version || *version != 1) return false;
    ActiveId = ReadEscapedAttribute(*rp, "ActiveId", "");
    auto revision = QueryStrictUInt64(*rp, "CatalogRevision");
    auto generation = QueryStrictUInt64(*rp, "ActiveGeneration");
    if (!revision || !generation) return false;
    CatalogRevision = *revision;
    ActiveGeneration = *generation;
    Profiles.clear();
    NextProfileNumber = 1;
    for (const XMLElement* e = rp->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!NameIs(*e, "Profile")) return false;
        RulesProfile profile(ReadEscapedAttribute(*e, "Id", ""), ReadEscapedAttribute(*e, "Name", ""));
        if (profile.Id.empty() || profile.Name.empty()) return false;
        if (!CheckProfileElement(*e) || !ReadProfileElement(*e, profile)) return false;
        constexpr std::string_view kPrefix = "profile-";
        if (std::string_view(profile.Id).substr(0, kPrefix.size()) == kPrefix) {
            bool overflow = false;
            bool negative = false;
            auto n = ParseProfileNumber(std::string_view(profile.Id).substr(kPrefix.size()), overflow, negative);
            if (overflow || negative || (n && *n == kUInt64AllOnes)) return false;
            if (n) NextProfileNumber = std::max(NextProfileNumber, *n + 1);
        }
        Profiles.push_back(std::move(profile));
    }
    if (!CheckEngineAndSubmitter(root)) return false;
    ReadHttpEngineSection(*this, root);
    ReadHttpSubmitterSection(*this, root);
    RecomputeNextRuleIds();
    if (!Validate()) return false;
    LoadStatus = RulesLoadStatus::Loaded;
    return true;
}

bool RulesCatalog::MigrateLegacy(const XMLElement& root, bool strict) {
    if (strict && !CheckRootLayout(root)) return false;
    NextProfileNumber = 1;
    ResetToSingleProfile("Main");
    CatalogRevision = 1;
    ActiveGeneration = 1;
    NextRuleIds.fill(1);
    ReadAllSections(*this, root);
    ReadHttpEngineSection(*this, root);
    ReadHttpSubmitterSection(*this, root);
    RecomputeNextRuleIds();
    if (!Validate()) return false;
    LoadStatus = RulesLoadStatus::MigratedLegacy;
    return true;
}

bool RulesCatalog::LoadXmlDocument(const XMLDocument& document, bool strict) {
    try {
        const XMLElement* root = document.FirstChildElement(kRootName);
        if (!root) return false;
        RulesCatalog temp;
        const bool ok = root->FirstChildElement(kProfilesName) ? temp.ReadProfiles(*root)
                                                                : temp.MigrateLegacy(*root, strict);
        if (!ok) {
            LoadStatus = RulesLoadStatus::Failed;
            return false;
        }
        Swap(temp);
        return true;
    } catch (...) {
        LoadStatus = RulesLoadStatus::Failed;
        return false;
    }
}

bool RulesCatalog::LoadFromXmlText(std::string_view text) {
    try {
        XMLDocument document;
        if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
            LoadStatus = RulesLoadStatus::Failed;
            return false;
        }
        return LoadXmlDocument(document, true);
    } catch (...) {
        LoadStatus = RulesLoadStatus::Failed;
        return false;
    }
}

}  // namespace corvane
