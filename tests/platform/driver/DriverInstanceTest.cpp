#include "platform/capturekit/driver/DriverInstance.h"

#include <gtest/gtest.h>

#include "FakeNft.h"
#include "platform/base/AtomicFile.h"
#include "support/TestSupport.h"
#include "platform/capturekit/driver/RedirectionDriver.h"
#include "platform/capturekit/driver/RedirectedSocket.h"

namespace corvane::kit {
namespace {

using fakes::FakeNft;

TEST(DriverInstanceName, OnlyThePrefixFollowedByDigitsIsAnInstance) {
    struct Case {
        std::string name;
        bool instance;
    };
    const Case cases[] = {
        {"CorvaneSdk", true},          {"CorvaneSdk7142", true},       {"corvanesdk12", true},
        {"CORVANESDK0", true},         {"CorvaneSdk7a", false},        {"CorvaneSdk7 ", false},
        {"CorvaneSd", false},          {"CorvaneSdk-1", false},        {"XCorvaneSdk1", false},
        {"", false},                   {"CorvaneSdk1;flush", false},    {"CorvaneSdk\n1", false},
        {"CorvaneSdk" + std::string(245, '1'), true},
        {"CorvaneSdk" + std::string(246, '1'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDriverInstanceName(c.name), c.instance) << '"' << c.name << '"';
}

TEST(DriverInstanceName, BuiltFromTheFourVersionNumbers) {
    EXPECT_EQ(MakeDriverInstanceName({7, 1, 4, 2}), "CorvaneSdk7142");
    EXPECT_EQ(MakeDriverInstanceName({65535, 0, 10, 1}), "CorvaneSdk655350101");
    EXPECT_TRUE(IsDriverInstanceName(MakeDriverInstanceName({65535, 65535, 65535, 65535})));
}

TEST(DriverInstanceName, VersionLineOfTheTemplate) {
    struct Case {
        const char* text;
        std::optional<DriverVersion> version;
    };
    const Case cases[] = {
        {"# CORVANE-DRIVER-VERSION 7.1.4.2\ntable", DriverVersion{7, 1, 4, 2}},
        {"# CORVANE-DRIVER-VERSION 1.0.0.0\r\n", DriverVersion{1, 0, 0, 0}},
        {"# CORVANE-DRIVER-VERSION 65535.0.0.9", DriverVersion{65535, 0, 0, 9}},
        {"# CORVANE-DRIVER-VERSION 7.1.4", std::nullopt},
        {"# CORVANE-DRIVER-VERSION 7.1.4.2.1", std::nullopt},
        {"# CORVANE-DRIVER-VERSION 65536.0.0.0", std::nullopt},
        {"# CORVANE-DRIVER-VERSION -1.0.0.0", std::nullopt},
        {"# CORVANE-DRIVER-VERSION 1.0.0.0 ", std::nullopt},
        {"# CORVANE-DRIVER-VERSION 1..0.0", std::nullopt},
        {"table inet x {}\n# CORVANE-DRIVER-VERSION 1.0.0.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDriverVersion(c.text), c.version) << c.text;
}

TEST(DriverInstanceName, PackagedTemplateOfTheBuildIsValid) {
    auto version = ReadFileVersionNumbers(CORVANE_DRIVER_TEMPLATE);
    ASSERT_TRUE(version.has_value());
    auto text = ReadWholeFile(CORVANE_DRIVER_TEMPLATE);
    ASSERT_TRUE(text.ok());
    auto filled = RedirectionDriver::FillTemplate(text.value(), MakeDriverInstanceName(*version), kKitSocketMark);
    ASSERT_TRUE(filled.ok()) << filled.error();
    EXPECT_NE(filled.value().find("meta mark 0x43564e45 return"), std::string::npos);
    EXPECT_EQ(filled.value().find('@'), std::string::npos);
}

TEST(DriverInstanceName, MalformedTemplatesAreRefused) {
    const std::string good = "# CORVANE-DRIVER-VERSION 1.0.0.0\ntable inet @TABLE@ {\n chain kit_redirect {\n }\n"
                             " chain kit_filter_out {\n }\n chain kit_filter_in {\n }\n chain o { meta mark @MARK@ return }\n}\n";
    ASSERT_TRUE(RedirectionDriver::FillTemplate(good, "CorvaneSdk1000", 1).ok());
    const std::pair<const char*, std::string> bad[] = {
        {"no version", good.substr(good.find('\n') + 1)},
        {"second table", good + "table ip other {\n}\n"},
        {"missing kit chain", std::string(good).replace(good.find("kit_filter_in"), 13, "kit_other_ch")},
        {"no mark exemption", std::string(good).replace(good.find("@MARK@"), 6, "0x1")},
        {"unknown placeholder", good + "# @PORT@\n"},
        {"second table before", std::string(good).insert(good.find('\n') + 1, "table ip other {\n}\n")},
        {"a command outside the table", good + "flush ruleset\n"},
        {"a command inside the table", std::string(good).replace(good.find(" chain o"), 0, " delete table ip x\n")},
        {"an include", good + "include \"/etc/nftables.conf\"\n"},
    };
    for (const auto& [what, text] : bad)
        EXPECT_FALSE(RedirectionDriver::FillTemplate(text, "CorvaneSdk1000", 1).ok()) << what;
    EXPECT_FALSE(RedirectionDriver::FillTemplate(good, "CorvaneSdk1000 {", 1).ok());
}

class PrepareTest : public ::testing::Test {
protected:
    corvane::test::TempDir dir;
    FakeNft nft;
    std::vector<std::string> lines;
    DriverFiles files{dir / "drv2-netfilter2.nft", dir / "drivers"};
    RedirectionDriver driver{nft, {files.installFolder, kKitSocketMark, 1000},
                             [this](const std::string& l) { lines.push_back(l); }};

    bool Logged(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(PrepareTest, CopiesChecksAndRegistersTheInstance) {
    corvane::test::WriteFile(files.packagedPath, corvane::test::ReadFile(CORVANE_DRIVER_TEMPLATE));
    auto name = GetCurrentDriverInstanceName(files);
    ASSERT_TRUE(name.has_value());
    ASSERT_TRUE(PrepareDriverInstance(*name, files, driver));
    EXPECT_EQ(corvane::test::ReadFile(*InstalledDriverPath(files.installFolder, *name)), corvane::test::ReadFile(files.packagedPath));
    ASSERT_EQ(nft.calls.size(), 1u);
    EXPECT_NE(nft.calls[0].input.find("table inet " + *name + " {"), std::string::npos);
    EXPECT_TRUE(nft.tables.count(*name));
}

TEST_F(PrepareTest, RefusedRegistrationIsLoggedButPreparationHolds) {
    corvane::test::WriteFile(files.packagedPath, corvane::test::ReadFile(CORVANE_DRIVER_TEMPLATE));
    nft.refuse = true;
    EXPECT_TRUE(PrepareDriverInstance("CorvaneSdk1000", files, driver));
    EXPECT_TRUE(Logged("Transparent capture is off: nftables refused to register CorvaneSdk1000"));
    EXPECT_TRUE(Logged("nf_registerDriver returned 3 for CorvaneSdk1000"));
}

TEST_F(PrepareTest, TemplateWithoutVersionFailsVerificationAndRegistersNothing) {
    corvane::test::WriteFile(files.packagedPath, "table inet @TABLE@ {\n}\n");
    EXPECT_FALSE(PrepareDriverInstance("CorvaneSdk1000", files, driver));
    EXPECT_TRUE(Logged("Driver file verification failed. name=CorvaneSdk1000 copyError=0"));
    EXPECT_TRUE(nft.calls.empty());
}

TEST_F(PrepareTest, MissingInputsFailWithTheirLine) {
    EXPECT_FALSE(PrepareDriverInstance("", files, driver));
    DriverFiles noPackage{"", files.installFolder};
    EXPECT_FALSE(PrepareDriverInstance("CorvaneSdk1000", noPackage, driver));
    EXPECT_TRUE(Logged("Failed to resolve packaged driver path for CorvaneSdk1000"));
    corvane::test::WriteFile(files.packagedPath, corvane::test::ReadFile(CORVANE_DRIVER_TEMPLATE));
    EXPECT_FALSE(PrepareDriverInstance("CorvaneSdk7a", files, driver));
    EXPECT_TRUE(Logged("Failed to resolve system driver path for CorvaneSdk7a"));
    EXPECT_FALSE(PrepareDriverInstance("CorvaneSdk1000", {dir / "absent.nft", files.installFolder}, driver));
    EXPECT_TRUE(Logged("copyError=2"));
    EXPECT_TRUE(nft.calls.empty());
}

TEST_F(PrepareTest, DriverOperationsRefuseInvalidNamesBeforeRunningNft) {
    EXPECT_EQ(driver.Register("CorvaneSdk1; flush ruleset"), kDriverBadName);
    EXPECT_EQ(driver.Unregister("other"), kDriverBadName);
    EXPECT_EQ(driver.SetRules("CorvaneSdk7a", 8866, {}), kDriverBadName);
    EXPECT_EQ(driver.ClearRules(""), kDriverBadName);
    EXPECT_TRUE(nft.calls.empty());
    EXPECT_EQ(driver.Register("CorvaneSdk1000"), kDriverNoTemplate);
    EXPECT_TRUE(nft.calls.empty());
}

TEST_F(PrepareTest, SetRulesSendsOneBatchAndSaysWhatNftablesCannotMatch) {
    KitRule all;
    all.protocol = kProtocolTcp;
    all.direction = kDirectionBoth;
    all.filteringFlag = kFilterAndReport;
    KitRule tunnel = all;
    tunnel.filteringFlag = kFilterAllow;
    tunnel.processName = "openvpn.exe";
    ASSERT_EQ(driver.SetRules("CorvaneSdk1000", 8866, {all, tunnel}), kDriverOk);
    ASSERT_EQ(nft.calls.size(), 1u);
    EXPECT_EQ(nft.calls[0].args, (std::vector<std::string>{"-f", "-"}));
    EXPECT_NE(nft.calls[0].input.find("add rule inet CorvaneSdk1000 kit_redirect meta l4proto tcp redirect to :8866\n"),
              std::string::npos);
    EXPECT_TRUE(Logged("Kit rule list: 1 rule(s) name a process"));

    EXPECT_EQ(driver.SetRules("CorvaneSdk1000", 0, {all}), kDriverFailed);
    EXPECT_EQ(nft.calls.size(), 1u);
    nft.refuse = true;
    EXPECT_EQ(driver.SetRules("CorvaneSdk1000", 8866, {all}), kDriverRefused);
}

TEST_F(PrepareTest, FailingRegistrationSaysTheKitStaysAnExplicitProxy) {
    corvane::test::WriteFile(files.packagedPath, corvane::test::ReadFile(CORVANE_DRIVER_TEMPLATE));
    SpawnNftRunner missing("/nonexistent/nft");
    RedirectionDriver broken(missing, driver.settings(), [this](const std::string& l) { lines.push_back(l); });
    EXPECT_TRUE(PrepareDriverInstance("CorvaneSdk1000", files, broken));
    EXPECT_TRUE(Logged("Transparent capture is off: nftables could not register CorvaneSdk1000"));
    EXPECT_TRUE(Logged("explicit proxy only"));
}

TEST(RemoveInstanceArgv, FixedArgvForAValidNameOnly) {
    EXPECT_EQ(RemoveInstanceArgv("/usr/sbin/nft", "CorvaneSdk1000"),
              (std::vector<std::string>{"/usr/sbin/nft", "delete", "table", "inet", "CorvaneSdk1000"}));
    EXPECT_TRUE(RemoveInstanceArgv("/usr/sbin/nft", "CorvaneSdk1000 ; x").empty());
}

}  // namespace
}  // namespace corvane::kit
