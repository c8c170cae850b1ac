#include "service/streams/StreamSessionState.h"

#include <tuple>

namespace corvane {

Http2StreamState* Http2StreamTable::Find(int32_t streamId) {
    auto it = streams_.find(streamId);
    return it == streams_.end() ? nullptr : &it->second;
}

Http2StreamState& Http2StreamTable::FindOrCreate(int32_t streamId) {
    auto it = streams_.find(streamId);
    if (it != streams_.end()) return it->second;
    // The record holds states that are neither copied nor moved: built in place.
    return streams_.emplace(std::piecewise_construct, std::forward_as_tuple(streamId), std::forward_as_tuple())
        .first->second;
}

bool Http2StreamTable::Erase(int32_t streamId) { return streams_.erase(streamId) != 0; }

StreamSessionState& StreamsOf(ConnectionSession& session) {
    if (!session.streamState) session.streamState = std::make_shared<StreamSessionState>();
    return *session.streamState;
}

}  // namespace corvane
