#include "ui/shell/core/StartupRules.h"

#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane {

StartupRulesResult PushStartupRules(RulesStore& store, SettingsDocumentQueue& queue, const std::string& settingsPath,
                                    bool versionChanged) {
    StartupRulesResult result;
    result.loaded = !settingsPath.empty() && store.Catalog.LoadFile(settingsPath, false);
    if (!result.loaded) (void)store.Catalog.ResetToDefaults();
    result.startupSent = SendStartupRulesCatalog(store, queue);
    if (versionChanged) {
        store.Catalog.AddDefaultRulesUnderNewGeneration();
        result.resetSent = SendRulesCatalogToService(store, queue);
    }
    return result;
}

}  // namespace corvane
