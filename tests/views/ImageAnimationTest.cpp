#include "ui/views/core/ImageAnimation.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

// The periods the timer runs at over `ticks` frames, starting with the first.
std::vector<int> Periods(ImageAnimation& a, int ticks) {
    std::vector<int> out;
    for (int i = 0; i < ticks; ++i) {
        out.push_back(a.IntervalMs().value_or(-1));
        a.Advance();
    }
    return out;
}

TEST(ImageAnimation, GifKeepsThePeriodOfItsDelay) {
    ImageAnimation a;
    a.StartGif(3, 5);
    EXPECT_EQ(Periods(a, 4), (std::vector<int>{50, 50, 50, 50}));
    EXPECT_EQ(a.CurrentFrame(), 1u);  // 4 steps over 3 frames
    a.StartGif(2, 0);
    EXPECT_EQ(a.IntervalMs(), 10);
    a.StartGif(1, 5);
    EXPECT_FALSE(a.IntervalMs().has_value());
}

TEST(ImageAnimation, FrameListWaitsEachFramesDelayAndWraps) {
    ImageAnimation a;
    a.StartFrameList({100, 3, 250});
    EXPECT_EQ(Periods(a, 5), (std::vector<int>{100, 10, 250, 100, 10}));
    a.Clear();
    EXPECT_FALSE(a.IntervalMs().has_value());
    EXPECT_EQ(a.CurrentFrame(), 0u);
    a.StartFrameList({100});
    EXPECT_FALSE(a.IntervalMs().has_value());
}

}  // namespace
}  // namespace corvane
