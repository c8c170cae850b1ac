#include "ui/views/gui/WebEngine.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "ui/toolkit/ShellHelpers.h"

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

// The module is never unloaded: web views it made may outlive any owner, and
// WebKit's threads keep running in its code.
struct EngineModule {
    void* handle = nullptr;
    CreateWebViewFn create = nullptr;
    std::string error;
};

EngineModule& Engine() {
    static EngineModule module;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string path =
            FindWebEngineModule(WebEngineModuleCandidates(ProgramFolder(), CORVANE_WEB_ENGINE_MODULE), &module.error);
        if (path.empty()) return;
        // RTLD_NODELETE: nothing may ever unmap WebKit under its own threads.
        module.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module.handle) {
            const char* why = ::dlerror();
            module.error = why ? why : "the web engine module could not be loaded";
            return;
        }
        module.create = reinterpret_cast<CreateWebViewFn>(::dlsym(module.handle, kCreateWebViewSymbol));
        if (!module.create) module.error = "the web engine module has no entry";
    });
    return module;
}

}  // namespace

std::vector<std::string> WebEngineModuleCandidates(const std::string& programFolder, const std::string& builtPath) {
    std::vector<std::string> candidates;
    if (!programFolder.empty() && programFolder.front() == '/') {
        std::string folder = programFolder;
        if (folder.back() != '/') folder += '/';
        candidates.push_back(folder + kWebEngineModuleName);
        candidates.push_back(folder + "../lib/corvane/" + kWebEngineModuleName);
    }
    if (!builtPath.empty() && builtPath.front() == '/') candidates.push_back(builtPath);
    return candidates;
}

std::string FindWebEngineModule(const std::vector<std::string>& candidates, std::string* error) {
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
        *error = refusals.empty() ? std::string("the web engine module ") + kWebEngineModuleName +
                                        " is not installed beside the program"
                                  : refusals;
    return {};
}

CreateWebViewFn LoadWebEngine(std::string* error) {
    EngineModule& module = Engine();
    if (!module.create && error) *error = module.error;
    return module.create;
}

}  // namespace corvane
