#include "ui/tools/rules/ProfilesDialogPresenter.h"

#include <gtest/gtest.h>

#include "tools/rules/RecordingRulePaneHost.h"
#include "tools/rules/RulePaneFixtures.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {
namespace {

using test::RecordingRulePaneHost;

ProfilesDialogPresenter::NameAsker Answer(std::optional<std::string> name, std::string* initialSeen = nullptr,
                                          std::string* titleSeen = nullptr) {
    return [=](std::string_view title, std::string_view initial) {
        if (initialSeen) *initialSeen = std::string(initial);
        if (titleSeen) *titleSeen = std::string(title);
        return name;
    };
}

TEST(ProfilesDialog, EntryTextsAndButtons) {
    RulesCatalog catalog;
    catalog.Profiles.clear();
    catalog.ResetToSingleProfile("Default");
    const RulesProfile& def = catalog.Profiles[0];
    EXPECT_EQ(ProfileEntryText(def, true), "Default  (active, empty)");
    EXPECT_EQ(ProfileEntryText(def, false), "Default  (empty)");
    RulesProfile full = def;
    full.TcpRedirectorRules.push_back({});
    EXPECT_EQ(ProfileEntryText(full, true), "Default  (active)");
    EXPECT_EQ(ProfileEntryText(full, false), "Default");

    // One profile: never Delete.
    EXPECT_EQ(ProfileButtonStates(catalog, def.Id), (ProfileButtons{true, true, true, false}));
    EXPECT_EQ(ProfileButtonStates(catalog, ""), (ProfileButtons{true, false, false, false}));
    // Two: Delete only for the one that is not active.
    catalog.Profiles.emplace_back(catalog.AllocateProfileId(), "Work");
    EXPECT_EQ(ProfileButtonStates(catalog, catalog.ActiveId), (ProfileButtons{true, true, true, false}));
    EXPECT_EQ(ProfileButtonStates(catalog, catalog.Profiles[1].Id), (ProfileButtons{true, true, true, true}));
    EXPECT_EQ(ProfileButtonStates(catalog, "gone"), (ProfileButtons{true, false, false, false}));
}

TEST(ProfilesDialog, TheNameBoxCountsBytes) {
    const std::string ascii(70, 'a');
    EXPECT_EQ(LimitProfileNameInput(ascii).size(), 64u);
    std::string accents;
    for (int i = 0; i < 40; ++i) accents += "\xC3\xA9";  // 40 two-byte characters, 80 bytes
    EXPECT_EQ(LimitProfileNameInput(accents), accents.substr(0, 64));
    const std::string cut = std::string(63, 'a') + "\xC3\xA9";  // the character would straddle byte 64
    EXPECT_EQ(LimitProfileNameInput(cut), std::string(63, 'a'));
}

class ProfilesDialogTest : public ::testing::Test {
protected:
    ProfilesDialogTest() { store.Catalog = test::ThreeRulesCatalog(); }
    const RulesProfile* Named(std::string_view name) const {
        for (const RulesProfile& p : store.Catalog.Profiles)
            if (p.Name == name) return &p;
        return nullptr;
    }
    RulesStore store;
    RecordingRulePaneHost host;
};

TEST_F(ProfilesDialogTest, NewCloneRenameDelete) {
    ProfilesDialogPresenter dialog(store, host);
    ASSERT_EQ(dialog.Entries().size(), 2u);
    EXPECT_EQ(dialog.Entries()[0].Text, "Default  (active)");
    EXPECT_EQ(dialog.Entries()[1].Text, "Other  (empty)");
    EXPECT_EQ(dialog.SelectedId(), store.Catalog.ActiveId);

    std::string title;
    dialog.OnNew(Answer("  Work ", nullptr, &title));
    EXPECT_EQ(title, kNewProfileTitle);
    ASSERT_NE(Named("Work"), nullptr);
    EXPECT_EQ(dialog.SelectedId(), Named("Work")->Id);

    std::string suggestion;
    dialog.OnClone(Answer(std::nullopt, &suggestion));  // Cancel changes nothing
    EXPECT_EQ(suggestion, "Work (copy)");
    dialog.OnClone(Answer(suggestion));
    ASSERT_NE(Named("Work (copy)"), nullptr);
    EXPECT_EQ(dialog.SelectedId(), Named("Work (copy)")->Id);

    std::string initial;
    dialog.OnRename(Answer("Play", &initial));
    EXPECT_EQ(initial, "Work (copy)");
    ASSERT_NE(Named("Play"), nullptr);
    EXPECT_EQ(dialog.SelectedId(), Named("Play")->Id);

    host.answerOk = false;
    dialog.OnDelete();
    EXPECT_NE(Named("Play"), nullptr);
    host.answerOk = true;
    dialog.OnDelete();
    EXPECT_EQ(Named("Play"), nullptr);
    EXPECT_EQ(host.questions, (std::vector<std::string>{"Delete profile \"Play\"?", "Delete profile \"Play\"?"}));
    EXPECT_EQ(dialog.SelectedId(), store.Catalog.ActiveId);
    EXPECT_EQ(host.sends, 4);
    EXPECT_EQ(host.profileChanges, 4);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ProfilesDialogTest, RefusalsShowTheirMessages) {
    ProfilesDialogPresenter dialog(store, host);
    dialog.OnNew(Answer("   "));
    EXPECT_EQ(host.LastMessage(), "Enter a unique profile name containing 1 to 64 characters and no control characters.");
    dialog.OnNew(Answer("other"));  // case-only duplicate
    EXPECT_EQ(host.messages.size(), 2u);
    // The active profile cannot be deleted, even when asked directly.
    dialog.OnDelete();
    EXPECT_EQ(host.LastMessage(), "The active profile cannot be deleted. Switch to another profile first.");
    // A failed send rolls back with its own message.
    host.sendSucceeds = false;
    dialog.OnNew(Answer("Lost"));
    EXPECT_EQ(host.LastMessage(), "The change could not be saved. No changes were applied.");
    EXPECT_EQ(Named("Lost"), nullptr);
    EXPECT_EQ(host.profileChanges, 0);
}

TEST_F(ProfilesDialogTest, BusyWhileAPublishIsInFlight) {
    ProfilesDialogPresenter dialog(store, host);
    host.busy = true;
    bool asked = false;
    dialog.OnNew([&](std::string_view, std::string_view) -> std::optional<std::string> {
        asked = true;
        return "Work";
    });
    EXPECT_FALSE(asked);
    EXPECT_EQ(host.LastMessage(),
              "Profiles cannot be changed while another profile change is pending. Please wait and try again.");
    EXPECT_EQ(host.sends, 0);
    EXPECT_EQ(store.Catalog.Profiles.size(), 2u);
}

}  // namespace
}  // namespace corvane
