// The HTTP engine module: the only code of the program that links libcurl.

#include "platform/http/HttpEngine.h"

namespace {

const corvane::http::HttpEngineApi kApi{corvane::http::kHttpEngineAbi, corvane::http::PerformTransfer,
                                        corvane::http::SplitHttpUrl};

}  // namespace

extern "C" __attribute__((visibility("default"))) const corvane::http::HttpEngineApi* corvane_http_engine() {
    return &kApi;
}
