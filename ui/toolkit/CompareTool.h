#pragma once
// Finding the program that compares two files: the one named by the
// "CompareTool" setting directly under the program's key, else meld, else
// diff, looked up on the search path. It is always started with an argument
// list, never through a shell.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class IProfileStore;

inline constexpr char kCompareToolSetting[] = "CompareTool";

struct CompareToolLookup {
    std::string path;            // empty when nothing was found
    std::string missingProgram;  // the program to offer for download then
};

// `isExecutable` answers for a full path; `searchPath` is a PATH-style list.
CompareToolLookup FindCompareTool(const std::optional<std::string>& setting, std::string_view searchPath,
                                  const std::function<bool(const std::string&)>& isExecutable);
CompareToolLookup FindCompareTool(const IProfileStore& profile);

// The question asked when no compare program is found, and the page OK
// opens (none for a program the setting names: the user knows where it is from).
std::string CompareToolQuestion(std::string_view program);
std::optional<std::string> CompareToolDownloadPage(std::string_view program);

}  // namespace corvane
