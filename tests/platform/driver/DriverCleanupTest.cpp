#include "platform/capturekit/driver/DriverCleanup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "FakeNft.h"
#include "support/TestSupport.h"
#include "platform/capturekit/driver/RedirectedSocket.h"
#include "platform/capturekit/driver/RedirectionDriver.h"

namespace corvane::kit {
namespace {

using fakes::FakeNft;

class CleanupTest : public ::testing::Test {
protected:
    corvane::test::TempDir dir;
    FakeNft nft;
    FakeClock clock{5000};
    std::vector<std::string> lines;
    std::vector<uint32_t> sleeps;
    RedirectionDriver driver{nft, {dir / "drivers", kKitSocketMark, 10000},
                             [this](const std::string& l) { lines.push_back(l); }};
    CleanupContext context{driver, dir / "drivers", std::string("CorvaneSdk2000"), clock, [this](uint32_t ms) {
                               sleeps.push_back(ms);
                               clock.Advance(ms);
                           }};

    void SetUp() override { std::filesystem::create_directories(dir / "drivers"); }
    void AddFile(const std::string& name) { corvane::test::WriteFile(dir / "drivers/" + name, "x"); }
    bool HasFile(const std::string& name) const { return std::filesystem::exists(dir / "drivers/" + name); }
    size_t Count(const std::string& part) const {
        size_t n = 0;
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) ++n;
        return n;
    }
};

TEST_F(CleanupTest, RemoveTakesEveryInstanceTheOrphanFileAndLeavesOthersAlone) {
    nft.tables = {{"CorvaneSdk1000", {true}}, {"CorvaneSdk2000", {true}}, {"CorvaneSdk7a", {true}}, {"firewall", {true}}};
    for (const char* f : {"CorvaneSdk1000.nft", "CorvaneSdk2000.nft", "CorvaneSdk3000.nft", "CorvaneSdk7a.nft",
                          "notes.txt"})
        AddFile(f);

    EXPECT_EQ(CleanUpDriverInstances("", context), 4u);  // bare prefix, 1000, 2000, orphan 3000

    EXPECT_EQ(nft.tables.size(), 2u);
    EXPECT_TRUE(nft.tables.count("CorvaneSdk7a"));
    EXPECT_TRUE(nft.tables.count("firewall"));
    EXPECT_FALSE(HasFile("CorvaneSdk1000.nft"));
    EXPECT_FALSE(HasFile("CorvaneSdk2000.nft"));
    EXPECT_FALSE(HasFile("CorvaneSdk3000.nft"));
    EXPECT_TRUE(HasFile("CorvaneSdk7a.nft"));
    EXPECT_TRUE(HasFile("notes.txt"));
    EXPECT_EQ(Count("Driver cleanup: cannot open the service CorvaneSdk. error=2"), 1u);
    EXPECT_EQ(Count("Driver cleanup: removed the service record of CorvaneSdk1000 (stopped=1)."), 1u);
    EXPECT_EQ(Count("Driver cleanup: removed the service record of CorvaneSdk2000 (stopped=1)."), 1u);
    EXPECT_EQ(Count("Driver cleanup: CorvaneSdk3000 has no service record, deleting its file only."), 1u);
    EXPECT_EQ(Count("Driver cleanup: deleted "), 3u);
    EXPECT_EQ(lines.back(), "Driver cleanup: handled 4 instance(s).");
    EXPECT_TRUE(sleeps.empty());  // the fake stops at once
}

TEST_F(CleanupTest, InstallKeepsTheCurrentInstanceWhateverItsLetterCase) {
    nft.tables = {{"CorvaneSdk1000", {true}}, {"CorvaneSdk2000", {true}}};
    AddFile("CorvaneSdk2000.nft");
    AddFile("CorvaneSdk3000.nft");

    EXPECT_EQ(CleanUpDriverInstances("corvanesdk2000", context), 3u);

    ASSERT_EQ(nft.tables.size(), 1u);
    EXPECT_TRUE(nft.tables.at("CorvaneSdk2000").hasRules);
    EXPECT_TRUE(HasFile("CorvaneSdk2000.nft"));
    EXPECT_FALSE(HasFile("CorvaneSdk3000.nft"));
    for (const auto& call : nft.calls) EXPECT_EQ(call.input.find("CorvaneSdk2000"), std::string::npos) << call.input;
}

TEST_F(CleanupTest, UnknownCurrentNameAndFailedListingStillHandleWhatIsKnown) {
    context.currentName.reset();
    nft.failListing = true;
    nft.tables = {{"CorvaneSdk1000", {true}}};  // invisible: the listing fails
    AddFile("CorvaneSdk1000.nft");

    EXPECT_EQ(CleanUpDriverInstances("", context), 2u);  // the bare prefix and the file
    EXPECT_EQ(Count("Driver cleanup: cannot open the services key."), 1u);
    EXPECT_EQ(Count("the current driver instance name is unknown, working from what the machine shows."), 1u);
    EXPECT_EQ(Count("CorvaneSdk1000 has no service record, deleting its file only."), 1u);
    EXPECT_FALSE(HasFile("CorvaneSdk1000.nft"));
}

TEST_F(CleanupTest, StopBudgetIsSharedAndEachStopPollsAtMostTenSeconds) {
    // Eight instances whose rules never go away: each stop polls 20 x 500 ms;
    // six of them spend the 60 s budget, the last two are deleted unstopped.
    for (int i = 1; i <= 8; ++i) {
        std::string name = "CorvaneSdk" + std::to_string(i);
        nft.tables[name] = {true};
        nft.stuck.insert(name);
    }
    context.currentName.reset();
    const uint32_t start = clock.TickCount();

    EXPECT_EQ(CleanUpDriverInstances("", context), 9u);

    EXPECT_EQ(clock.TickCount() - start, kCleanupStopBudgetMs);
    EXPECT_EQ(sleeps.size(), 6u * 20u);
    for (uint32_t ms : sleeps) EXPECT_EQ(ms, kStopPollIntervalMs);
    EXPECT_EQ(Count("did not reach the stopped state in time."), 6u);
    EXPECT_EQ(Count("Driver cleanup: the stop budget is spent, CorvaneSdk7 is removed without stopping it."), 1u);
    EXPECT_EQ(Count("Driver cleanup: the stop budget is spent, CorvaneSdk8 is removed without stopping it."), 1u);
    EXPECT_EQ(Count("(stopped=0)."), 9u);
    EXPECT_TRUE(nft.tables.empty());
    // No nft call may outlive what is left of the budget.
    for (const auto& call : nft.calls) EXPECT_LE(call.timeoutMs, 10000u);
}

TEST_F(CleanupTest, RefusedChangesAreLoggedAndEveryCandidateIsStillVisited) {
    nft.tables = {{"CorvaneSdk1000", {true}}, {"CorvaneSdk2000", {true}}};
    nft.refuse = true;

    EXPECT_EQ(CleanUpDriverInstances("", context), 3u);

    EXPECT_EQ(Count("Driver cleanup: cannot stop CorvaneSdk1000."), 1u);
    EXPECT_EQ(Count("Driver cleanup: nf_unRegisterDriver returned 3 for CorvaneSdk1000."), 1u);
    EXPECT_EQ(Count("Driver cleanup: nf_unRegisterDriver returned 3 for CorvaneSdk2000."), 1u);
    EXPECT_EQ(nft.tables.size(), 2u);
}

}  // namespace
}  // namespace corvane::kit
