#pragma once
// The main window's one dispatch point for command ids. Every feature
// registers the commands it handles (what running one does and whether it
// is enabled or checked now); the ribbon, the menus, the accelerators and
// the left pane only ask this map. A command nobody registered is shown
// greyed and does nothing.

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace corvane {

struct CommandState {
    bool enabled = false;
    bool checked = false;
    bool operator==(const CommandState&) const = default;
};

class CommandRouter {
public:
    using Run = std::function<void()>;
    using State = std::function<CommandState()>;

    // Registering an id again replaces its handler. Without a state
    // function the command is always enabled.
    void Register(int commandId, Run run, State state = {});
    void Unregister(int commandId) { handlers_.erase(commandId); }
    bool IsRegistered(int commandId) const { return handlers_.count(commandId) != 0; }
    // Every registered id, in ascending order: what the widgets must offer.
    std::vector<int> RegisteredIds() const;

    CommandState StateOf(int commandId) const;
    // Runs an enabled command; false when it is unknown or disabled.
    bool Execute(int commandId) const;
    // While `held` answers true every command reads disabled (its checked
    // state kept) and runs nothing: long work holds the session meanwhile.
    void HoldWhile(std::function<bool()> held) { held_ = std::move(held); }

private:
    struct Handler {
        Run run;
        State state;
    };
    std::map<int, Handler> handlers_;
    std::function<bool()> held_;
};

}  // namespace corvane
