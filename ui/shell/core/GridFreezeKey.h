#pragma once
// The freeze key: holding Ctrl with the focus in a main grid stops both grids
// from taking new rows, so rows can be picked with Ctrl+click while traffic
// arrives. Key presses come from the grids' own key events (so it works
// where a program cannot read the keyboard's state, such as Wayland); the
// frame's timer only measures how long Ctrl has been held.

#include <cstdint>
#include <optional>

namespace corvane {

// Ctrl must be held longer than this, with no other key, before the grids freeze.
inline constexpr int32_t kFreezeKeyHoldMs = 200;
// The measuring timer's period while the application is active.
inline constexpr uint32_t kFreezeTimerMs = 50;

enum class FreezeChange { None, Freeze, Unfreeze };

class GridFreezeKey {
public:
    void OnCtrlDown(uint32_t tick);
    void OnCtrlUp();
    // A key other than a modifier while Ctrl is held (Ctrl+C, Ctrl+A...).
    void OnOtherKey();

    // The timer's tick: whether the grids freeze or thaw now.
    FreezeChange OnTick(uint32_t now, bool active, bool focusInGrid);
    // The application lost the activation: a freeze ends at once.
    FreezeChange Deactivate(uint32_t now) { return EndFreeze(now); }
    // Ends a freeze (deactivation, a cleared session); a new one needs Ctrl
    // held for the whole time again.
    FreezeChange EndFreeze(uint32_t now);

    bool frozen() const { return frozen_; }
    bool ctrlDown() const { return ctrlDown_; }

private:
    bool ctrlDown_ = false;
    std::optional<uint32_t> ctrlSince_;
    bool otherKeySeen_ = false;
    bool frozen_ = false;
};

}  // namespace corvane
