#include "ui/toolkit/ShellHelpers.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "ui/resources/Resources.h"
#include "ui/toolkit/CompareTool.h"

namespace corvane {
namespace {

// Only names below the program's folder: no absolute path, no "..".
bool IsNameBelowFolder(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    const std::filesystem::path path{std::string(name)};
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool ShellOpen(gui::Prompts& prompts, const std::string& pathOrUrl) {
    if (pathOrUrl.empty()) return false;
    return prompts.OpenWithDesktop(pathOrUrl);
}

bool ShellOpenOrSay(gui::Prompts& prompts, const std::string& pathOrUrl) {
    if (ShellOpen(prompts, pathOrUrl)) return true;
    prompts.ShowError("No program on this computer opened \"" + pathOrUrl +
                      "\". Open it yourself, or set a default program for it on the desktop.");
    return false;
}

bool OpenFileBesideProgram(gui::Prompts& prompts, std::string_view relativeName, const std::string& fallback,
                           const std::string& programFolder) {
    std::string folder = programFolder.empty() ? ProgramFolder() : programFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (!folder.empty() && IsNameBelowFolder(relativeName)) {
        const std::string path = folder + std::string(relativeName);
        if (IsRegularFile(path) && prompts.OpenWithDesktop(path)) return true;
    }
    return !fallback.empty() && ShellOpen(prompts, fallback);
}

int CopyTextToClipboard(gui::Prompts& prompts, const std::string& text) { return prompts.CopyText(text) ? 1 : 0; }

std::string GetWinMergePath(gui::Prompts& prompts, const IProfileStore& profile) {
    const CompareToolLookup found = FindCompareTool(profile);
    if (!found.path.empty()) return found.path;
    const gui::BoxAnswer answer = ShowMessageBox(prompts, gui::BoxIcon::Question, gui::BoxButtons::OkCancel,
                                                 CompareToolQuestion(found.missingProgram));
    if (answer == gui::BoxAnswer::Ok) {
        if (const std::optional<std::string> page = CompareToolDownloadPage(found.missingProgram))
            ShellOpen(prompts, *page);
    }
    return {};
}

bool BrowseForFolder(gui::Prompts& prompts, std::string& path) {
    std::optional<std::string> chosen = prompts.PickFolder(path);
    if (!chosen) return false;
    path = std::move(*chosen);
    return true;
}

gui::BoxAnswer ShowMessageBox(gui::Prompts& prompts, gui::BoxIcon icon, gui::BoxButtons buttons,
                              const std::string& text) {
    return prompts.ShowMessage(text, icon, buttons);
}

gui::BoxAnswer ShowMessageBoxById(gui::Prompts& prompts, int stringId, gui::BoxIcon icon, gui::BoxButtons buttons) {
    const std::optional<std::string> text = resources::FindString(stringId);
    if (!text) return gui::BoxAnswer::Cancel;
    return ShowMessageBox(prompts, icon, buttons, *text);
}

}  // namespace corvane
