// The workbook module: the only code of the program that links libxlsxwriter.

#include "ui/transfer/export/WorkbookLibrary.h"

namespace {

const corvane::WorkbookLibraryApi kApi{corvane::kWorkbookLibraryAbi, workbook_new_opt, workbook_add_worksheet,
                                       worksheet_write_string, worksheet_write_number, worksheet_set_column,
                                       workbook_close, lxw_strerror};

}  // namespace

extern "C" __attribute__((visibility("default"))) const corvane::WorkbookLibraryApi* corvane_workbook_library() {
    return &kApi;
}
