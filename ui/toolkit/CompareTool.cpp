#include "ui/toolkit/CompareTool.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "ui/toolkit/ProfileStore.h"

namespace corvane {
namespace {

constexpr char kPreferredTool[] = "meld";
constexpr char kFallbackTool[] = "diff";

std::string FindOnPath(const std::string& program, std::string_view searchPath,
                       const std::function<bool(const std::string&)>& isExecutable) {
    if (program.empty()) return {};
    if (program.find('/') != std::string::npos) return isExecutable(program) ? program : std::string();
    size_t start = 0;
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos) end = searchPath.size();
        std::string_view dir = searchPath.substr(start, end - start);
        start = end + 1;
        // An empty entry would mean the current folder: never searched.
        if (dir.empty() || dir.front() != '/') continue;
        std::string candidate = std::string(dir) + "/" + program;
        if (isExecutable(candidate)) return candidate;
    }
    return {};
}

}  // namespace

CompareToolLookup FindCompareTool(const std::optional<std::string>& setting, std::string_view searchPath,
                                  const std::function<bool(const std::string&)>& isExecutable) {
    CompareToolLookup out;
    if (setting && !setting->empty()) {
        out.path = FindOnPath(*setting, searchPath, isExecutable);
        if (out.path.empty()) out.missingProgram = *setting;
        return out;
    }
    out.path = FindOnPath(kPreferredTool, searchPath, isExecutable);
    if (out.path.empty()) out.path = FindOnPath(kFallbackTool, searchPath, isExecutable);
    if (out.path.empty()) out.missingProgram = kPreferredTool;
    return out;
}

CompareToolLookup FindCompareTool(const IProfileStore& profile) {
    const char* path = std::getenv("PATH");
    return FindCompareTool(profile.GetProfileString("", kCompareToolSetting), path ? path : "",
                           [](const std::string& candidate) { return ::access(candidate.c_str(), X_OK) == 0; });
}

std::string CompareToolQuestion(std::string_view program) {
    const std::string name(program);
    return "Corvane uses " + name + " to perform the comparison. Would you like to download and install " + name +
           " now?";
}

std::optional<std::string> CompareToolDownloadPage(std::string_view program) {
    if (program == kFallbackTool) return std::string("https://www.gnu.org/software/diffutils/");
    if (program == kPreferredTool) return std::string("https://meldmerge.org/");
    // A program of the user's own choosing has no page we know of.
    return std::nullopt;
}

}  // namespace corvane
