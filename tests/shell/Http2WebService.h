#pragma once
// The maker's web service as the samples meet it: HTTPS with HTTP/2 (the
// samples require it), here nghttpd on loopback with the road's origin
// certificate, serving a file at each sample's path.

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/ServiceRoad.h"
#include "support/TestSupport.h"

namespace corvane::e2e {

inline constexpr const char* kSamplePaths[] = {"json", "xml", "html", "css", "js", "png"};

// The command line of the server, its documents written under `folder`;
// empty when nghttpd is not installed.
inline std::vector<std::string> Http2WebServiceCommand(const std::string& folder, uint16_t port,
                                                       const std::string& cert, const std::string& key) {
    if (!ProgramExists("nghttpd")) return {};
    const std::string docs = folder + "/h2docs";
    std::filesystem::create_directories(docs + "/samples");
    for (const char* name : kSamplePaths) test::WriteFile(docs + "/samples/" + name, std::string(name) + "\n");
    return {"nghttpd", "--htdocs=" + docs, "--address=127.0.0.1", std::to_string(port), key, cert};
}

}  // namespace corvane::e2e
