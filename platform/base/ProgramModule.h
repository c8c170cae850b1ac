#pragma once
// Modules of the program: shared objects of our own that are loaded the first
// time a feature needs them, so the libraries behind that feature are not
// mapped and relocated at every start. They are looked for in fixed places
// only and loaded once they pass the same checks as the program's own files.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The folder the running program was started from, with a trailing '/';
// empty when it cannot be read.
std::string ProgramFolder();

// Where a module is looked for, in order: beside the program (the build
// tree, or a copy of the program's folder), the installed layout (the program
// in bin/, its modules in lib/corvane/), then the path it was built at, for
// the test programs of the build tree. `programFolder` ends with '/'; a
// folder or built path that is not absolute is skipped; nothing comes from
// the environment.
std::vector<std::string> ModuleCandidates(const std::string& programFolder, std::string_view moduleName,
                                          const std::string& builtPath);

// The first candidate that is a regular file owned by this user or root and
// writable by no one else (a module anyone may replace would run their code in
// this program); otherwise empty, with every refusal in `error`, or, when
// nothing is there at all, that `moduleName` is not installed.
std::string FindModule(const std::vector<std::string>& candidates, std::string_view moduleName, std::string* error);

// Finds the module as FindModule does, loads it for the life of the process
// (never unloaded: what it made may outlive any owner, and its libraries'
// threads may run in its code) and returns its entry `symbol`. Null, with
// the reason in `error`, when any step fails.
void* LoadModuleEntry(const std::vector<std::string>& candidates, std::string_view moduleName, const char* symbol,
                      std::string* error);

// For a module whose entry `symbol` returns its table (an `Api` whose first
// member is `uint64_t Abi`): the table, when the module's Abi stamp is `abi`.
// A module of another build, with other record layouts, is refused rather
// than called.
template <typename Api>
const Api* OpenModuleTable(const std::vector<std::string>& candidates, std::string_view moduleName, const char* symbol,
                           uint64_t abi, std::string* error) {
    using Entry = const Api* (*)();
    auto entry = reinterpret_cast<Entry>(LoadModuleEntry(candidates, moduleName, symbol, error));
    if (!entry) return nullptr;
    const Api* api = entry();
    if (!api || api->Abi != abi) {
        if (error) *error = "the module " + std::string(moduleName) + " belongs to another build";
        return nullptr;
    }
    return api;
}

// The program's copy of that module (ModuleCandidates of the program's
// folder and `builtPath`), looked up and loaded once whatever thread asks
// first; null, with the reason in `error` when given, when it cannot be used.
template <typename Api>
const Api* LoadModuleTable(const char* builtPath, std::string_view moduleName, const char* symbol, uint64_t abi,
                           std::string* error) {
    struct Loaded {
        const Api* api = nullptr;
        std::string error;
    };
    static const Loaded loaded = [&] {
        Loaded found;
        found.api = OpenModuleTable<Api>(ModuleCandidates(ProgramFolder(), moduleName, builtPath), moduleName, symbol,
                                         abi, &found.error);
        return found;
    }();
    if (!loaded.api && error) *error = loaded.error;
    return loaded.api;
}

}  // namespace corvane
