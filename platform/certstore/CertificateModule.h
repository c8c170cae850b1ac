#pragma once
// The desktop program asks the root store about a certificate only when the
// user installs the root certificate; the parsing behind it (OpenSSL's
// libcrypto) lives in a module of its own that is loaded with that first
// question, not at every start. The service links the store directly.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Folders.h"
#include "platform/base/Result.h"

namespace corvane {

struct CertificateModuleApi {
    // kCertificateModuleAbi as the module was built; a module of another
    // build is refused rather than called.
    uint64_t Abi = 0;
    // RootStoreHolds of platform/certstore/CertificateStore.h.
    Result<bool> (*RootStoreHolds)(RunMode mode, std::string_view certificateBytes) = nullptr;
};

inline constexpr uint64_t kCertificateModuleAbi =
    1ull << 48 | sizeof(CertificateModuleApi) << 32 | sizeof(Result<bool>) << 16 | sizeof(RunMode);
inline constexpr char kCertificateModuleSymbol[] = "corvane_certificate_module";
inline constexpr char kCertificateModuleName[] = "libcorvane_certificates.so";

// Loads the module found among `candidates` (ModuleCandidates) and checks
// its table; null with the reason in `error` when it cannot be used.
const CertificateModuleApi* OpenCertificateModule(const std::vector<std::string>& candidates, std::string* error);

// The program's module, looked up and loaded once; null (with the reason in
// `error` when given) when it cannot be loaded.
const CertificateModuleApi* LoadCertificateModule(std::string* error = nullptr);

}  // namespace corvane
