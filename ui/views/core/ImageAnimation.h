#pragma once
// The image viewer's animation clock without a timer: which frame shows and
// how long until the next. A WebP frame list waits each frame's own delay; a
// GIF steps through its frames at the period its delay gives when it starts.

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

class ImageAnimation {
public:
    // A decoded WebP frame list (two or more frames).
    void StartFrameList(std::vector<int> delaysMs);
    // A GIF picture of frameCount frames whose delay is in hundredths of a
    // second; one frame does not animate.
    void StartGif(uint32_t frameCount, uint32_t delayHundredths);
    void Clear();

    // The timer period while animating; nothing for a still picture.
    std::optional<int> IntervalMs() const;
    size_t CurrentFrame() const { return index_; }
    // The timer fired: the next frame, back to the first after the last.
    void Advance();

private:
    enum class Kind { None, FrameList, Gif } kind_ = Kind::None;
    std::vector<int> delays_;
    size_t frames_ = 0;
    size_t index_ = 0;
    int gifPeriodMs_ = 0;
};

}  // namespace corvane
