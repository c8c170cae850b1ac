#include "platform/service/SystemGroups.h"

#include <grp.h>

#include <vector>

#include "platform/process/RunProgram.h"

namespace corvane {

bool ValidGroupName(const std::string& name) {
    if (name.empty() || name.size() > 32) return false;
    if (!((name[0] >= 'a' && name[0] <= 'z') || name[0] == '_')) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

ShadowSystemGroups::ShadowSystemGroups(ShadowGroupSettings settings) : settings_(std::move(settings)) {}

bool ShadowSystemGroups::Exists(const std::string& name) { return IdOf(name).has_value(); }

std::optional<uint32_t> ShadowSystemGroups::IdOf(const std::string& name) {
    std::vector<char> buf(16384);
    group entry{};
    group* found = nullptr;
    if (getgrnam_r(name.c_str(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr) return std::nullopt;
    return static_cast<uint32_t>(found->gr_gid);
}

Status ShadowSystemGroups::Run(const std::vector<std::string>& argv) {
    std::string errors;
    RunProgramOptions options;
    options.timeoutMs = settings_.timeoutMs;
    options.errors = &errors;
    auto rc = RunProgram(argv, options);
    if (!rc) return Fail(rc.error());
    if (rc.value() != 0) {
        std::string reason = argv[0] + " exited with " + std::to_string(rc.value());
        if (std::string words = ProgramWordsOnOneLine(errors, 500); !words.empty()) reason += ": " + words;
        return Fail(reason);
    }
    return {};
}

Result<bool> ShadowSystemGroups::Ensure(const std::string& name) {
    if (!ValidGroupName(name)) return Fail("invalid group name: " + name);
    if (Exists(name)) return false;
    if (Status made = Run({settings_.groupadd, "--system", name}); !made) return Fail(made.error());
    // groupadd may have written a file this process does not read (another root).
    if (!Exists(name)) return Fail(settings_.groupadd + " made no group " + name + " that this machine sees");
    return true;
}

Status ShadowSystemGroups::Delete(const std::string& name) {
    if (!ValidGroupName(name)) return Fail("invalid group name: " + name);
    if (!Exists(name)) return {};
    return Run({settings_.groupdel, name});
}

}  // namespace corvane
