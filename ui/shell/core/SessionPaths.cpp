#include "ui/shell/core/SessionPaths.h"

#include "ui/model/TextUtil.h"

namespace corvane {

std::string PathExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

SessionLoadPlan ClassifySessionPaths(const std::vector<std::string>& paths) {
    SessionLoadPlan plan;
    if (paths.empty()) return plan;
    for (const std::string& path : paths) {
        const std::string extension = PathExtension(path);
        if (modeltext::EqualsNoCase(extension, "saz")) {
            plan.sources.push_back({SessionSourceKind::Saz, path});
        } else if (modeltext::EqualsNoCase(extension, "har")) {
            plan.sources.push_back({SessionSourceKind::Har, path});
        } else if (modeltext::EqualsNoCase(extension, "xml") && paths.size() == 1) {
            plan.kind = SessionLoadPlan::Kind::Native;
            plan.nativePath = path;
            return plan;
        } else {
            plan.sources.clear();
            return plan;
        }
    }
    plan.kind = SessionLoadPlan::Kind::Import;
    return plan;
}

}  // namespace corvane
