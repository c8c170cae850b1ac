#include "ui/tools/rules/gui/PromptsRulePaneHost.h"

#include <string>

namespace corvane {

namespace {

gui::BoxIcon BoxIconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error: return gui::BoxIcon::Error;
        case MessageIcon::Warning: return gui::BoxIcon::Warning;
        case MessageIcon::Question: return gui::BoxIcon::Question;
        default: return gui::BoxIcon::Information;
    }
}

}  // namespace

void PromptsRulePaneHost::ShowMessage(std::string_view text, MessageIcon icon) {
    prompts_.ShowMessage(std::string(text), BoxIconOf(icon), gui::BoxButtons::Ok);
}

bool PromptsRulePaneHost::AskOkCancel(std::string_view text) { return prompts_.AskOkCancel(std::string(text)); }

}  // namespace corvane
