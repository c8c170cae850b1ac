#include "ui/shell/core/StartupRules.h"

#include <optional>

#include "rules/RuleIdentity.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane {

namespace {

// The service puts a changed rule set into effect only under a newer
// generation; under the one it already runs it takes the very same rules
// alone. Adding the defaults to the file's rules is such a change.
void AddDefaultRulesUnderNewGeneration(RulesCatalog& catalog) {
    const RulesProfile* active = catalog.ActiveProfile();
    std::optional<RulesProfile> before;
    if (active) before = *active;
    catalog.AddDefaultRules();
    active = catalog.ActiveProfile();
    if (!before || !active || RuleListsEqual(*active, *before)) return;
    // At the last raisable number the service refuses the document whatever
    // it carries, and says so.
    if (catalog.ActiveGeneration < kUInt64AllOnes - 1) ++catalog.ActiveGeneration;
}

}  // namespace

StartupRulesResult PushStartupRules(RulesStore& store, SettingsDocumentQueue& queue, const std::string& settingsPath,
                                    bool versionChanged) {
    StartupRulesResult result;
    result.loaded = !settingsPath.empty() && store.Catalog.LoadFile(settingsPath, false);
    if (!result.loaded) (void)store.Catalog.ResetToDefaults();
    result.startupSent = SendStartupRulesCatalog(store, queue);
    if (versionChanged) {
        AddDefaultRulesUnderNewGeneration(store.Catalog);
        result.resetSent = SendRulesCatalogToService(store, queue);
    }
    return result;
}

}  // namespace corvane
