#include "ui/transfer/export/WorkbookLibrary.h"

#include "platform/base/ProgramModule.h"

namespace corvane {

const WorkbookLibraryApi* OpenWorkbookLibrary(const std::vector<std::string>& candidates, std::string* error) {
    return OpenModuleTable<WorkbookLibraryApi>(candidates, kWorkbookLibraryModuleName, kWorkbookLibrarySymbol,
                                               kWorkbookLibraryAbi, error);
}

const WorkbookLibraryApi* LoadWorkbookLibrary(std::string* error) {
    return LoadModuleTable<WorkbookLibraryApi>(CORVANE_WORKBOOK_MODULE, kWorkbookLibraryModuleName,
                                               kWorkbookLibrarySymbol, kWorkbookLibraryAbi, error);
}

}  // namespace corvane
