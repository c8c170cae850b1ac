#include "ui/tools/core/GuardedRuleCommit.h"

#include <gtest/gtest.h>

#include "tools/ToolsFixtures.h"
#include "ui/tools/core/AllocationFaults.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {
namespace {

using S = RuleEditStatus;

struct GuardedRuleCommit : ::testing::Test {
    GuardedRuleCommit() { store.Catalog = test::TwoProfileCatalog(); }
    ~GuardedRuleCommit() override { AllocationFaults::Instance().Disarm(); }

    CatalogSend Send(bool accepted) {
        return [this, accepted] {
            ++sends;
            sentRevision = store.Catalog.CatalogRevision;
            return accepted;
        };
    }
    RuleCommandOutcome Rename(const std::string& name, bool accepted) {
        return RunGuardedRuleCommand(
            store,
            [&](RuleEditCommands& c) { return c.RenameProfile(store.Catalog.CatalogRevision, "profile-2", name); },
            Send(accepted));
    }

    RulesStore store;
    int sends = 0;
    uint64_t sentRevision = 0;
};

TEST_F(GuardedRuleCommit, CommandOutcomes) {
    const RulesCatalog before = store.Catalog;

    RuleCommandOutcome sent = Rename("Play", true);
    EXPECT_EQ(sent.Result.Status, S::Applied);
    EXPECT_TRUE(sent.Sent);
    EXPECT_FALSE(sent.RolledBack || sent.Busy);
    EXPECT_EQ(sentRevision, before.CatalogRevision + 1);
    EXPECT_EQ(store.Catalog.Profiles[1].Name, "Play");

    store.Catalog = before;
    RuleCommandOutcome refused = Rename("Play", false);
    EXPECT_EQ(refused.Result.Status, S::Applied);
    EXPECT_TRUE(refused.RolledBack);
    EXPECT_FALSE(refused.Sent);
    EXPECT_TRUE(store.Catalog == before);
    EXPECT_EQ(refused.Result.CatalogRevision, before.CatalogRevision);

    RuleCommandOutcome failed = Rename("default", true);
    EXPECT_EQ(failed.Result.Status, S::InvalidName);
    EXPECT_FALSE(failed.Sent || failed.RolledBack || failed.Busy);
    EXPECT_EQ(sends, 2);

    store.PublishBusy = true;
    RuleCommandOutcome busy = Rename("Play", true);
    EXPECT_EQ(busy.Result.Status, S::RevisionConflict);
    EXPECT_TRUE(busy.Busy);
    EXPECT_EQ(sends, 2);
    EXPECT_TRUE(store.Catalog == before);
}

TEST_F(GuardedRuleCommit, AllocationFailures) {
    const RulesCatalog before = store.Catalog;
    auto& faults = AllocationFaults::Instance();
    // The backup is the first point: 13 alone.
    faults.FailAfter(0);
    RuleCommandOutcome backup = Rename("Play", true);
    EXPECT_EQ(backup.Result.Status, S::OutOfMemory);
    EXPECT_FALSE(backup.RolledBack || backup.Sent);
    // Every later point: 13, and the catalog as it was.
    faults.Disarm();
    store.Catalog = before;
    ASSERT_TRUE(Rename("Play", true).Sent);
    const int64_t points = faults.PointsPassed();
    for (int64_t i = 1; i < points; ++i) {
        SCOPED_TRACE(i);
        store.Catalog = before;
        faults.FailAfter(i);
        RuleCommandOutcome o = Rename("Play", true);
        faults.Disarm();
        EXPECT_EQ(o.Result.Status, S::OutOfMemory);
        EXPECT_FALSE(o.Sent);
        EXPECT_TRUE(store.Catalog == before);
    }
}

TEST_F(GuardedRuleCommit, InPlaceEdits) {
    auto setComposerUrl = [](const std::string& url) {
        return [url](RulesCatalog& c) { c.ComposerRequest.Url = url; };
    };

    RuleCommandOutcome ok = EditCatalogInPlace(store, setComposerUrl("http://a/"), Send(true));
    EXPECT_TRUE(ok.Sent);
    EXPECT_EQ(store.Catalog.ComposerRequest.Url, "http://a/");

    // A send no one accepts (say, a document past the size limit) puts the
    // catalog back, so later edits are not stuck behind it.
    const RulesCatalog accepted = store.Catalog;
    RuleCommandOutcome refused = EditCatalogInPlace(store, setComposerUrl(std::string(100, 'x')), Send(false));
    EXPECT_TRUE(refused.RolledBack);
    EXPECT_TRUE(store.Catalog == accepted);

    RuleCommandOutcome invalid =
        EditCatalogInPlace(store, [](RulesCatalog& c) { c.ActiveId = "gone"; }, Send(true));
    EXPECT_EQ(invalid.Result.Status, S::ValidationFailed);
    EXPECT_FALSE(invalid.Sent);
    EXPECT_TRUE(store.Catalog == accepted);

    // While a publisher step owns the catalog its adoption would undo the
    // edit: refused, and the edit never runs.
    store.PublishBusy = true;
    bool ran = false;
    RuleCommandOutcome busy = EditCatalogInPlace(store, [&](RulesCatalog&) { ran = true; }, Send(true));
    EXPECT_TRUE(busy.Busy);
    EXPECT_FALSE(ran);
}

TEST(RulesProfileCommandErrorText, ChoosesInOrder) {
    struct Row {
        RuleCommandOutcome outcome;
        const char* starts;
    } rows[] = {
        {{{S::RevisionConflict, 1, 1}, false, false, true}, "Profiles cannot be changed while another"},
        {{{S::Applied, 1, 1}, false, true, false}, "The change could not be saved."},
        {{{S::RevisionConflict, 1, 1}, false, false, false}, "Profiles changed while this dialog"},
        {{{S::InvalidName, 1, 1}, false, false, false}, "Enter a unique profile name"},
        {{{S::ProfileNotFound, 1, 1}, false, false, false}, "This profile no longer exists."},
        {{{S::ActiveProfile, 1, 1}, false, false, false}, "The active profile cannot be deleted."},
        {{{S::LastProfile, 1, 1}, false, false, false}, "The last profile cannot be deleted."},
        {{{S::IdSpaceExhausted, 1, 1}, false, false, false}, "A new profile cannot be created"},
        {{{S::RevisionSpaceExhausted, 1, 1}, false, false, false}, "Profiles cannot be changed because"},
        {{{S::OutOfMemory, 1, 1}, false, false, false}, "The change could not be completed because"},
        {{{S::ValidationFailed, 1, 1}, false, false, false}, "The change could not be completed. Please"},
    };
    for (const auto& r : rows) EXPECT_EQ(std::string(RulesProfileCommandErrorText(r.outcome)).rfind(r.starts, 0), 0u);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(RulesStore, InjectorReplacesTheProcessStoreForItsLifetime) {
    RulesStore& process = RulesStore::Instance();
    RulesStore replacement;
    {
        ScopedRulesStoreInjection injection(replacement);
        EXPECT_EQ(&RulesStore::Instance(), &replacement);
    }
    EXPECT_EQ(&RulesStore::Instance(), &process);
}

TEST(RulesStore, RemembersTheLatestDirectSends) {
    RulesStore store;
    for (uint64_t s = 1; s <= kRecentDirectSendLimit + 3; ++s) store.RememberDirectSendLocked({s, s, false, false});
    EXPECT_EQ(store.RecentDirectSendCountLocked(), kRecentDirectSendLimit);
    EXPECT_FALSE(store.TakeDirectSendLocked(3).has_value());  // forgotten, oldest first
    ASSERT_TRUE(store.TakeDirectSendLocked(4).has_value());
    EXPECT_FALSE(store.TakeDirectSendLocked(4).has_value());
    EXPECT_TRUE(store.TakeDirectSendLocked(kRecentDirectSendLimit + 3).has_value());
}

}  // namespace
}  // namespace corvane
