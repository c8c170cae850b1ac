#include "platform/http/HttpEngine.h"

#include "platform/base/ProgramModule.h"

namespace corvane::http {
namespace {

std::string Unavailable(const std::string& why) { return "The HTTP engine is not available: " + why; }

}  // namespace

const HttpEngineApi* OpenHttpEngine(const std::vector<std::string>& candidates, std::string* error) {
    return OpenModuleTable<HttpEngineApi>(candidates, kHttpEngineModuleName, kHttpEngineSymbol, kHttpEngineAbi, error);
}

const HttpEngineApi* LoadHttpEngine(std::string* error) {
    return LoadModuleTable<HttpEngineApi>(CORVANE_HTTP_ENGINE_MODULE, kHttpEngineModuleName, kHttpEngineSymbol,
                                          kHttpEngineAbi, error);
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
