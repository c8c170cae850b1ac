#include "ui/transfer/export/WorkbookLibrary.h"

#include <mutex>

#include "platform/base/ProgramModule.h"

namespace corvane {
namespace {

struct LibraryModule {
    const WorkbookLibraryApi* api = nullptr;
    std::string error;
};

LibraryModule& Library() {
    static LibraryModule module;
    static std::once_flag once;
    std::call_once(once, [] {
        module.api = OpenWorkbookLibrary(
            ModuleCandidates(ProgramFolder(), kWorkbookLibraryModuleName, CORVANE_WORKBOOK_MODULE), &module.error);
    });
    return module;
}

}  // namespace

const WorkbookLibraryApi* OpenWorkbookLibrary(const std::vector<std::string>& candidates, std::string* error) {
    using Entry = const WorkbookLibraryApi* (*)();
    auto entry = reinterpret_cast<Entry>(
        LoadModuleEntry(candidates, kWorkbookLibraryModuleName, kWorkbookLibrarySymbol, error));
    if (!entry) return nullptr;
    const WorkbookLibraryApi* api = entry();
    if (!api || api->Abi != kWorkbookLibraryAbi || !api->NewWorkbook || !api->AddWorksheet || !api->WriteString ||
        !api->WriteNumber || !api->SetColumn || !api->Close || !api->ErrorText) {
        if (error) *error = std::string("the module ") + kWorkbookLibraryModuleName + " belongs to another build";
        return nullptr;
    }
    return api;
}

const WorkbookLibraryApi* LoadWorkbookLibrary(std::string* error) {
    LibraryModule& module = Library();
    if (!module.api && error) *error = module.error;
    return module.api;
}

}  // namespace corvane
