#include "platform/certstore/CertificateStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestCertificates.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::MakeSelfSignedDer;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

Certificate Make(const std::optional<std::string>& cn, long serial = 1) {
    auto cert = ParseCertificate(MakeSelfSignedDer(cn, serial));
    EXPECT_TRUE(cert.ok());
    return cert.value();
}

TEST(CertificateTest, DerAndPemGiveTheSameCertificate) {
    std::string der = MakeSelfSignedDer(std::string("Example Root"));
    auto fromDer = ParseCertificate(der);
    ASSERT_TRUE(fromDer.ok());
    EXPECT_EQ(fromDer.value().commonName, "Example Root");
    EXPECT_EQ(fromDer.value().fingerprint.size(), 64u);
    auto fromPem = ParseCertificate(fromDer.value().ToPem());
    ASSERT_TRUE(fromPem.ok());
    EXPECT_EQ(fromPem.value().der, der);
    EXPECT_EQ(fromPem.value().fingerprint, fromDer.value().fingerprint);
}

TEST(CertificateTest, BadInputIsAnError) {
    EXPECT_FALSE(ParseCertificate("").ok());
    EXPECT_FALSE(ParseCertificate("not a certificate").ok());
    EXPECT_FALSE(ParseCertificate(std::string(300 * 1024, 'x')).ok());
    EXPECT_FALSE(ParsePemBundle("-----BEGIN CERTIFICATE-----\nAAAA\n").ok());
    auto noCn = ParseCertificate(MakeSelfSignedDer(std::nullopt));
    ASSERT_TRUE(noCn.ok());
    EXPECT_EQ(noCn.value().commonName, std::nullopt);
}

class FolderStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    FolderCertificateStore store{{dir / "store", {}, 5000}};
};

TEST_F(FolderStoreTest, ImportListDelete) {
    Certificate a = Make(std::string("A"), 1), b = Make(std::string("B"), 2);
    auto first = store.Import(a, "a");
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.value());
    auto again = store.Import(a, "a");
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value());  // already there: nothing changed
    ASSERT_TRUE(store.Import(b, "b").ok());
    struct stat st{};
    ASSERT_EQ(stat((dir / "store/a.crt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    auto listing = store.Enumerate();
    ASSERT_TRUE(listing.ok());
    ASSERT_EQ(listing.value().certificates.size(), 2u);
    EXPECT_EQ(listing.value().certificates[0].certificate.fingerprint, a.fingerprint);
    ASSERT_TRUE(store.Delete(listing.value().certificates[0]).ok());
    auto after = store.Enumerate();
    ASSERT_EQ(after.value().certificates.size(), 1u);
    EXPECT_EQ(after.value().certificates[0].certificate.commonName, "B");
}

TEST_F(FolderStoreTest, DeletingFromABundleKeepsTheOthers) {
    Certificate a = Make(std::string("A"), 1), b = Make(std::string("B"), 2);
    ASSERT_TRUE(EnsureFolder(dir / "store").ok());
    WriteFile(dir / "store/bundle.crt", a.ToPem() + b.ToPem());
    WriteFile(dir / "store/junk.crt", "garbage");
    WriteFile(dir / "store/ignored.pem", a.ToPem());  // not picked up by the update tool, not ours to list
    auto listing = store.Enumerate();
    ASSERT_TRUE(listing.ok());
    ASSERT_EQ(listing.value().certificates.size(), 2u);
    EXPECT_EQ(listing.value().unreadableFiles, std::vector<std::string>{dir / "store/junk.crt"});
    ASSERT_TRUE(store.Delete(listing.value().certificates[0]).ok());
    auto rest = ParsePemBundle(ReadFile(dir / "store/bundle.crt"));
    ASSERT_TRUE(rest.ok());
    ASSERT_EQ(rest.value().size(), 1u);
    EXPECT_EQ(rest.value()[0].fingerprint, b.fingerprint);
}

TEST_F(FolderStoreTest, RefusesUnsafeNamesAndChangedFiles) {
    Certificate a = Make(std::string("A"), 1);
    for (const char* stem : {"../escape", "a/b", "", ".hidden", "sp ace"}) {
        SCOPED_TRACE(stem);
        EXPECT_FALSE(store.Import(a, stem).ok());
    }
    ASSERT_TRUE(store.Import(a, "a").ok());
    auto listing = store.Enumerate();
    ASSERT_TRUE(listing.ok());
    // Replaced behind our back: the listed certificate is gone, the new one stays.
    Certificate other = Make(std::string("Other"), 9);
    WriteFile(dir / "store/a.crt", other.ToPem());
    EXPECT_FALSE(store.Delete(listing.value().certificates[0]).ok());
    EXPECT_TRUE(ParseCertificate(ReadFile(dir / "store/a.crt")).ok());
}

TEST_F(FolderStoreTest, MissingFolderIsAnError) { EXPECT_FALSE(store.Enumerate().ok()); }

TEST(FolderStoreCommitTest, RunsTheUpdateProgramWithItsFixedArgv) {
    TempDir dir;
    std::string script = dir / "update";
    WriteFile(script, "#!/bin/sh\necho \"$0 $#\" >> \"" + dir / "calls" + "\"\n");
    chmod(script.c_str(), 0755);
    FolderCertificateStore store({dir / "store", {script}, 5000});
    ASSERT_TRUE(store.Commit().ok());
    EXPECT_EQ(ReadFile(dir / "calls"), script + " 0\n");

    WriteFile(script, "#!/bin/sh\nexit 4\n");
    auto failed = store.Commit();
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("4"), std::string::npos);
}

TEST(RootStoreSettingsTest, ModesAndOverrides) {
    ScopedEnv folder("CORVANE_CA_STORE_DIR", std::nullopt);
    ScopedEnv program("CORVANE_CA_UPDATE_PROGRAM", std::nullopt);
    ScopedEnv data("CORVANE_DATA_DIR", "/data");
    auto system = RootStoreSettings(RunMode::System);
    EXPECT_EQ(system.folder, "/usr/local/share/ca-certificates");
    EXPECT_EQ(system.updateCommand, std::vector<std::string>{"/usr/sbin/update-ca-certificates"});
    auto embedded = RootStoreSettings(RunMode::Embedded);
    EXPECT_EQ(embedded.folder, "/data/Cert/Trusted");
    EXPECT_TRUE(embedded.updateCommand.empty());

    ScopedEnv folder2("CORVANE_CA_STORE_DIR", "/tmp/x");
    ScopedEnv program2("CORVANE_CA_UPDATE_PROGRAM", "");
    auto overridden = RootStoreSettings(RunMode::System);
    EXPECT_EQ(overridden.folder, "/tmp/x");
    EXPECT_TRUE(overridden.updateCommand.empty());
}

TEST(RootStoreHoldsTest, FindsTheCertificateByFingerprint) {
    TempDir dir;
    ScopedEnv folder("CORVANE_CA_STORE_DIR", dir / "store");
    ScopedEnv program("CORVANE_CA_UPDATE_PROGRAM", "");
    const std::string held = MakeSelfSignedDer(std::string("Held"), 1);
    // The same subject and serial with a key of its own is another certificate.
    const std::string other = MakeSelfSignedDer(std::string("Held"), 1);
    // No store folder yet: the question cannot be answered.
    EXPECT_FALSE(RootStoreHolds(RunMode::Embedded, held).ok());

    const Certificate heldCertificate = ParseCertificate(held).value();
    ASSERT_TRUE(OpenRootStore(RunMode::Embedded)->Import(heldCertificate, "held").ok());
    struct Case {
        std::string bytes;
        bool ok;
        bool holds;
    };
    const Case cases[] = {
        {held, true, true},
        {heldCertificate.ToPem(), true, true},
        {other, true, false},
        {"not a certificate", false, false},
    };
    for (const Case& c : cases) {
        Result<bool> answer = RootStoreHolds(RunMode::Embedded, c.bytes);
        ASSERT_EQ(answer.ok(), c.ok) << c.bytes.size();
        if (c.ok) {
            EXPECT_EQ(answer.value(), c.holds) << c.bytes.size();
        }
    }
}

}  // namespace
}  // namespace corvane
