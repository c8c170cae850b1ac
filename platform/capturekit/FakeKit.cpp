#include "platform/capturekit/FakeKit.h"

namespace corvane::kit {

int FakeKit::nf_registerDriver(const std::string& driverName) {
    std::scoped_lock lock(mutex_);
    registered.push_back(driverName);
    return registerResult;
}

int FakeKit::nf_unRegisterDriver(const std::string& driverName) {
    std::scoped_lock lock(mutex_);
    unregistered.push_back(driverName);
    return unregisterResult;
}

int FakeKit::nf_init(const std::string&, nfapi::NF_EventHandler* handler) {
    std::scoped_lock lock(mutex_);
    int result = 0;
    if (!nfInitResults.empty()) {
        result = nfInitResults.front();
        nfInitResults.erase(nfInitResults.begin());
    }
    if (result == 0) nfHandler_ = handler;
    return result;
}

void FakeKit::nf_free() {
    std::scoped_lock lock(mutex_);
    ++nfFreeCount;
    nfHandler_ = nullptr;
}

int FakeKit::pf_init(ProtocolFilters::PFEvents* handler, const std::string& folder) {
    std::scoped_lock lock(mutex_);
    int result = 1;
    if (!pfInitResults.empty()) {
        result = pfInitResults.front();
        pfInitResults.erase(pfInitResults.begin());
    }
    if (result != 0) {
        pfHandler_ = handler;
        certificateFolder = folder;
    }
    return result;
}

void FakeKit::pf_free() {
    std::scoped_lock lock(mutex_);
    ++pfFreeCount;
    pfHandler_ = nullptr;
}

int FakeKit::SetRules(const KitRuleList& rules) {
    std::scoped_lock lock(mutex_);
    ruleLists.push_back(rules);
    return setRulesResult;
}

bool FakeKit::AddFilter(EndpointId id, int filterType, uint32_t flags, int position, int baseType) {
    std::scoped_lock lock(mutex_);
    filters.push_back({id, filterType, flags, position, baseType});
    return true;
}

bool FakeKit::IsFilterActive(EndpointId id, int filterType) {
    std::scoped_lock lock(mutex_);
    return activeFilters_.count({id, filterType}) > 0;
}

KitStatus FakeKit::PostObject(EndpointId id, KitObject& object) {
    std::scoped_lock lock(mutex_);
    Posted p{id, object.type(), {}, delivering_ != nullptr && delivering_ != &object};
    for (int i = 0; i < object.streamCount() && i < kMaxStreamsPerObject; ++i) p.streams[i] = object.stream(i)->readAll();
    posted.push_back(std::move(p));
    return postResult;
}

int FakeKit::CloseConnection(EndpointId id) {
    std::scoped_lock lock(mutex_);
    closed.push_back(id);
    return 0;
}

std::string FakeKit::NegotiatedAlpn(EndpointId id) {
    std::scoped_lock lock(mutex_);
    auto it = alpn_.find(id);
    return it == alpn_.end() ? std::string() : it->second;
}

void FakeKit::SetRootCertificateSubject(const std::string& subject) {
    std::scoped_lock lock(mutex_);
    rootSubject = subject;
}

void FakeKit::SetRootCertificateOption(uint32_t option) {
    std::scoped_lock lock(mutex_);
    rootOption = option;
}

KitStatus FakeKit::SendToServer(EndpointId id, const char* data, int length) {
    std::scoped_lock lock(mutex_);
    if (length < 0) return KitStatus::InvalidParameter;
    sentToServer[id].append(data, static_cast<size_t>(length));
    return KitStatus::Success;
}

KitStatus FakeKit::SendToClient(EndpointId id, const char* data, int length) {
    std::scoped_lock lock(mutex_);
    if (length < 0) return KitStatus::InvalidParameter;
    sentToClient[id].append(data, static_cast<size_t>(length));
    return KitStatus::Success;
}

ConnectionInfo FakeKit::ConnectRequest(EndpointId id, ConnectionInfo info) {
    if (nfHandler_) nfHandler_->tcpConnectRequest(id, info);
    return info;
}

void FakeKit::Connected(EndpointId id, const ConnectionInfo& info) {
    if (nfHandler_) nfHandler_->tcpConnected(id, info);
}

void FakeKit::Closed(EndpointId id, const ConnectionInfo& info) {
    if (nfHandler_) nfHandler_->tcpClosed(id, info);
}

void FakeKit::ReceiveFromServer(EndpointId id, std::string_view bytes) {
    if (nfHandler_) nfHandler_->tcpReceive(id, bytes.data(), static_cast<int>(bytes.size()));
}

void FakeKit::CanSend(EndpointId id) {
    if (nfHandler_) nfHandler_->tcpCanSend(id);
}

PartVerdict FakeKit::DeliverPart(EndpointId id, KitObject& object) {
    if (!pfHandler_) return PartVerdict::Pass;
    return pfHandler_->dataPartAvailable(id, object);
}

KitStatus FakeKit::DeliverComplete(EndpointId id, KitObject& object) {
    if (!pfHandler_) return KitStatus::NotFound;
    {
        std::scoped_lock lock(mutex_);
        delivering_ = &object;
    }
    KitStatus status = pfHandler_->dataAvailable(id, object);
    std::scoped_lock lock(mutex_);
    delivering_ = nullptr;
    return status;
}

KitStatus FakeKit::PostSend(EndpointId id, std::string_view bytes) {
    if (!pfHandler_) return KitStatus::NotFound;
    return pfHandler_->tcpPostSend(id, bytes.data(), static_cast<int>(bytes.size()));
}

KitStatus FakeKit::PostReceive(EndpointId id, std::string_view bytes) {
    if (!pfHandler_) return KitStatus::NotFound;
    return pfHandler_->tcpPostReceive(id, bytes.data(), static_cast<int>(bytes.size()));
}

void FakeKit::SetFilterActive(EndpointId id, int filterType, bool active) {
    std::scoped_lock lock(mutex_);
    if (active)
        activeFilters_.insert({id, filterType});
    else
        activeFilters_.erase({id, filterType});
}

void FakeKit::SetNegotiatedAlpn(EndpointId id, std::string alpn) {
    std::scoped_lock lock(mutex_);
    alpn_[id] = std::move(alpn);
}

std::unique_ptr<KitObject> FakeKit::HttpObject(int type, std::string_view startLine, std::string_view headerLines,
                                               std::string_view body) {
    auto object = kit::CreateObject(type, 3);
    object->stream(kStreamStartLine)->write(startLine);
    object->stream(kStreamHeaders)->write(headerLines);
    object->stream(kStreamBody)->write(body);
    for (int i = 0; i < 3; ++i) object->stream(i)->seek(0);
    return object;
}

}  // namespace corvane::kit
