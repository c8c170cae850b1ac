#include "ui/shell/core/StartupRules.h"

#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane {

bool LoadStartupRules(RulesStore& store, const std::string& settingsPath) {
    const bool loaded = !settingsPath.empty() && store.Catalog.LoadFile(settingsPath, false);
    if (!loaded) (void)store.Catalog.ResetToDefaults();
    return loaded;
}

StartupRulesResult SendStartupRules(RulesStore& store, SettingsDocumentQueue& queue, bool versionChanged) {
    StartupRulesResult result;
    result.startupSent = SendStartupRulesCatalog(store, queue);
    if (versionChanged) {
        store.Catalog.AddDefaultRulesUnderNewGeneration();
        result.resetSent = SendRulesCatalogToService(store, queue);
    }
    return result;
}

StartupRulesResult PushStartupRules(RulesStore& store, SettingsDocumentQueue& queue, const std::string& settingsPath,
                                    bool versionChanged) {
    const bool loaded = LoadStartupRules(store, settingsPath);
    StartupRulesResult result = SendStartupRules(store, queue, versionChanged);
    result.loaded = loaded;
    return result;
}

}  // namespace corvane
