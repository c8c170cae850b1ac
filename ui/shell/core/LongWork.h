#pragma once
// Work that grows with a file, a folder or a session (a load, a save, an
// import, an export) runs on the window's thread in steps: before each record
// or file set it asks whether to stop, and this runner, counting those steps,
// says when the window's loop is owed a turn (draws, timers, the intake's
// drain, a close), so the window answers throughout. It also keeps what the
// status bar says of the work. No toolkit here: the frame takes the turns.
//
// Work may hold work (a load reads its file, then replays it; an import
// replaces the session): each Begin stacks a part, each End takes it off,
// and the work runs until the outermost part ends.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The longest stretch of work between two turns of the window's loop: short
// enough that a window manager never finds the window silent and a probe is
// answered well within half a second; long enough that the turns cost little.
inline constexpr int64_t kLongWorkTurnMs = 50;

// "1,234,567": a count as the status bar writes it, without the locale.
std::string GroupedCount(uint64_t count);

class LongWork {
public:
    // A part begins: `verb` and `unit` make its progress text ("Saving", "transactions");
    // `total` is how many steps it takes, 0 when unknown.
    void Begin(std::string verb, std::string unit, uint64_t total, int64_t nowMs);
    void End();
    bool Running() const { return !parts_.empty(); }

    // `steps` steps of the innermost part (records, file sets; 0 for a wait
    // on work beside the window): counted; true when the window's loop is
    // owed its turn now, which is then taken as given.
    bool Step(int64_t nowMs, uint64_t steps = 1);
    uint64_t Done() const { return parts_.empty() ? 0 : parts_.back().done; }

    // The innermost part's progress: "Saving 1,234 of 20,000 transactions...",
    // "Importing logs: 1,234 file sets...", or "Importing x.har..." when
    // it counts nothing; empty when no work runs.
    std::string Text() const;

private:
    struct Part {
        std::string verb, unit;
        uint64_t total = 0, done = 0;
    };
    std::vector<Part> parts_;
    int64_t lastTurnMs_ = 0;
};

}  // namespace corvane
