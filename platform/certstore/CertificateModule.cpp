#include "platform/certstore/CertificateModule.h"

#include <mutex>

#include "platform/base/ProgramModule.h"

namespace corvane {
namespace {

struct LoadedModule {
    const CertificateModuleApi* api = nullptr;
    std::string error;
};

LoadedModule& Module() {
    static LoadedModule module;
    static std::once_flag once;
    std::call_once(once, [] {
        module.api = OpenCertificateModule(
            ModuleCandidates(ProgramFolder(), kCertificateModuleName, CORVANE_CERTIFICATE_MODULE), &module.error);
    });
    return module;
}

}  // namespace

const CertificateModuleApi* OpenCertificateModule(const std::vector<std::string>& candidates, std::string* error) {
    using Entry = const CertificateModuleApi* (*)();
    auto entry =
        reinterpret_cast<Entry>(LoadModuleEntry(candidates, kCertificateModuleName, kCertificateModuleSymbol, error));
    if (!entry) return nullptr;
    const CertificateModuleApi* api = entry();
    if (!api || api->Abi != kCertificateModuleAbi || !api->RootStoreHolds) {
        if (error) *error = std::string("the module ") + kCertificateModuleName + " belongs to another build";
        return nullptr;
    }
    return api;
}

const CertificateModuleApi* LoadCertificateModule(std::string* error) {
    LoadedModule& module = Module();
    if (!module.api && error) *error = module.error;
    return module.api;
}

}  // namespace corvane
