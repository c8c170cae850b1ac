#include "service/RootCertificate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../platform/certstore/TestCertificates.h"
#include "platform/certstore/CertificateStore.h"
#include "platform/registry/Registry.h"
#include "service/LogDiagnostic.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::MakeSelfSignedDer;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Delegates to a real folder store; the import can be made to fail.
class ImportFailingStore final : public CertificateStore {
public:
    explicit ImportFailingStore(CertificateStore& inner) : inner_(inner) {}
    std::string Describe() const override { return inner_.Describe(); }
    Result<StoreListing> Enumerate() override { return inner_.Enumerate(); }
    Result<bool> Import(const Certificate&, const std::string&) override { return Fail(std::string("no rights")); }
    Status Delete(const StoredCertificate& e) override { return inner_.Delete(e); }
    Status Commit() override { return inner_.Commit(); }

private:
    CertificateStore& inner_;
};

class RootCertificateTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv user{"CORVANE_REGISTRY_USER_DIR", dir / "user"};
    ScopedEnv machine{"CORVANE_REGISTRY_MACHINE_DIR", dir / "machine"};
    ScopedEnv logs{"CORVANE_LOG_DIR", dir / "logs"};
    ScopedEnv mode{"CORVANE_MODE", std::nullopt};
    FolderCertificateStore store{{dir / "store", {}, 5000}};

    void SetUp() override {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                        .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1))
                        .ok());
        ASSERT_TRUE(EnsureFolder(dir / "store").ok());
    }
    std::string Log() { return ReadFile(DiagnosticLogPath()); }
    // Puts a certificate file into the store as something else left it there.
    std::string Plant(const std::string& file, const std::optional<std::string>& cn, long serial) {
        auto cert = ParseCertificate(MakeSelfSignedDer(cn, serial));
        WriteFile(dir / ("store/" + file), cert.value().ToPem());
        return cert.value().fingerprint;
    }
    std::vector<std::string> CommonNames() {
        std::vector<std::string> names;
        auto listing = store.Enumerate();
        for (const auto& e : listing.value().certificates)
            names.push_back(e.certificate.commonName.value_or("<none>"));
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(MatchRootCertificateNamesTest, Table) {
    struct Case {
        const char* cn;
        bool match;
    } cases[] = {
        {"CORVANE CA for DEBUG ONLY", true},
        {"corvane ca FOR debug only", true},
        {"CORVANE CA for DEBUG ONLY 3", true},
        {"CORVANE CA for DEBUG", false},
        {"", false},
        {"XCORVANE CA for DEBUG ONLY", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cn);
        EXPECT_EQ(MatchRootCertificateNames(c.cn), c.match);
    }
}

TEST_F(RootCertificateTest, ReplacesEveryEarlierCertificateAndLeavesOthersAlone) {
    Plant("old1.crt", std::string("CORVANE CA for DEBUG ONLY"), 11);
    Plant("old2.crt", std::string("corvane ca for debug only 2"), 12);
    Plant("old3.crt", std::string("Corvane CA For Debug Only 3"), 13);
    Plant("short.crt", std::string("CORVANE CA for DEBUG"), 14);
    Plant("nocn.crt", std::nullopt, 15);
    std::string current = MakeSelfSignedDer(std::string("CORVANE CA for DEBUG ONLY 3"), 20);

    EXPECT_TRUE(RefreshRootCertificate(store, current));
    EXPECT_EQ(CommonNames(), (std::vector<std::string>{"<none>", "CORVANE CA for DEBUG", "CORVANE CA for DEBUG ONLY 3"}));
    auto listing = store.Enumerate().value();
    bool present = false;
    for (const auto& e : listing.certificates) present |= e.certificate.der == current;
    EXPECT_TRUE(present);
    EXPECT_NE(Log().find("Deleted 3 Corvane root certificate(s) before reimport."), std::string::npos);
    EXPECT_EQ(Log().find("did not leave"), std::string::npos);
}

TEST_F(RootCertificateTest, RefreshingTheSameCertificateTwiceKeepsOneCopy) {
    std::string current = MakeSelfSignedDer(std::string("CORVANE CA for DEBUG ONLY 3"), 20);
    EXPECT_TRUE(RefreshRootCertificate(store, current));
    EXPECT_TRUE(RefreshRootCertificate(store, current));
    EXPECT_EQ(store.Enumerate().value().certificates.size(), 1u);
    EXPECT_EQ(Log().find("Deleted"), std::string::npos);
}

TEST_F(RootCertificateTest, TrustIsRebuiltOnlyWhenTheStoreChanged) {
    const std::string script = dir / "update";
    WriteFile(script, "#!/bin/sh\necho run >> '" + dir / "runs" + "'\n");
    chmod(script.c_str(), 0755);
    FolderCertificateStore system({dir / "store", {script}, 5000});
    std::string current = MakeSelfSignedDer(std::string("CORVANE CA for DEBUG ONLY 3"), 20);
    EXPECT_TRUE(RefreshRootCertificate(system, current));
    EXPECT_TRUE(RefreshRootCertificate(system, current));  // every engine start does this
    EXPECT_EQ(ReadFile(dir / "runs"), "run\n");
    Plant("stale.crt", std::string("CORVANE CA for DEBUG ONLY"), 21);
    EXPECT_TRUE(RefreshRootCertificate(system, current));
    EXPECT_EQ(ReadFile(dir / "runs"), "run\nrun\n");
}

TEST_F(RootCertificateTest, DuplicateCopyUnderAnotherNameIsDeleted) {
    std::string current = MakeSelfSignedDer(std::string("CORVANE CA for DEBUG ONLY 3"), 20);
    WriteFile(dir / "store/copy.crt", ParseCertificate(current).value().ToPem());
    EXPECT_TRUE(RefreshRootCertificate(store, current));
    EXPECT_EQ(store.Enumerate().value().certificates.size(), 1u);
    EXPECT_NE(Log().find("Deleted 1 Corvane root certificate(s)"), std::string::npos);
}

TEST_F(RootCertificateTest, FailedImportKeepsTheEarlierCertificate) {
    Plant("old1.crt", std::string("CORVANE CA for DEBUG ONLY"), 11);
    ImportFailingStore failing(store);
    EXPECT_FALSE(RefreshRootCertificate(failing, MakeSelfSignedDer(std::string("CORVANE CA for DEBUG ONLY 3"), 20)));
    EXPECT_EQ(CommonNames(), std::vector<std::string>{"CORVANE CA for DEBUG ONLY"});
    EXPECT_NE(Log().find("Root certificate import did not leave an Corvane certificate in " + dir / "store" + "."),
              std::string::npos);
}

TEST_F(RootCertificateTest, RefusesACertificateThatIsNotOurs) {
    EXPECT_FALSE(RefreshRootCertificate(store, MakeSelfSignedDer(std::string("Evil Root"), 3)));
    EXPECT_FALSE(RefreshRootCertificate(store, "junk"));
    EXPECT_TRUE(store.Enumerate().value().certificates.empty());
}

TEST_F(RootCertificateTest, UnlistableStoreIsLoggedAndSkipped) {
    FolderCertificateStore missing({dir / "nowhere", {}, 5000});
    bool found = true;
    uint32_t deleted = 7;
    EXPECT_FALSE(ScanRootCertificates(missing, "during Corvane certificate cleanup", true, "", "", found, deleted));
    EXPECT_FALSE(found);
    EXPECT_EQ(deleted, 0u);
    EXPECT_NE(Log().find("Failed to open " + dir / "nowhere" + " during Corvane certificate cleanup."),
              std::string::npos);
}

TEST_F(RootCertificateTest, RefreshFromTheKitFileAndRemoval) {
    ScopedEnv data("CORVANE_DATA_DIR", dir / "data");
    std::string path = dir / "data/Cert/SSL/CORVANE CA for DEBUG ONLY 3.cer";
    ASSERT_TRUE(EnsureFolder(dir / "data/Cert/SSL").ok());
    WriteFile(path, MakeSelfSignedDer(std::string("CORVANE CA for DEBUG ONLY"), 5));
    Plant("other.crt", std::string("Someone Else"), 6);
    EXPECT_TRUE(RefreshRootCertificateFromFile(store, path));
    EXPECT_FALSE(RefreshRootCertificateFromFile(store, dir / "data/missing.cer"));

    EXPECT_EQ(RemoveRootCertificates(store), 1u);
    EXPECT_EQ(CommonNames(), std::vector<std::string>{"Someone Else"});
}

}  // namespace
}  // namespace corvane
