#pragma once
// The shell's own pickers: session files to save and load.

#include <optional>
#include <string>
#include <vector>

#include "platform/gui/Prompts.h"

namespace corvane {

std::optional<std::string> PickSessionSaveFile(gui::Prompts& prompts, const std::string& defaultName);
std::optional<std::vector<std::string>> PickSessionFiles(gui::Prompts& prompts);

}  // namespace corvane
