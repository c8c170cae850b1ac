#pragma once
// A scripted capture kit for the engine's tests: the test drives connection
// events and objects through the handlers the engine registered, decides what
// each kit call returns, and reads back every call the engine made (posted
// objects, filters, rules, closes, bytes sent). No sockets, no threads.

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/capturekit/CaptureKit.h"

namespace corvane::kit {

class FakeKit : public CaptureKit {
public:
    struct AddedFilter {
        EndpointId id;
        int type;
        uint32_t flags;
        int position;
        int baseType;
        bool operator==(const AddedFilter&) const = default;
    };
    struct Posted {
        EndpointId id;
        int type;
        std::string streams[kMaxStreamsPerObject];
        bool inPlaceOfDelivered;  // a different object than the one being delivered
    };

    // What the next calls return (tests change these freely).
    int registerResult = 0;
    int unregisterResult = 0;
    std::vector<int> nfInitResults;  // consumed front to back; 0 once empty
    std::vector<int> pfInitResults;  // consumed front to back; 1 once empty
    int setRulesResult = 0;
    KitStatus postResult = KitStatus::Success;

    // --- kit operations -----------------------------------------------------
    int nf_registerDriver(const std::string& driverName) override;
    int nf_unRegisterDriver(const std::string& driverName) override;
    int nf_init(const std::string& driverName, nfapi::NF_EventHandler* handler) override;
    void nf_free() override;
    int pf_init(ProtocolFilters::PFEvents* handler, const std::string& certificateFolder) override;
    void pf_free() override;
    nfapi::NF_EventHandler& pf_getNFEventHandler() override { return kitDriverHandler_; }
    int SetRules(const KitRuleList& rules) override;
    bool AddFilter(EndpointId id, int filterType, uint32_t flags, int position, int baseType) override;
    bool IsFilterActive(EndpointId id, int filterType) override;
    KitStatus PostObject(EndpointId id, KitObject& object) override;
    int CloseConnection(EndpointId id) override;
    std::string NegotiatedAlpn(EndpointId id) override;
    void SetRootCertificateSubject(const std::string& subject) override;
    void SetRootCertificateOption(uint32_t option) override;
    void EndTlsPassThrough() override { ++passThroughEnds; }
    KitStatus SendToServer(EndpointId id, const char* data, int length) override;
    KitStatus SendToClient(EndpointId id, const char* data, int length) override;

    // --- script: drive the registered handlers --------------------------------
    // Connect request (outgoing only) then returns the info as the handler left it.
    ConnectionInfo ConnectRequest(EndpointId id, ConnectionInfo info);
    void Connected(EndpointId id, const ConnectionInfo& info);
    void Closed(EndpointId id, const ConnectionInfo& info);
    void ReceiveFromServer(EndpointId id, std::string_view bytes);
    void CanSend(EndpointId id);
    PartVerdict DeliverPart(EndpointId id, KitObject& object);
    KitStatus DeliverComplete(EndpointId id, KitObject& object);
    // Runs the filter hook for bytes going to the server / client.
    KitStatus PostSend(EndpointId id, std::string_view bytes);
    KitStatus PostReceive(EndpointId id, std::string_view bytes);
    void SetFilterActive(EndpointId id, int filterType, bool active);
    void SetNegotiatedAlpn(EndpointId id, std::string alpn);

    // Builds a 200/201 object from a start line, header lines and a body.
    static std::unique_ptr<KitObject> HttpObject(int type, std::string_view startLine,
                                                 std::string_view headerLines, std::string_view body);

    // --- what the engine did -------------------------------------------------
    std::vector<std::string> registered, unregistered;
    int nfFreeCount = 0, pfFreeCount = 0;
    std::string certificateFolder;
    std::vector<KitRuleList> ruleLists;
    std::vector<AddedFilter> filters;
    std::vector<Posted> posted;
    std::vector<EndpointId> closed;
    std::string rootSubject;
    uint32_t rootOption = 0;
    std::atomic<int> passThroughEnds{0};  // EndTlsPassThrough calls
    std::map<EndpointId, std::string> sentToServer, sentToClient;

    nfapi::NF_EventHandler* driverHandler() const { return nfHandler_; }
    ProtocolFilters::PFEvents* filterHandler() const { return pfHandler_; }

private:
    mutable std::recursive_mutex mutex_;
    nfapi::NF_EventHandler kitDriverHandler_;  // the kit's own handler: nothing to do in the fake
    nfapi::NF_EventHandler* nfHandler_ = nullptr;
    ProtocolFilters::PFEvents* pfHandler_ = nullptr;
    std::set<std::pair<EndpointId, int>> activeFilters_;
    std::map<EndpointId, std::string> alpn_;
    const KitObject* delivering_ = nullptr;
};

}  // namespace corvane::kit
