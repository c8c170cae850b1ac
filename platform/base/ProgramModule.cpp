#include "platform/base/ProgramModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace corvane {
namespace {

// Why a candidate cannot be loaded; empty when it can. `missing` says there
// is nothing there at all.
std::string RefusalOf(const std::string& path, bool& missing) {
    struct stat st {};
    missing = false;
    if (::stat(path.c_str(), &st) != 0) {
        missing = errno == ENOENT || errno == ENOTDIR;
        return std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return "owned by another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by other users";
    return {};
}

}  // namespace

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::vector<std::string> ModuleCandidates(const std::string& programFolder, std::string_view moduleName,
                                          const std::string& builtPath) {
    std::vector<std::string> candidates;
    if (!programFolder.empty() && programFolder.front() == '/') {
        std::string folder = programFolder;
        if (folder.back() != '/') folder += '/';
        candidates.push_back(folder + std::string(moduleName));
        candidates.push_back(folder + "../lib/corvane/" + std::string(moduleName));
    }
    if (!builtPath.empty() && builtPath.front() == '/') candidates.push_back(builtPath);
    return candidates;
}

std::string FindModule(const std::vector<std::string>& candidates, std::string_view moduleName, std::string* error) {
    // A missing file is the usual case and says little; a refused one is named.
    std::string refusals;
    for (const std::string& path : candidates) {
        bool missing = false;
        const std::string refusal = RefusalOf(path, missing);
        if (refusal.empty()) return path;
        if (missing) continue;
        if (!refusals.empty()) refusals += "; ";
        refusals += path + " is " + refusal;
    }
    if (error)
        *error = refusals.empty() ? "the module " + std::string(moduleName) + " is not installed beside the program"
                                  : refusals;
    return {};
}

void* LoadModuleEntry(const std::vector<std::string>& candidates, std::string_view moduleName, const char* symbol,
                      std::string* error) {
    std::string why;
    const std::string path = FindModule(candidates, moduleName, &why);
    if (path.empty()) {
        if (error) *error = why;
        return nullptr;
    }
    // RTLD_NODELETE: nothing may ever unmap a module under its own threads.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* text = ::dlerror();
        if (error) *error = text ? text : path + " could not be loaded";
        return nullptr;
    }
    void* entry = ::dlsym(handle, symbol);
    if (!entry && error) *error = "the module " + path + " has no entry " + symbol;
    return entry;
}

}  // namespace corvane
