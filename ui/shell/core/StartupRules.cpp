#include "ui/shell/core/StartupRules.h"

#include <errno.h>
#include <fcntl.h>

#include <cstring>
#include <mutex>

#include "platform/base/UniqueFd.h"
#include "rules/SettingsStorage.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane {

bool LoadStartupRules(RulesStore& store, const std::string& settingsPath) {
    const bool loaded = !settingsPath.empty() && store.Catalog.LoadFile(settingsPath, false);
    if (!loaded) (void)store.Catalog.ResetToDefaults();
    // The defaults are no rules of the service: sent, they would replace
    // every rule it runs (the service answers that it holds newer ones, and
    // the window would send its own again above them).
    std::lock_guard lock(store.Lock);
    store.ServiceRulesUnread = !loaded && !settingsPath.empty();
    return loaded;
}

std::string ServiceRulesUnreadText(const std::string& settingsPath, bool installed) {
    // Whether this window may not open it (the service can, and runs its
    // rules) or it is broken (nobody reads it, the service included).
    UniqueFd file(::open(settingsPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const bool refused = !file.valid();
    std::string why = refused ? std::string(std::strerror(errno)) : SettingsFileProblem(settingsPath);
    if (why.empty()) why = "it is no settings file this program reads";
    std::string text = "The rules of the capture service cannot be read (" + settingsPath + ": " + why + "). ";
    if (refused) {
        text += "This window shows the default rules instead and sends none of its rules to the service, so the "
                "rules it runs stay as they are; a rule changed here is not applied.\n";
        if (installed)
            text += std::string("The installed service gives its rules to the group ") + kSettingsGroupName +
                    " when it starts: have it started again (sudo systemctl restart corvane), then start Corvane "
                    "again.";
        else
            text += "Stop the capture service, put a readable settings.xml back in its place (or remove it, which "
                    "starts the rules anew), start the service again, then start Corvane again.";
        return text;
    }
    text += "A capture service that started from this file runs none of its rules, and starting it again does not "
            "mend the file. This window shows the default rules instead and sends none of its rules to the "
            "service; a rule changed here is not applied.\n";
    if (installed)
        text += "Mend settings.xml, or put a good copy in its place (removing it starts the rules anew), then have "
                "the service started again (sudo systemctl restart corvane) and start Corvane again.";
    else
        text += "Stop the capture service, mend settings.xml or put a good copy in its place (removing it starts "
                "the rules anew), start the service again, then start Corvane again.";
    return text;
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
