// libcurl comes in with the HTTP engine module on the first request or
// address split, not with the program: this binary links no libcurl of its
// own. A module that is missing or is not ours is an error, not a crash.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/ProgramModule.h"
#include "platform/http/HttpEngine.h"
#include "support/MappedLibraries.h"
#include "support/TestSupport.h"

namespace corvane::http {
namespace {

// First in this file: nothing before it has asked for the engine.
TEST(HttpEngine, LibcurlIsMappedOnlyWithTheFirstUse) {
    ASSERT_FALSE(test::IsLibraryMapped("libcurl")) << "nothing has asked for the engine yet";
    Result<UrlParts> parts = SplitHttpUrl("localhost:8080/x");
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_EQ(parts.value().Url, "http://localhost:8080/x");
    EXPECT_EQ(parts.value().Port, 8080);
    EXPECT_TRUE(test::IsLibraryMapped("libcurl"));
    EXPECT_TRUE(test::IsLibraryMapped(kHttpEngineModuleName));

    // A transfer goes through the same engine and reports libcurl's errors.
    TransferRequest request;
    request.Url = "ftp://127.0.0.1/";
    TransferResult result = PerformTransfer(request);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Code, CURLE_URL_MALFORMAT) << result.Text;
    std::string error;
    EXPECT_NE(LoadHttpEngine(&error), nullptr) << error;
}

TEST(HttpEngine, AMissingModuleIsNamed) {
    test::TempDir dir;
    std::string error;
    EXPECT_EQ(OpenHttpEngine(ModuleCandidates(dir.path() + "/", kHttpEngineModuleName, ""), &error), nullptr);
    EXPECT_NE(error.find(std::string(kHttpEngineModuleName) + " is not installed"), std::string::npos) << error;
}

TEST(HttpEngine, AModuleOfAnotherBuildOrWithoutTheEntryIsRefused) {
    // A module whose table was laid out by another build.
    test::TempDir dir;
    const std::string path = dir.path() + "/" + kHttpEngineModuleName;
    std::filesystem::copy_file(CORVANE_STALE_HTTP_ENGINE, path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    std::string error;
    EXPECT_EQ(OpenHttpEngine({path}, &error), nullptr);
    EXPECT_NE(error.find("another build"), std::string::npos) << error;

    error.clear();
    EXPECT_EQ(LoadModuleEntry({path}, kHttpEngineModuleName, "corvane_no_such_entry", &error), nullptr);
    EXPECT_NE(error.find("has no entry"), std::string::npos) << error;
}

}  // namespace
}  // namespace corvane::http
