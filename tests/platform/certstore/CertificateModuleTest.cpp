// The desktop program's root-store question goes through the certificate
// module, loaded with the first question; a missing module is an error, not
// a crash.

#include <gtest/gtest.h>

#include "TestCertificates.h"
#include "platform/base/ProgramModule.h"
#include "platform/certstore/CertificateModule.h"
#include "platform/certstore/CertificateStore.h"
#include "support/MappedLibraries.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

// First in this file: nothing before it has asked for the module.
TEST(CertificateModule, LoadedWithTheFirstQuestionAndAnswersIt) {
    test::TempDir dir;
    test::ScopedEnv folder("CORVANE_CA_STORE_DIR", dir / "store");
    test::ScopedEnv program("CORVANE_CA_UPDATE_PROGRAM", "");
    const std::string held = test::MakeSelfSignedDer(std::string("Held"), 1);
    ASSERT_TRUE(OpenRootStore(RunMode::Embedded)->Import(ParseCertificate(held).value(), "held").ok());

    ASSERT_FALSE(test::IsLibraryMapped(kCertificateModuleName));
    std::string error;
    const CertificateModuleApi* module = LoadCertificateModule(&error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_TRUE(test::IsLibraryMapped(kCertificateModuleName));
    Result<bool> yes = module->RootStoreHolds(RunMode::Embedded, held);
    ASSERT_TRUE(yes.ok()) << yes.error();
    EXPECT_TRUE(yes.value());
    Result<bool> no = module->RootStoreHolds(RunMode::Embedded, test::MakeSelfSignedDer(std::string("Other"), 2));
    ASSERT_TRUE(no.ok()) << no.error();
    EXPECT_FALSE(no.value());
    EXPECT_FALSE(module->RootStoreHolds(RunMode::Embedded, "not a certificate").ok());
}

TEST(CertificateModule, AMissingModuleIsNamed) {
    test::TempDir dir;
    std::string error;
    EXPECT_EQ(OpenCertificateModule(ModuleCandidates(dir.path() + "/", kCertificateModuleName, ""), &error), nullptr);
    EXPECT_NE(error.find(std::string(kCertificateModuleName) + " is not installed"), std::string::npos) << error;
}

}  // namespace
}  // namespace corvane
