#include "platform/certstore/CertificateModule.h"

#include "platform/base/ProgramModule.h"

namespace corvane {

const CertificateModuleApi* OpenCertificateModule(const std::vector<std::string>& candidates, std::string* error) {
    return OpenModuleTable<CertificateModuleApi>(candidates, kCertificateModuleName, kCertificateModuleSymbol,
                                                 kCertificateModuleAbi, error);
}

const CertificateModuleApi* LoadCertificateModule(std::string* error) {
    return LoadModuleTable<CertificateModuleApi>(CORVANE_CERTIFICATE_MODULE, kCertificateModuleName,
                                                 kCertificateModuleSymbol, kCertificateModuleAbi, error);
}

}  // namespace corvane
