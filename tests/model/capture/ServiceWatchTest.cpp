#include "ui/model/capture/ServiceWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// One tick: whether the service holds its objects, the driver state the
// store holds at that moment, and the number of the run that holds them.
struct Tick {
    bool live;
    int driver;
    uint64_t start = 7;
};

// What each tick told the window: '.' nothing, 'G' gone, 'B' back (with the
// status asked), '?' the status asked again.
std::string Watch(const std::vector<Tick>& ticks) {
    bool live = true;
    uint64_t start = 7;
    ServiceWatch watch([&] { return live; }, [&] { return start; });
    std::string out;
    bool saidGone = false;
    for (const Tick& tick : ticks) {
        live = tick.live;
        start = tick.start;
        const ServiceWatchStep step = watch.Poll(tick.driver);
        if (step.change == ServiceChange::Gone) {
            EXPECT_FALSE(step.askStatus) << "a gone service is not asked";
            out += 'G';
            saidGone = true;
        } else if (step.change == ServiceChange::Back) {
            out += step.askStatus ? 'B' : 'b';
            saidGone = false;
        } else {
            out += step.askStatus ? '?' : '.';
        }
        EXPECT_EQ(watch.Gone(), saidGone) << "after " << out;
    }
    return out;
}

std::vector<Tick> Repeat(Tick tick, int n) { return std::vector<Tick>(static_cast<size_t>(n), tick); }

std::vector<Tick> Join(std::initializer_list<std::vector<Tick>> parts) {
    std::vector<Tick> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(ServiceWatch, SaysOnceWhenTheServiceGoesAndOnceWhenItComesBack) {
    const Tick up{true, 1}, unknown{true, -1}, away{false, 1}, awayUnknown{false, -1};
    struct Case {
        const char* name;
        std::vector<Tick> ticks;
        std::string told;
    };
    const std::vector<Case> cases = {
        // The status query of the window's start is its own: a service that
        // stays is never asked again, answered or not.
        {"stays", {up, unknown, up, unknown}, "...."},
        {"goes for good", {up, away, away, awayUnknown, away}, ".G..."},
        {"goes and comes back answering at once", {up, away, away, up, up}, ".G.B."},
        // Asked each tick until the engine answers.
        {"comes back and answers on the third tick", {up, away, unknown, unknown, unknown, up, unknown}, ".GB??.."},
        {"goes again before it answered", {away, unknown, awayUnknown, awayUnknown, unknown, unknown}, "GBG.B?"},
        {"never answers", Join({{away}, Repeat(unknown, ServiceWatch::kStatusAsks + 3)}),
         "G" + std::string("B") + std::string(ServiceWatch::kStatusAsks - 1, '?') + "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(Watch(c.ticks), c.told) << c.name;
}

// A restart between two looks: the objects are held at both, by another run.
TEST(ServiceWatch, SaysARestartItNeverSawGoneAsAReturn) {
    const Tick up{true, 1}, unknown{true, -1}, away{false, 1};
    const Tick upAgain{true, 1, 8}, unknownAgain{true, -1, 8}, upThird{true, 1, 9}, upUnnumbered{true, 1, 0};
    struct Case {
        const char* name;
        std::vector<Tick> ticks;
        std::string told;
    };
    const std::vector<Case> cases = {
        {"restarted between two looks, answering at once", {up, upAgain, upAgain}, ".B."},
        {"restarted, its engine answering on the third tick", {up, unknownAgain, unknownAgain, upAgain}, ".B?."},
        {"restarted twice", {up, upAgain, upThird, upThird}, ".BB."},
        // A run that wrote no number is the one followed until it says otherwise.
        {"a look that reads no number", {up, upUnnumbered, up, up}, "...."},
        // Seen gone, the return is told once, whatever run it is.
        {"gone and back as another run", {up, away, upAgain, upAgain}, ".GB."},
    };
    for (const Case& c : cases) EXPECT_EQ(Watch(c.ticks), c.told) << c.name;
}

// Before its next look the watch already knows a run it has not followed,
// so a save built on the run before can wait for that look.
TEST(ServiceWatch, KnowsAReturnBeforeItsNextLook) {
    bool live = true;
    uint64_t start = 7;
    ServiceWatch watch([&] { return live; }, [&] { return start; });
    EXPECT_FALSE(watch.ReturnPending()) << "no run followed yet";
    watch.Poll(1);
    EXPECT_FALSE(watch.ReturnPending()) << "the run followed";
    start = 8;
    EXPECT_TRUE(watch.ReturnPending()) << "restarted between two looks";
    EXPECT_EQ(watch.Poll(1).change, ServiceChange::Back);
    EXPECT_FALSE(watch.ReturnPending()) << "the look followed the new run";
    start = 0;
    EXPECT_FALSE(watch.ReturnPending()) << "a run that wrote no number";
    start = 9;
    live = false;
    EXPECT_FALSE(watch.ReturnPending()) << "gone: nothing holds the objects";
    watch.Poll(1);
    live = true;
    EXPECT_TRUE(watch.ReturnPending()) << "seen gone and back";
    EXPECT_EQ(watch.Poll(1).change, ServiceChange::Back);
    EXPECT_FALSE(watch.ReturnPending()) << "the look told the return";
}

TEST(ServiceWatch, AWatchWithoutAProbeReadsTheServiceAsGone) {
    ServiceWatch watch(nullptr);
    EXPECT_EQ(watch.Poll(1).change, ServiceChange::Gone);
    EXPECT_TRUE(watch.Gone());
    EXPECT_EQ(watch.Poll(1).change, ServiceChange::None);
}

}  // namespace
}  // namespace corvane
