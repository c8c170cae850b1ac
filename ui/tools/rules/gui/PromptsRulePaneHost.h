#pragma once
// The part of the rule panes' host that every frame answers the same way:
// message boxes and questions through the window kit's prompts.

#include "platform/gui/Prompts.h"
#include "ui/tools/rules/RulePaneHost.h"

namespace corvane {

class PromptsRulePaneHost : public RulePaneHost {
public:
    explicit PromptsRulePaneHost(gui::Prompts& prompts) : prompts_(prompts) {}

    void ShowMessage(std::string_view text, MessageIcon icon) override;
    bool AskOkCancel(std::string_view text) override;
    gui::Prompts& Prompts() { return prompts_; }

private:
    gui::Prompts& prompts_;
};

}  // namespace corvane
