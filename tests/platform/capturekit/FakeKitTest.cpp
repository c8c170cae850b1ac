#include "platform/capturekit/FakeKit.h"

#include <gtest/gtest.h>

namespace corvane::kit {
namespace {

// A handler that answers every request in place and records the driver events.
class Recorder : public nfapi::NF_EventHandler, public ProtocolFilters::PFEventsDefault {
public:
    explicit Recorder(CaptureKit& kit) : PFEventsDefault(kit) {}
    void tcpConnectRequest(EndpointId, ConnectionInfo& info) override {
        events.push_back("connect-request");
        info.filteringFlag = kFilterNoData;
    }
    void tcpConnected(EndpointId, const ConnectionInfo&) override { events.push_back("connected"); }
    void tcpClosed(EndpointId, const ConnectionInfo&) override { events.push_back("closed"); }
    KitStatus dataAvailable(EndpointId id, KitObject& object) override {
        if (object.type() != kObjectHttpRequest) return PFEventsDefault::dataAvailable(id, object);
        auto answer = FakeKit::HttpObject(kObjectHttpResponse, "HTTP/1.1 200 OK\r\n", "\r\n", "canned");
        return kit().PostObject(id, *answer);
    }
    std::vector<std::string> events;
};

TEST(FakeKitTest, ScriptsEventsAndRecordsWhatTheHandlerDid) {
    FakeKit kit;
    Recorder handler(kit);
    kit.pfInitResults = {0};  // fails once
    EXPECT_EQ(kit.pf_init(&handler, "/cert"), 0);
    EXPECT_NE(kit.pf_init(&handler, "/cert"), 0);
    EXPECT_EQ(kit.nf_init("drv", &handler), 0);

    ConnectionInfo info = kit.ConnectRequest(7, ConnectionInfo{});
    EXPECT_EQ(info.filteringFlag, kFilterNoData);
    kit.Connected(7, info);

    auto request = FakeKit::HttpObject(kObjectHttpRequest, "GET / HTTP/1.1\r\n", "Host: h\r\n", "");
    EXPECT_EQ(kit.DeliverComplete(7, *request), KitStatus::Success);
    auto response = FakeKit::HttpObject(kObjectHttpResponse, "HTTP/1.1 204 No Content\r\n", "", "");
    EXPECT_EQ(kit.DeliverComplete(7, *response), KitStatus::Success);
    EXPECT_EQ(kit.DeliverPart(7, *response), PartVerdict::Pass);
    EXPECT_EQ(kit.PostSend(7, "bytes"), KitStatus::Success);
    kit.Closed(7, info);

    ASSERT_EQ(kit.posted.size(), 2u);
    EXPECT_EQ(kit.posted[0].type, kObjectHttpResponse);
    EXPECT_TRUE(kit.posted[0].inPlaceOfDelivered);
    EXPECT_EQ(kit.posted[0].streams[2], "canned");
    EXPECT_FALSE(kit.posted[1].inPlaceOfDelivered);
    EXPECT_EQ(kit.sentToServer[7], "bytes");
    EXPECT_EQ(handler.events, (std::vector<std::string>{"connect-request", "connected", "closed"}));

    kit.nf_free();
    kit.Closed(8, info);  // after free: no handler, nothing recorded
    EXPECT_EQ(handler.events.size(), 3u);
}

}  // namespace
}  // namespace corvane::kit
