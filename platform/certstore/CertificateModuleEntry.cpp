// The certificate module: the desktop program's only code that links libcrypto.

#include "platform/certstore/CertificateModule.h"
#include "platform/certstore/CertificateStore.h"

namespace {

const corvane::CertificateModuleApi kApi{corvane::kCertificateModuleAbi, corvane::RootStoreHolds};

}  // namespace

extern "C" __attribute__((visibility("default"))) const corvane::CertificateModuleApi* corvane_certificate_module() {
    return &kApi;
}
