#include "ui/transfer/FiddlerImportOffer.h"

namespace corvane {
namespace {

// An unanswered offer becomes answered; an answer already given stays.
int Answered(int counted) { return counted == kFiddlerImportOfferUnanswered ? kFiddlerImportOfferDeclined : counted; }

std::optional<int> IfChanged(int counted, int next) {
    if (next == counted) return std::nullopt;
    return next;
}

}  // namespace

int CountFiddlerImportOfferState(std::optional<int> stored) {
    const int value = stored.value_or(-1);
    if (value == -1 || value == 0) return kFiddlerImportOfferUnanswered;
    if (value == kFiddlerImportOfferImported) return kFiddlerImportOfferImported;
    return kFiddlerImportOfferDeclined;
}

bool ShouldOfferFiddlerImport(const FiddlerImportOfferCheck& check, FiddlerClassicLocatorPlatform& platform) {
    if (check.BarOpen || !check.CertificateInstalledThisRun) return false;
    // Only a value never answered: a stray value such as 5 counts as declined.
    const int stored = check.StoredState.value_or(-1);
    if (stored != -1 && stored != 0) return false;
    FiddlerClassicLocation location;
    if (!ListFiddlerClassicCandidates(platform, location)) return false;
    return location.KeyPresent || !location.Candidates.empty() || location.HasCustomRules;
}

std::optional<int> FiddlerImportOfferStateAfterWizard(std::optional<int> stored, FiddlerImportOrigin origin,
                                                      uint32_t resultCount) {
    const int counted = CountFiddlerImportOfferState(stored);
    if (resultCount >= 1) return IfChanged(counted, kFiddlerImportOfferImported);
    if (origin == FiddlerImportOrigin::OfferBar) return IfChanged(counted, Answered(counted));
    return std::nullopt;
}

std::optional<int> FiddlerImportOfferStateAfterDismiss(std::optional<int> stored) {
    const int counted = CountFiddlerImportOfferState(stored);
    return IfChanged(counted, Answered(counted));
}

}  // namespace corvane
