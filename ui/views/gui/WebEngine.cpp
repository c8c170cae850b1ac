#include "ui/views/gui/WebEngine.h"

#include <mutex>

#include "platform/base/ProgramModule.h"

namespace corvane {
namespace {

struct EngineModule {
    CreateWebViewFn create = nullptr;
    std::string error;
};

EngineModule& Engine() {
    static EngineModule module;
    static std::once_flag once;
    std::call_once(once, [] {
        module.create = reinterpret_cast<CreateWebViewFn>(
            LoadModuleEntry(ModuleCandidates(ProgramFolder(), kWebEngineModuleName, CORVANE_WEB_ENGINE_MODULE),
                            kWebEngineModuleName, kCreateWebViewSymbol, &module.error));
    });
    return module;
}

}  // namespace

CreateWebViewFn LoadWebEngine(std::string* error) {
    EngineModule& module = Engine();
    if (!module.create && error) *error = module.error;
    return module.create;
}

}  // namespace corvane
