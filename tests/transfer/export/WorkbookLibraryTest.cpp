// libxlsxwriter comes in with the workbook module on the first Excel export,
// not with the program: this binary links no libxlsxwriter of its own. A
// missing module is an error, not a crash.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/ProgramModule.h"
#include "support/MappedLibraries.h"
#include "support/TestSupport.h"
#include "ui/transfer/export/WorkbookLibrary.h"

namespace corvane {
namespace {

// First in this file: nothing before it has asked for the library.
TEST(WorkbookLibrary, MappedOnlyWithTheFirstUseAndWritesAWorkbook) {
    ASSERT_FALSE(test::IsLibraryMapped("libxlsxwriter")) << "nothing has asked for the library yet";
    std::string error;
    const WorkbookLibraryApi* library = LoadWorkbookLibrary(&error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_TRUE(test::IsLibraryMapped("libxlsxwriter"));

    test::TempDir dir;
    const std::string path = dir.path() + "/book.xlsx";
    lxw_workbook* workbook = library->NewWorkbook(path.c_str(), nullptr);
    ASSERT_NE(workbook, nullptr);
    lxw_worksheet* sheet = library->AddWorksheet(workbook, nullptr);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(library->WriteString(sheet, 0, 0, "text", nullptr), LXW_NO_ERROR);
    EXPECT_EQ(library->WriteNumber(sheet, 1, 0, 2.5, nullptr), LXW_NO_ERROR);
    EXPECT_EQ(library->WriteNumber(sheet, LXW_ROW_MAX, 0, 1, nullptr), LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
    EXPECT_STRNE(library->ErrorText(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE), "");
    ASSERT_EQ(library->Close(workbook), LXW_NO_ERROR);
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "PK") << "a workbook is a zip archive";
}

TEST(WorkbookLibrary, AMissingModuleIsNamed) {
    test::TempDir dir;
    std::string error;
    EXPECT_EQ(OpenWorkbookLibrary(ModuleCandidates(dir.path() + "/", kWorkbookLibraryModuleName, ""), &error),
              nullptr);
    EXPECT_NE(error.find(std::string(kWorkbookLibraryModuleName) + " is not installed"), std::string::npos) << error;
}

}  // namespace
}  // namespace corvane
