#pragma once
// libcurl and what it pulls in (TLS, LDAP, Kerberos, SSH, IDN: some twenty
// shared libraries) live in a module of their own that is loaded with the
// first request or address split, not at every start of the program. The
// functions of HttpTransfer.h and UrlParts.h reach it through this table.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Result.h"
#include "platform/http/HttpTransfer.h"
#include "platform/http/UrlParts.h"

namespace corvane::http {

struct HttpEngineApi {
    // kHttpEngineAbi as the module was built; a module of another build with
    // other record layouts is refused rather than called.
    uint64_t Abi = 0;
    TransferResult (*Perform)(const TransferRequest& request, TransferEvents* events, const CancelToken* cancel) =
        nullptr;
    Result<UrlParts> (*SplitUrl)(std::string_view text) = nullptr;
};

inline constexpr uint64_t kHttpEngineAbi = 1ull << 48 | sizeof(HttpEngineApi) << 32 | sizeof(TransferRequest) << 16 |
                                           sizeof(TransferResult) << 8 | sizeof(UrlParts);
inline constexpr char kHttpEngineSymbol[] = "corvane_http_engine";
inline constexpr char kHttpEngineModuleName[] = "libcorvane_http_engine.so";

// Loads the module found among `candidates` (ModuleCandidates) and checks
// its table; null with the reason in `error` when it cannot be used.
const HttpEngineApi* OpenHttpEngine(const std::vector<std::string>& candidates, std::string* error);

// The program's engine, looked up and loaded once; null (with the reason in
// `error` when given) when it cannot be loaded.
const HttpEngineApi* LoadHttpEngine(std::string* error = nullptr);

}  // namespace corvane::http
