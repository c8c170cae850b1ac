#include "platform/http/HttpEngine.h"

#include <mutex>

#include "platform/base/ProgramModule.h"

namespace corvane::http {
namespace {

struct EngineModule {
    const HttpEngineApi* api = nullptr;
    std::string error;
};

EngineModule& Engine() {
    static EngineModule module;
    static std::once_flag once;
    std::call_once(once, [] {
        module.api = OpenHttpEngine(ModuleCandidates(ProgramFolder(), kHttpEngineModuleName, CORVANE_HTTP_ENGINE_MODULE),
                                    &module.error);
    });
    return module;
}

std::string Unavailable(const std::string& why) { return "The HTTP engine is not available: " + why; }

}  // namespace

const HttpEngineApi* OpenHttpEngine(const std::vector<std::string>& candidates, std::string* error) {
    using Entry = const HttpEngineApi* (*)();
    auto entry = reinterpret_cast<Entry>(LoadModuleEntry(candidates, kHttpEngineModuleName, kHttpEngineSymbol, error));
    if (!entry) return nullptr;
    const HttpEngineApi* api = entry();
    if (!api || api->Abi != kHttpEngineAbi || !api->Perform || !api->SplitUrl) {
        if (error) *error = std::string("the module ") + kHttpEngineModuleName + " belongs to another build";
        return nullptr;
    }
    return api;
}

const HttpEngineApi* LoadHttpEngine(std::string* error) {
    EngineModule& module = Engine();
    if (!module.api && error) *error = module.error;
    return module.api;
}

TransferResult PerformTransfer(const TransferRequest& request, TransferEvents* events, const CancelToken* cancel) {
    std::string why;
    const HttpEngineApi* api = LoadHttpEngine(&why);
    if (api) return api->Perform(request, events, cancel);
    TransferResult result;
    result.Code = CURLE_FAILED_INIT;
    result.Text = Unavailable(why);
    return result;
}

Result<UrlParts> SplitHttpUrl(std::string_view text) {
    std::string why;
    const HttpEngineApi* api = LoadHttpEngine(&why);
    if (api) return api->SplitUrl(text);
    return Fail(Unavailable(why));
}

}  // namespace corvane::http
