#include "platform/capturekit/driver/KitRedirection.h"

#include "platform/capturekit/driver/CaptureDriver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "FakeNft.h"
#include "platform/capturekit/driver/RedirectedSocket.h"
#include "support/TestSupport.h"

namespace corvane::kit {
namespace {

using fakes::FakeNft;

class KitRedirectionTest : public ::testing::Test {
protected:
    corvane::test::TempDir dir;
    FakeNft nft;
    RedirectionDriver driver{nft, {dir / "drivers", kKitSocketMark, 1000}, [](const std::string&) {}};
    KitRedirection redirection{driver};
    KitRuleList rules{[] {
        KitRule all;
        all.protocol = kProtocolTcp;
        all.direction = kDirectionBoth;
        all.filteringFlag = kFilterAndReport;
        return all;
    }()};

    void SetUp() override {
        std::filesystem::create_directories(dir / "drivers");
        corvane::test::WriteFile(dir / "drivers/CorvaneSdk1000.nft", corvane::test::ReadFile(CORVANE_DRIVER_TEMPLATE));
    }
    std::string LastBatch() const { return nft.calls.empty() ? "" : nft.calls.back().input; }
};

TEST_F(KitRedirectionTest, RulesWaitForAnInstanceAndAPortAndFollowBoth) {
    EXPECT_NE(redirection.ApplyRules(rules), 0);  // kept, nothing to apply to yet
    EXPECT_TRUE(nft.calls.empty());
    EXPECT_EQ(redirection.Register("CorvaneSdk1000"), 0);
    EXPECT_TRUE(redirection.Available());
    EXPECT_EQ(nft.calls.size(), 1u);  // still no port
    EXPECT_EQ(redirection.SetListenerPort(8866), 0);
    EXPECT_NE(LastBatch().find("kit_redirect meta l4proto tcp redirect to :8866"), std::string::npos) << LastBatch();
    EXPECT_EQ(redirection.SetListenerPort(9000), 0);
    EXPECT_NE(LastBatch().find("redirect to :9000"), std::string::npos);
    EXPECT_TRUE(driver.IsDriverServiceRegistered("CorvaneSdk1000"));

    EXPECT_EQ(redirection.ClearRules(), 0);
    EXPECT_EQ(LastBatch().find("add rule"), std::string::npos);
    EXPECT_NE(LastBatch().find("flush chain inet CorvaneSdk1000 kit_redirect"), std::string::npos);

    EXPECT_EQ(redirection.Unregister("CorvaneSdk1000"), 0);
    EXPECT_FALSE(redirection.Available());
    EXPECT_FALSE(driver.IsDriverServiceRegistered("CorvaneSdk1000"));
    const size_t calls = nft.calls.size();
    EXPECT_NE(redirection.ApplyRules(rules), 0);
    EXPECT_EQ(nft.calls.size(), calls);
}

TEST_F(KitRedirectionTest, RefusedRegistrationLeavesTheKitWithoutRedirection) {
    nft.refuse = true;
    EXPECT_EQ(redirection.SetListenerPort(8866), 0);
    EXPECT_EQ(redirection.Register("CorvaneSdk1000"), kDriverRefused);
    EXPECT_FALSE(redirection.Available());
    const size_t calls = nft.calls.size();
    EXPECT_NE(redirection.ApplyRules(rules), 0);
    EXPECT_EQ(redirection.ClearRules(), 0);
    EXPECT_EQ(nft.calls.size(), calls);
    EXPECT_EQ(redirection.Register("CorvaneSdk7a"), kDriverBadName);
}

TEST(CaptureDriver, InstallStartAndRemoveThroughOneObject) {
    corvane::test::TempDir dir;
    auto fake = std::make_unique<FakeNft>();
    FakeNft& nft = *fake;
    std::vector<std::string> lines;
    CaptureDriver capture({CORVANE_DRIVER_TEMPLATE, dir / "drivers"}, std::move(fake),
                          [&](const std::string& l) { lines.push_back(l); });
    auto name = capture.GetCurrentDriverInstanceName();
    ASSERT_TRUE(name.has_value());
    nft.tables["CorvaneSdk1"] = {true};  // an older instance

    // Engine start: prepare registers through the kit's seam.
    ASSERT_TRUE(capture.PrepareDriverInstance(*name));
    EXPECT_TRUE(capture.IsDriverServiceRegistered(*name));
    EXPECT_TRUE(capture.redirection().Available());
    EXPECT_EQ(capture.redirection().SetListenerPort(8866), 0);
    KitRule all;
    all.protocol = kProtocolTcp;
    all.filteringFlag = kFilterAndReport;
    EXPECT_EQ(capture.redirection().ApplyRules({all}), 0);

    // Install: keeps the current instance, removes the older one.
    EXPECT_EQ(capture.CleanUpDriverInstances(*name), 2u);  // CorvaneSdk1 and the bare prefix
    EXPECT_TRUE(nft.tables.count(*name));
    EXPECT_FALSE(nft.tables.count("CorvaneSdk1"));

    // Remove: nothing is left.
    capture.CleanUpDriverInstances("");
    EXPECT_TRUE(nft.tables.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / ("drivers/" + *name + ".nft")));
}

}  // namespace
}  // namespace corvane::kit
