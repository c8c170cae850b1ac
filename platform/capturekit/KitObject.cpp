#include "platform/capturekit/KitObject.h"

#include <algorithm>

namespace corvane::kit {

KitObject::KitObject(int type, int streamCount, bool readOnly) : type_(type), readOnly_(readOnly) {
    int count = std::clamp(streamCount, 0, kMaxStreamsPerObject);
    for (int i = 0; i < count; ++i) streams_.push_back(std::make_unique<KitStream>());
}

KitStream* KitObject::stream(int index) {
    if (index < 0 || index >= streamCount()) return nullptr;
    return streams_[static_cast<size_t>(index)].get();
}

const KitStream* KitObject::stream(int index) const {
    if (index < 0 || index >= streamCount()) return nullptr;
    return streams_[static_cast<size_t>(index)].get();
}

std::unique_ptr<KitObject> KitObject::clone(bool bodyMayBeCut) const {
    auto copy = std::make_unique<KitObject>(type_, streamCount(), readOnly_);
    copy->kitTag_ = kitTag_;
    for (int i = 0; i < streamCount(); ++i) {
        const KitStream& from = *streams_[static_cast<size_t>(i)];
        KitStream& to = *copy->streams_[static_cast<size_t>(i)];
        if (bodyMayBeCut && i == kStreamBody) to.allowCut();
        if (!from.copyTo(to)) return nullptr;
        to.seek(0);
    }
    return copy;
}

std::unique_ptr<KitObject> CreateObject(int type, int streamCount) {
    return std::make_unique<KitObject>(type, streamCount);
}

std::unique_ptr<KitObject> CloneObject(const KitObject& object) { return object.clone(); }

}  // namespace corvane::kit
