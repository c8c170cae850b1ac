#include "ui/shell/core/CommandRouter.h"

namespace corvane {

void CommandRouter::Register(int commandId, Run run, State state) {
    handlers_[commandId] = Handler{std::move(run), std::move(state)};
}

std::vector<int> CommandRouter::RegisteredIds() const {
    std::vector<int> ids;
    ids.reserve(handlers_.size());
    for (const auto& [id, handler] : handlers_) ids.push_back(id);
    return ids;
}

CommandState CommandRouter::StateOf(int commandId) const {
    auto it = handlers_.find(commandId);
    if (it == handlers_.end() || !it->second.run) return CommandState{};
    CommandState state = it->second.state ? it->second.state() : CommandState{true, false};
    if (held_ && held_()) state.enabled = false;
    return state;
}

bool CommandRouter::Execute(int commandId) const {
    auto it = handlers_.find(commandId);
    if (it == handlers_.end() || !it->second.run || !StateOf(commandId).enabled) return false;
    // A copy: the command may register or unregister handlers while it runs.
    const Run run = it->second.run;
    run();
    return true;
}

}  // namespace corvane
