#pragma once
// One protocol object the kit reports: a type, a read-only flag and up to
// three streams (for HTTP: start line, header lines, body).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/capturekit/KitStream.h"
#include "platform/capturekit/KitTypes.h"

namespace corvane::kit {

class KitObject {
public:
    // `streamCount` is clamped to 0..kMaxStreamsPerObject.
    KitObject(int type, int streamCount, bool readOnly = false);
    KitObject(const KitObject&) = delete;
    KitObject& operator=(const KitObject&) = delete;

    int type() const { return type_; }
    bool isReadOnly() const { return readOnly_; }
    int streamCount() const { return static_cast<int>(streams_.size()); }
    // Null for an index the object does not have.
    KitStream* stream(int index);
    const KitStream* stream(int index) const;

    // A deep copy (streams included); the copy belongs to the caller. With
    // `bodyMayBeCut` the copy's body is a capture copy that the spool budget
    // may cut (see KitStream::allowCut): its cut() then says so.
    std::unique_ptr<KitObject> clone(bool bodyMayBeCut = false) const;

    // Bookkeeping of the kit that created the object (which message of which
    // connection it stands for); opaque to the engine and kept by clone().
    uint64_t kitTag() const { return kitTag_; }
    void setKitTag(uint64_t tag) { kitTag_ = tag; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

private:
    int type_;
    bool readOnly_;
    uint64_t kitTag_ = 0;
    std::vector<std::unique_ptr<KitStream>> streams_;
};

// The create/clone/free operations of the kit's object API.
std::unique_ptr<KitObject> CreateObject(int type, int streamCount);
std::unique_ptr<KitObject> CloneObject(const KitObject& object);
inline void FreeObject(std::unique_ptr<KitObject> object) { object.reset(); }

}  // namespace corvane::kit
