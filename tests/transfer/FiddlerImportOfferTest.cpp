// When the Fiddler Classic import is offered, and what the wizard and the
// closed bar leave in the offer's profile value.

#include "ui/transfer/FiddlerImportOffer.h"

#include <gtest/gtest.h>

#include "transfer/FakeLocatorPlatform.h"

namespace corvane {
namespace {

using test::FakeLocatorPlatform;

constexpr std::optional<int> kAbsent = std::nullopt;
constexpr std::optional<int> kNoWrite = std::nullopt;

TEST(FiddlerImportOfferTest, StateAfterTheWizard) {
    using O = FiddlerImportOrigin;
    struct Case {
        const char* name;
        std::optional<int> stored;
        O origin;
        uint32_t imported;
        std::optional<int> written;
    } cases[] = {
        // An import is remembered from either road, unless it already was.
        {"absent, command, imported", kAbsent, O::Command, 1, 2},
        {"-1, offer, imported", -1, O::OfferBar, 3, 2},
        {"0, command, imported", 0, O::Command, 2, 2},
        {"1, offer, imported", 1, O::OfferBar, 1, 2},
        {"2, command, imported", 2, O::Command, 1, kNoWrite},
        {"2, offer, imported", 2, O::OfferBar, 1, kNoWrite},
        {"5, command, imported", 5, O::Command, 1, 2},
        // Nothing imported from the command: the offer is still open.
        {"absent, command, nothing", kAbsent, O::Command, 0, kNoWrite},
        {"-1, command, nothing", -1, O::Command, 0, kNoWrite},
        {"0, command, nothing", 0, O::Command, 0, kNoWrite},
        {"1, command, nothing", 1, O::Command, 0, kNoWrite},
        {"2, command, nothing", 2, O::Command, 0, kNoWrite},
        {"5, command, nothing", 5, O::Command, 0, kNoWrite},
        // Nothing imported from the offer: it was seen; an earlier answer stays.
        {"absent, offer, nothing", kAbsent, O::OfferBar, 0, 1},
        {"-1, offer, nothing", -1, O::OfferBar, 0, 1},
        {"0, offer, nothing", 0, O::OfferBar, 0, 1},
        {"1, offer, nothing", 1, O::OfferBar, 0, kNoWrite},
        {"2, offer, nothing", 2, O::OfferBar, 0, kNoWrite},
        {"5, offer, nothing", 5, O::OfferBar, 0, kNoWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FiddlerImportOfferStateAfterWizard(c.stored, c.origin, c.imported), c.written);
    }
}

TEST(FiddlerImportOfferTest, StateAfterTheBarWasClosed) {
    struct Case {
        std::optional<int> stored;
        std::optional<int> written;
    } cases[] = {{kAbsent, 1}, {-1, 1}, {0, 1}, {1, kNoWrite}, {2, kNoWrite}, {5, kNoWrite}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or(-100));
        EXPECT_EQ(FiddlerImportOfferStateAfterDismiss(c.stored), c.written);
    }
}

TEST(FiddlerImportOfferTest, OfferedOnlyWhenUnansweredAfterAnInstallWithSomethingToImport) {
    enum class Install { Nothing, RootOnly, Key, Candidate, CustomRules, NoHome };
    struct Case {
        const char* name;
        std::optional<int> stored;
        bool installed;
        bool barOpen;
        Install install;
        bool offered;
    } cases[] = {
        {"absent", kAbsent, true, false, Install::Candidate, true},
        {"-1", -1, true, false, Install::Candidate, true},
        {"0", 0, true, false, Install::Candidate, true},
        {"1 seen", 1, true, false, Install::Candidate, false},
        {"2 imported", 2, true, false, Install::Candidate, false},
        {"5 counts as seen", 5, true, false, Install::Candidate, false},
        {"certificate not installed in this run", kAbsent, false, false, Install::Candidate, false},
        {"another bar open", kAbsent, true, true, Install::Candidate, false},
        {"registry key alone", kAbsent, true, false, Install::Key, true},
        {"custom rules alone", 0, true, false, Install::CustomRules, true},
        {"folder without anything", kAbsent, true, false, Install::RootOnly, false},
        {"no folder at all", kAbsent, true, false, Install::Nothing, false},
        {"no home folder", kAbsent, true, false, Install::NoHome, false},
    };
    const std::string root = "/home/u/Documents/Fiddler2";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLocatorPlatform platform;
        switch (c.install) {
            case Install::Nothing: break;
            case Install::NoHome: platform.profile.reset(); break;
            case Install::RootOnly: platform.paths[root] = LocatedPathKind::Folder; break;
            case Install::Key: platform.value.KeyPresent = true; break;
            case Install::Candidate:
                platform.paths[root] = LocatedPathKind::Folder;
                platform.paths[root + "/AutoResponder.xml"] = LocatedPathKind::File;
                break;
            case Install::CustomRules:
                platform.paths[root] = LocatedPathKind::Folder;
                platform.paths[root + "/Scripts"] = LocatedPathKind::Folder;
                platform.paths[root + "/Scripts/CustomRules.js"] = LocatedPathKind::File;
                break;
        }
        EXPECT_EQ(ShouldOfferFiddlerImport({c.stored, c.installed, c.barOpen}, platform), c.offered);
    }
}

}  // namespace
}  // namespace corvane
