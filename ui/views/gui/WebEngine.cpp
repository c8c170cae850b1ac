#include "ui/views/gui/WebEngine.h"

#include <dlfcn.h>

#include <mutex>

namespace corvane {
namespace {

// The module is never unloaded: web views it made may outlive any owner.
struct EngineModule {
    void* handle = nullptr;
    CreateWebViewFn create = nullptr;
    std::string error;
};

EngineModule& Engine() {
    static EngineModule module;
    static std::once_flag once;
    std::call_once(once, [] {
        // The path is fixed when the program is built, never taken from
        // the environment or the command line.
        module.handle = ::dlopen(CORVANE_WEB_ENGINE_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!module.handle) {
            const char* why = ::dlerror();
            module.error = why ? why : "the web engine module could not be loaded";
            return;
        }
        module.create = reinterpret_cast<CreateWebViewFn>(::dlsym(module.handle, kCreateWebViewSymbol));
        if (!module.create) module.error = "the web engine module has no entry";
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
