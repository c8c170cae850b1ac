#include "platform/capturekit/KitEvents.h"

#include "platform/capturekit/CaptureKit.h"

namespace corvane::kit::ProtocolFilters {

KitStatus PFEventsDefault::dataAvailable(EndpointId id, KitObject& object) {
    if (object.isReadOnly()) return KitStatus::ReadOnly;
    return kit_.PostObject(id, object);
}

KitStatus PFEventsDefault::tcpPostSend(EndpointId id, const char* data, int length) {
    return kit_.SendToServer(id, data, length);
}

KitStatus PFEventsDefault::tcpPostReceive(EndpointId id, const char* data, int length) {
    return kit_.SendToClient(id, data, length);
}

}  // namespace corvane::kit::ProtocolFilters
