#include "ui/views/core/ImageAnimation.h"

#include "ui/views/core/ImageProbe.h"

namespace corvane {

void ImageAnimation::StartFrameList(std::vector<int> delaysMs) {
    Clear();
    if (delaysMs.size() < 2) return;
    kind_ = Kind::FrameList;
    frames_ = delaysMs.size();
    delays_ = std::move(delaysMs);
}

void ImageAnimation::StartGif(uint32_t frameCount, uint32_t delayHundredths) {
    Clear();
    if (frameCount < 2) return;
    kind_ = Kind::Gif;
    frames_ = frameCount;
    gifPeriodMs_ = GifFrameIntervalMs(delayHundredths);
}

void ImageAnimation::Clear() {
    kind_ = Kind::None;
    delays_.clear();
    frames_ = 0;
    index_ = 0;
    gifPeriodMs_ = 0;
}

std::optional<int> ImageAnimation::IntervalMs() const {
    switch (kind_) {
        case Kind::FrameList: return WebpFrameIntervalMs(delays_, index_);
        case Kind::Gif: return gifPeriodMs_;
        case Kind::None: break;
    }
    return std::nullopt;
}

void ImageAnimation::Advance() {
    if (kind_ == Kind::None) return;
    index_ = index_ + 1 < frames_ ? index_ + 1 : 0;
}

}  // namespace corvane
