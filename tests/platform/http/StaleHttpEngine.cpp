// A stand-in for an HTTP engine module of another build: its table carries
// another layout stamp and no functions.

#include "platform/http/HttpEngine.h"

namespace {

const corvane::http::HttpEngineApi kStale{corvane::http::kHttpEngineAbi + 1, nullptr, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const corvane::http::HttpEngineApi* corvane_http_engine() {
    return &kStale;
}
