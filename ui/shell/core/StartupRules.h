#pragma once
// The rules step of the program's start: settings.xml into the rules store's
// catalog, sent to the service without asking it to save (it already holds
// that file); after a version change the default rules are added and the
// catalog is sent again, this time to be saved.

#include <string>

namespace corvane {

class RulesStore;
class SettingsDocumentQueue;

struct StartupRulesResult {
    bool loaded = false;       // the catalog was read (a missing file reads as the defaults)
    bool startupSent = false;  // the first document was queued
    bool resetSent = false;    // the version change's document was queued
};

StartupRulesResult PushStartupRules(RulesStore& store, SettingsDocumentQueue& queue, const std::string& settingsPath,
                                    bool versionChanged);

}  // namespace corvane
