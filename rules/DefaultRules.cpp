#include "rules/DefaultRules.h"

#include "rules/RulesCatalog.h"

#include <optional>

#include "rules/RuleIdentity.h"

namespace corvane {

namespace {

struct FilterRow {
    const char* name;
    const char* app;
};

constexpr FilterRow kDefaultFilterRows[kDefaultHttpFilterRuleCount] = {
    {"Windows Services (svchost)", "svchost.exe"},
    {"UWP Background Tasks", "backgroundTaskHost.exe"},
    {"UWP Runtime Broker", "RuntimeBroker.exe"},
    {"Windows Search / Start (Win11)", "SearchHost.exe"},
    {"Windows Search / Start (Win10)", "SearchApp.exe"},
    {"SmartScreen", "smartscreen.exe"},
    {"Update Orchestrator", "MoUsoCoreWorker.exe"},
    {"Update Medic", "WaaSMedicAgent.exe"},
    {"Compatibility Telemetry", "CompatTelRunner.exe"},
    {"Telemetry (Device Census)", "DeviceCensus.exe"},
    {"COM Surrogate (dllhost)", "dllhost.exe"},
    {"Task Host", "taskhostw.exe"},
    {"Error Reporting", "WerFault.exe"},
    {"Error Reporting Manager", "wermgr.exe"},
    {"Windows Widgets service", "WidgetService.exe"},
    {"Windows Widgets", "Widgets.exe"},
    {"Phone Link", "PhoneExperienceHost.exe"},
    {"Defender (engine)", "MsMpEng.exe"},
    {"Defender (network)", "NisSrv.exe"},
    {"Windows Security", "SecurityHealthService.exe"},
    {"Edge Update", "MicrosoftEdgeUpdate.exe"},
    {"Google Update", "GoogleUpdate.exe"},
    {"OneDrive Updater", "OneDriveStandaloneUpdater.exe"},
    {"Office Click-to-Run", "OfficeClickToRun.exe"},
    {"Office Click-to-Run Client", "OfficeC2RClient.exe"},
    {"Office SDX Helper", "SDXHelper.exe"},
    {"OneDrive", "OneDrive.exe"},
    {"Dropbox", "Dropbox.exe"},
    {"Google Drive", "GoogleDriveFS.exe"},
    {"Microsoft Teams", "ms-teams.exe"},
    {"Spotify", "Spotify.exe"},
    {"Slack", "Slack.exe"},
    {"Discord", "Discord.exe"},
    {"Outlook", "outlook.exe"},
    {"Microsoft Photos", "microsoft.photos.exe"},
    {"VS PerfWatson", "perfwatson2.exe"},
    {"Git (HTTPS transport)", "git-remote-https.exe"},
    {"Git Credential Manager", "git-credential-manager.exe"},
};

struct HighlightRow {
    const char* name;
    int32_t column;
    int32_t expression;
    const char* val1;
    const char* val2;
    int32_t dark;
    int32_t white;
    int32_t bold;
};

constexpr HighlightRow kDefaultHighlightRows[kDefaultHighlightingRuleCount] = {
    {"HTTP/2 Requests", 15, 1, "HTTP/2", "", 0xD0A969, 0x915F23, 0},
    {"100x Informational", 13, 7, "100", "122", 0x58B2CF, 0x105B7C, 1},
    {"200x Success", 13, 7, "200", "226", 0x93C28F, 0x44773A, 1},
    {"300x Redirects", 13, 7, "300", "308", 0xC2C27B, 0x76762E, 1},
    {"400x Client Errors", 13, 7, "400", "499", 0x6A70D9, 0x32389F, 1},
    {"500x Server Errors", 13, 7, "500", "599", 0x6A70D9, 0x32389F, 1},
    {"SSL Connections", 9, 1, "https://", "", 0xD0A969, 0x915F23, 0},
    {"POST Requests", 8, 1, "POST", "", 0x589ED8, 0x24538E, 1},
    {"PUT Requests", 8, 1, "PUT", "", 0x589ED8, 0x24538E, 1},
    {"DELETE Requests", 8, 1, "DELETE", "", 0x4C7ED9, 0x19479E, 1},
    {"System", 6, 0, "system", "", 0xC2A65F, 0x80692B, 0},
    {"Local Service", 6, 0, "local service", "", 0xC2A65F, 0x80692B, 0},
    {"Network Service", 6, 0, "network service", "", 0xC2A65F, 0x80692B, 0},
    {"Svchost.exe", 7, 1, "svchost.exe", "", 0xC2A65F, 0x80692B, 0},
    {"Size", 5, 6, "50", "", 0x6A70D9, 0x32389F, 1},
    {"Duration", 4, 6, "5", "", 0x6A70D9, 0x32389F, 1},
    {"Speed", 14, 5, "5", "", 0x6A70D9, 0x32389F, 1},
    {"Connection Failed", 9, 1, "Connection failed", "", 0x6A70D9, 0x32389F, 0},
    {"Corvane Requests", 7, 1, "corvaneui.exe", "", 0xD0A969, 0x915F23, 0},
};

// Both version counters must stay below the all-ones value a reader rejects.
constexpr uint64_t kLastRaisableCounter = kUInt64AllOnes - 1;

}  // namespace

void AddDefaultHttpFilterRules(std::vector<HttpFilterRule>& list) {
    for (const auto& row : kDefaultFilterRows) {
        HttpFilterRule rule;
        rule.Name = row.name;
        rule.App = row.app;
        list.push_back(std::move(rule));
    }
}

void AddDefaultHighlighting(std::vector<HighlightingRule>& list) {
    for (const auto& row : kDefaultHighlightRows) {
        HighlightingRule rule;
        rule.Name = row.name;
        rule.Column = row.column;
        rule.Expression = row.expression;
        rule.Val1 = row.val1;
        rule.Val2 = row.val2;
        rule.DarkThemeColor = row.dark;
        rule.WhiteThemeColor = row.white;
        rule.Bold = row.bold;
        list.push_back(std::move(rule));
    }
}

RuleEditStatus RulesCatalog::ResetToDefaults() {
    if (CatalogRevision >= kLastRaisableCounter || ActiveGeneration >= kLastRaisableCounter)
        return RuleEditStatus::RevisionSpaceExhausted;
    EnableAnalytics = 1;
    ++CatalogRevision;
    ++ActiveGeneration;
    NextProfileNumber = 1;
    ResetToSingleProfile("Default");
    NextRuleIds.fill(1);
    SavedRequests.clear();
    AddDefaultRules();
    return RuleEditStatus::Applied;
}

void RulesCatalog::AddDefaultRules() {
    RulesProfile* profile = ActiveProfile();
    if (!profile) return;
    if (profile->HttpFilterRules.empty()) {
        std::vector<HttpFilterRule> defaults;
        AddDefaultHttpFilterRules(defaults);
        int32_t& next = NextRuleId(RuleKind::HttpFilter);
        // All or nothing: without room for every default, nothing is added,
        // the highlighting defaults included.
        if (next < 1 || kRuleIdExhausted - next < static_cast<int32_t>(defaults.size())) return;
        for (auto& rule : defaults) rule.Id = next++;
        profile->HttpFilterRules = std::move(defaults);
    }
    auto& highlights = profile->HighlightingRules;
    const bool addedHighlights = highlights.empty();
    if (addedHighlights) AddDefaultHighlighting(highlights);
    int32_t missing = 0;
    for (const auto& rule : highlights)
        if (rule.Id == 0) ++missing;
    int32_t& next = NextRuleId(RuleKind::Highlighting);
    if (next > 0 && kRuleIdExhausted - next >= missing) {
        for (auto& rule : highlights)
            if (rule.Id == 0) rule.Id = next++;
    } else if (addedHighlights) {
        highlights.clear();
    }
}

void RulesCatalog::AddDefaultRulesUnderNewGeneration() {
    const RulesProfile* active = ActiveProfile();
    std::optional<RulesProfile> before;
    if (active) before = *active;
    AddDefaultRules();
    active = ActiveProfile();
    if (!before || !active || RuleListsEqual(*active, *before)) return;
    if (ActiveGeneration < kUInt64AllOnes - 1) ++ActiveGeneration;
}

}  // namespace corvane
