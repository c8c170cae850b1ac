#pragma once
// When the main window offers the Fiddler Classic import in a message bar,
// and what the user's answer leaves in the profile value that keeps the
// offer from coming back. No window here: the frame reads and writes the
// value and shows the bar.

#include <cstdint>
#include <optional>

#include "ui/transfer/FiddlerClassicLocator.h"

namespace corvane {

// The profile value: absent or 0 the offer was not answered, 1 it was seen
// or dismissed, 2 something was imported.
inline constexpr char kFiddlerImportOfferSection[] = "Settings";
inline constexpr char kFiddlerImportOfferEntry[] = "FiddlerClassicImportOfferState";
inline constexpr int kFiddlerImportOfferUnanswered = 0;
inline constexpr int kFiddlerImportOfferDeclined = 1;
inline constexpr int kFiddlerImportOfferImported = 2;

// Where the wizard was opened from.
enum class FiddlerImportOrigin { Command = 0, OfferBar = 1 };

// The stored value as the rules read it: absent, -1 and 0 are unanswered,
// 2 imported, any other value declined.
int CountFiddlerImportOfferState(std::optional<int> stored);

struct FiddlerImportOfferCheck {
    std::optional<int> StoredState;
    // The root certificate was installed during this run of the program.
    bool CertificateInstalledThisRun = false;
    // Some message bar is open already; only one is shown at a time.
    bool BarOpen = false;
};

// True when the bar should be shown: no bar open, the certificate installed
// in this run, the value absent, -1 or 0, and an installation located with
// its registry key, a candidate file or the custom rules script. The
// installation is looked for only when the rest allows the offer.
bool ShouldOfferFiddlerImport(const FiddlerImportOfferCheck& check, FiddlerClassicLocatorPlatform& platform);

// The value to write after the wizard closed with `resultCount` parts
// imported; nothing (nullopt) when it would not change. From the command
// only an import is kept; from the bar the offer counts as answered.
std::optional<int> FiddlerImportOfferStateAfterWizard(std::optional<int> stored, FiddlerImportOrigin origin,
                                                      uint32_t resultCount);

// The value to write when the user closed the offer bar without importing;
// nothing when it would not change.
std::optional<int> FiddlerImportOfferStateAfterDismiss(std::optional<int> stored);

}  // namespace corvane
