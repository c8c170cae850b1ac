#pragma once
// The rules step of the program's start: settings.xml into the rules store's
// catalog, sent to the service without asking it to save (it already holds
// that file); after a version change the default rules are added and the
// catalog is sent again, this time to be saved. The file read is the one of
// the service the program works with (beside the installed service, the
// machine's), and the sending waits until this window holds the capture: a
// window the service refuses must not touch the rules another one runs.

#include <string>

namespace corvane {

class RulesStore;
class SettingsDocumentQueue;

struct StartupRulesResult {
    bool loaded = false;       // the catalog was read (a missing file reads as the defaults)
    bool startupSent = false;  // the first document was queued
    bool resetSent = false;    // the version change's document was queued
};

// Reads the catalog into the store, the defaults when the file cannot be read;
// then the store sends nothing that would replace the service's rules
// (RulesStore::ServiceRulesUnread).
bool LoadStartupRules(RulesStore& store, const std::string& settingsPath);
// Why the service's settings at `settingsPath` could not be read, what the
// window does about it, and what the user does: beside the installed service
// (`installed`) or the user's own.
std::string ServiceRulesUnreadText(const std::string& settingsPath, bool installed);
// Sends what LoadStartupRules read; on a version change adds the default
// rules and sends again. `loaded` is left false.
StartupRulesResult SendStartupRules(RulesStore& store, SettingsDocumentQueue& queue, bool versionChanged);
// Both steps at once, for a caller that already holds the capture.
StartupRulesResult PushStartupRules(RulesStore& store, SettingsDocumentQueue& queue, const std::string& settingsPath,
                                    bool versionChanged);

}  // namespace corvane
