#pragma once
// The workbook library (libxlsxwriter, and the libcrypto it links) is loaded
// with the first Excel export, not at every start of the program: a module
// of our own links it and hands over the few library calls the export makes.

#include <xlsxwriter.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct WorkbookLibraryApi {
    // kWorkbookLibraryAbi as the module was built; a module of another build
    // is refused rather than called.
    uint64_t Abi = 0;
    lxw_workbook* (*NewWorkbook)(const char* path, lxw_workbook_options* options) = nullptr;
    lxw_worksheet* (*AddWorksheet)(lxw_workbook* workbook, const char* name) = nullptr;
    lxw_error (*WriteString)(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const char* text,
                             lxw_format* format) = nullptr;
    lxw_error (*WriteNumber)(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, double number,
                             lxw_format* format) = nullptr;
    lxw_error (*SetColumn)(lxw_worksheet* sheet, lxw_col_t first, lxw_col_t last, double width,
                           lxw_format* format) = nullptr;
    lxw_error (*Close)(lxw_workbook* workbook) = nullptr;
    char* (*ErrorText)(lxw_error error) = nullptr;
};

inline constexpr uint64_t kWorkbookLibraryAbi =
    1ull << 48 | sizeof(WorkbookLibraryApi) << 32 | sizeof(lxw_workbook_options) << 16 | LXW_COL_MAX;
inline constexpr char kWorkbookLibrarySymbol[] = "corvane_workbook_library";
inline constexpr char kWorkbookLibraryModuleName[] = "libcorvane_workbook.so";

// Loads the module found among `candidates` (ModuleCandidates) and checks
// its table; null with the reason in `error` when it cannot be used.
const WorkbookLibraryApi* OpenWorkbookLibrary(const std::vector<std::string>& candidates, std::string* error);

// The program's module, looked up and loaded once; null (with the reason in
// `error` when given) when it cannot be loaded.
const WorkbookLibraryApi* LoadWorkbookLibrary(std::string* error = nullptr);

}  // namespace corvane
