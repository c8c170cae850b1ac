#pragma once
// The rules profiles dialog without its window: the list it shows, which
// buttons it enables, and New, Clone, Rename and Delete run as guarded
// commands over the store, refused while a publish step owns the catalog.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/RulesCatalog.h"
#include "ui/tools/core/RuleEditCommands.h"
#include "ui/tools/rules/RulePaneHost.h"

namespace corvane {

class RulesStore;

// The name box takes at most this many bytes: names are valid up to 64 bytes.
inline constexpr size_t kProfileNameInputBytes = 64;
// The typed text cut to the box's limit, never inside a UTF-8 character.
std::string LimitProfileNameInput(std::string_view text);

inline constexpr char kNewProfileTitle[] = "New Profile";
inline constexpr char kRenameProfileTitle[] = "Rename Profile";
inline constexpr char kCloneProfileTitle[] = "Clone Profile";

// "Name", then "  (active, empty)", "  (active)" or "  (empty)" as they apply.
std::string ProfileEntryText(const RulesProfile& profile, bool active);
bool ProfileIsEmpty(const RulesProfile& profile);

struct ProfileButtons {
    bool New = true;
    bool Clone = false;
    bool Rename = false;
    bool Delete = false;
    bool operator==(const ProfileButtons&) const = default;
};
ProfileButtons ProfileButtonStates(const RulesCatalog& catalog, std::string_view selectedId);

struct ProfileListEntry {
    std::string Id;
    std::string Text;
};

class ProfilesDialogPresenter {
public:
    // Asks for a name with a title and a suggestion; nothing on Cancel.
    using NameAsker = std::function<std::optional<std::string>(std::string_view title, std::string_view initial)>;

    ProfilesDialogPresenter(RulesStore& store, RulePaneHost& host);

    // Rebuilds the list selecting `id` (the current selection when empty,
    // then the active profile, then the first).
    void Reload(std::string_view id = {});
    const std::vector<ProfileListEntry>& Entries() const { return entries_; }
    const std::string& SelectedId() const { return selected_; }
    int SelectedIndex() const;
    void Select(std::string_view id);
    ProfileButtons Buttons() const;

    void OnNew(const NameAsker& ask);
    void OnClone(const NameAsker& ask);
    void OnRename(const NameAsker& ask);
    void OnDelete();

private:
    bool RefusedWhileBusy();
    // The failure rule: a message unless nothing changed or it was sent.
    void ReportFailure(const struct RuleCommandOutcome& outcome);
    const RulesProfile* SelectedProfile() const;
    // A profile command through the guarded commit; the frame is told of a
    // sent change, the list reloads selecting selectAfter(sent).
    void RunProfileCommand(const std::function<RuleEditResult(RuleEditCommands&)>& command,
                           const std::function<std::string(bool sent)>& selectAfter);

    RulesStore& store_;
    RulePaneHost& host_;
    std::vector<ProfileListEntry> entries_;
    std::string selected_;
};

}  // namespace corvane
