#include "fuzz/Http1Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    corvane::fuzz::FuzzHttp1(corvane::kit::Http1Role::Response, data, size);
    return 0;
}
