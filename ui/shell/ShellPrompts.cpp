#include "ui/shell/ShellPrompts.h"

namespace corvane {

std::optional<std::string> PickSessionSaveFile(gui::Prompts& prompts, const std::string& defaultName) {
    return prompts.PickSaveFile("Save Session", defaultName,
                                {{"Session files (*.xml)", "*.xml"}, {"All files (*.*)", "*.*"}});
}

std::optional<std::vector<std::string>> PickSessionFiles(gui::Prompts& prompts) {
    return prompts.PickOpenFiles("Load Sessions",
                                 {{"Session files (*.xml)", "*.xml"}, {"Archive files (*.saz;*.har)", "*.saz;*.har"}},
                                 true);
}

}  // namespace corvane
