#include "service/NetFilterHelper.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "EngineFakes.h"
#include "ipc/IpcCodec.h"
#include "platform/capturekit/FakeKit.h"
#include "platform/process/ProcessIdentity.h"
#include "platform/registry/Registry.h"
#include "service/LogDiagnostic.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

using test::FakeDrivers;
using test::FakeEngineIpc;
using test::FakeRuleSetPort;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;

kit::ConnectionInfo Outgoing(uint32_t pid, const char* ip = "93.184.216.34", uint16_t port = 443) {
    kit::ConnectionInfo info;
    info.processId = pid;
    info.direction = kit::kDirectionOutgoing;
    info.ipFamily = kit::kFamilyIPv4;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, ip, &in.sin_addr);
    std::memcpy(info.remoteAddress.data(), &in, sizeof(in));
    return info;
}

kit::ConnectionInfo Incoming(uint32_t pid) {
    kit::ConnectionInfo info = Outgoing(pid, "127.0.0.1", 50000);
    info.direction = kit::kDirectionIncoming;
    return info;
}

// Records which handler each captured object reached.
class RecordingAssembly final : public TransactionAssembly {
public:
    std::vector<std::string> calls;
    kit::CaptureKit* kit = nullptr;
    kit::KitStatus OnHttpRequest(kit::EndpointId id, kit::KitObject& o, ConnectionSession&) override {
        calls.push_back("request " + std::to_string(id));
        return kit->PostObject(id, o);
    }
    kit::KitStatus OnHttpResponse(kit::EndpointId id, kit::KitObject& o, ConnectionSession&) override {
        calls.push_back("response " + std::to_string(id));
        return kit->PostObject(id, o);
    }
    kit::KitStatus OnHttp2Request(kit::EndpointId id, kit::KitObject& o, ConnectionSession& s) override {
        calls.push_back("h2request v" + std::to_string(s.protocolVersion));
        return kit->PostObject(id, o);
    }
    kit::KitStatus OnHttp2Response(kit::EndpointId id, kit::KitObject& o, ConnectionSession&) override {
        calls.push_back("h2response");
        return kit->PostObject(id, o);
    }
    void RecordWebSocketFrame(kit::EndpointId, kit::KitObject&, ConnectionSession&) override {
        calls.push_back("frame");
    }
    kit::PartVerdict OnDataPartAvailable(kit::EndpointId, kit::KitObject&, ConnectionSession* s) override {
        calls.push_back(s ? "part" : "part-nosession");
        return kit::PartVerdict::Hold;
    }
    void OnConnectionClosing(kit::EndpointId id, ConnectionSession&) override {
        calls.push_back("closing " + std::to_string(id));
    }
};

class EngineTest : public ::testing::Test {
public:
    TempDir dir;
    ScopedEnv user{"CORVANE_REGISTRY_USER_DIR", dir / "user"};
    ScopedEnv machine{"CORVANE_REGISTRY_MACHINE_DIR", dir / "machine"};
    ScopedEnv logs{"CORVANE_LOG_DIR", dir / "logs"};
    ScopedEnv data{"CORVANE_DATA_DIR", dir / "data"};
    ScopedEnv mode{"CORVANE_MODE", std::nullopt};
    kit::FakeKit kit;
    FakeEngineIpc ipc;
    FakeDrivers drivers;
    FakeRuleSetPort rules;
    RecordingAssembly assembly;
    FakeClock clock{1000, 5000};
    std::string me = AccountName(geteuid()).value_or("");
    std::unique_ptr<NetFilterHelper> engine;

    void SetUp() override {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                        .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1))
                        .ok());
        assembly.kit = &kit;
        engine = std::make_unique<NetFilterHelper>(EngineParts{
            kit, ipc, drivers, rules, nullptr, &assembly, clock, RunMode::Embedded,
            [this](uint32_t pid, uint32_t now) {
                ProcessInfo info = DefaultProcessInfo(pid, now);
                static const std::map<uint32_t, std::pair<const char*, bool>> apps = {
                    {100, {"chrome.exe", true}}, {101, {"Chrome.exe", false}}, {102, {"curl", true}},
                    {103, {"firefox-esr", true}}};
                auto it = apps.find(pid);
                if (it != apps.end()) {
                    info.processFileName = it->second.first;
                    info.userName = it->second.second ? me : std::string("someone-else");
                    info.is64Bit = 1;
                }
                return info;
            }});
    }
    std::string Log() { return ReadFile(DiagnosticLogPath()); }
    void StartOpen() {
        ipc.gate = true;
        ASSERT_TRUE(engine->StartCaptureEngine());
    }
};

// --- start and stop ---------------------------------------------------------

TEST_F(EngineTest, StartBringsEverythingUpInOrder) {
    ASSERT_TRUE(engine->StartCaptureEngine());
    EXPECT_TRUE(engine->EngineStarted());
    EXPECT_TRUE(engine->EngineLive());
    EXPECT_EQ(drivers.prepared, std::vector<std::string>{"CorvaneSdk7142"});
    EXPECT_EQ(kit.certificateFolder, dir / "data/Cert");
    ASSERT_EQ(kit.ruleLists.size(), 1u);
    EXPECT_EQ(kit.ruleLists[0][0].filteringFlag, 528u);  // nobody holds the gate
    EXPECT_EQ(ipc.observersStarted,
              (std::vector<std::string>{"Global\\CorvaneIpcSettings", "Global\\CorvaneIpcEngineCommand"}));
    ASSERT_TRUE(rules.current.has_value());
    EXPECT_FALSE(engine->RootCertificateFlag());  // no root certificate file yet
}

struct StartRig {
    kit::FakeKit kit;
    FakeEngineIpc ipc;
    FakeDrivers drivers;
    FakeRuleSetPort rules;
    NetFilterHelper engine{EngineParts{kit, ipc, drivers, rules, nullptr, nullptr, SystemClock::Instance(),
                                       RunMode::Embedded, nullptr}};
};

TEST_F(EngineTest, StartFailureTable) {
    struct Case {
        const char* name;
        std::function<void(StartRig&)> arrange;
        const char* logLine;
        int pfFrees;
    } cases[] = {
        {"rulesRuntime", [](StartRig& r) { r.rules.failPrepare = true; },
         "Failed to initialize the rules profile runtime.", 0},
        {"driverName", [](StartRig& r) { r.drivers.current.reset(); },
         "Failed to resolve current driver instance name.", 0},
        {"driverPrepare", [](StartRig& r) { r.drivers.prepareResults = {false}; }, nullptr, 0},
        {"pfInitTwice", [](StartRig& r) { r.kit.pfInitResults = {0, 0}; },
         "pf_init failed for driver instance CorvaneSdk7142", 0},
        {"nfInitTwice", [](StartRig& r) { r.kit.nfInitResults = {1, 1}; },
         "nf_init failed for driver instance CorvaneSdk7142", 1},
        {"reRegisterFails",
         [](StartRig& r) {
             r.kit.nfInitResults = {1};
             r.drivers.prepareResults = {true, false};
         },
         nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartRig rig;
        c.arrange(rig);
        EXPECT_FALSE(rig.engine.StartCaptureEngine());
        EXPECT_FALSE(rig.engine.EngineLive());
        EXPECT_FALSE(rig.engine.EngineStarted());
        EXPECT_EQ(rig.kit.pfFreeCount, c.pfFrees);
        EXPECT_TRUE(rig.ipc.observersStarted.empty());
        if (c.logLine) {
            EXPECT_NE(Log().find(c.logLine), std::string::npos);
        }
        // A status request after a failed start is not answered.
        rig.engine.RunEngineCommand(EngineCommand{11, 0, 0, "", ""});
        EXPECT_TRUE(rig.ipc.Notifications().empty());
    }
}

// The kit's root key must never land in a folder nobody chose (a path
// relative to wherever the program was started).
TEST_F(EngineTest, DataFolderThatCannotBeMadeFailsTheStartAndGivesTheKitNoFolder) {
    test::WriteFile(dir / "blocker", "a file where the data folder should be");
    ScopedEnv blocked("CORVANE_DATA_DIR", dir / "blocker/data");
    EXPECT_FALSE(engine->StartCaptureEngine());
    EXPECT_FALSE(engine->EngineLive());
    EXPECT_FALSE(engine->EngineStarted());
    EXPECT_TRUE(kit.certificateFolder.empty()) << kit.certificateFolder;
    EXPECT_TRUE(drivers.prepared.empty());
    EXPECT_NE(Log().find("Data folder " + dir / "blocker/data" + " cannot be created: "), std::string::npos) << Log();
}

TEST_F(EngineTest, RetriesSucceedQuietly) {
    kit.pfInitResults = {0, 1};
    kit.nfInitResults = {1, 0};
    ASSERT_TRUE(engine->StartCaptureEngine());
    EXPECT_EQ(drivers.prepared.size(), 2u);  // registered again before the second nf_init
    EXPECT_EQ(Log().find("failed"), std::string::npos);
}

TEST_F(EngineTest, StopEndsTheObserversBeforeTheKitAndEmptiesTheTables) {
    StartOpen();
    kit.Connected(7, Outgoing(100));
    ASSERT_EQ(engine->SessionCount(), 1u);
    int nfFreesAtObserverStop = -1;
    ipc.onStopObservers = [&] { nfFreesAtObserverStop = kit.nfFreeCount; };
    engine->StopCaptureEngine();
    EXPECT_EQ(ipc.observersStopped, 1);
    EXPECT_TRUE(ipc.observers.empty());
    EXPECT_EQ(nfFreesAtObserverStop, 0);  // the kit was still up when the observers ended
    EXPECT_EQ(kit.nfFreeCount, 1);
    EXPECT_EQ(kit.pfFreeCount, 1);
    EXPECT_EQ(engine->SessionCount(), 0u);
    EXPECT_EQ(engine->ConnectionCount(), 0u);
}

// --- connections ------------------------------------------------------------

TEST_F(EngineTest, CapturedOutgoingConnectionGetsFiltersAndANotice) {
    StartOpen();
    kit::ConnectionInfo info = kit.ConnectRequest(7, Outgoing(100));
    EXPECT_EQ(info.filteringFlag, kit::kFilterAllow);  // left for the kit's rules
    clock.Advance(30);
    kit.Connected(7, info);
    using F = kit::FakeKit::AddedFilter;
    EXPECT_EQ(kit.filters, (std::vector<F>{{7, 500, 0, 3, 0}, {7, 200, 0x700, 3, 0}, {7, 1300, 0x400, 3, 0},
                                           {7, 600, 8, 3, 0}}));
    auto notices = ipc.ConnectionNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Key.Id, 0u);
    EXPECT_EQ(notices[0].ConnectFailed, 0u);
    EXPECT_EQ(notices[0].ConnectionId, 2u);
    EXPECT_EQ(notices[0].ProtocolVersion, 11u);
    EXPECT_EQ(notices[0].IpAddr, "93.184.216.34:443");
    EXPECT_EQ(notices[0].App, "chrome.exe");
    EXPECT_EQ(notices[0].User, me);
    EXPECT_EQ(notices[0].Is64bit, 1u);
    EXPECT_EQ(notices[0].IsClient, 1u);
    ConnectionSession* s = engine->FindSession(7);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->timings.conStart, 5000);
    EXPECT_EQ(s->timings.conEnd, 5030);
    EXPECT_TRUE(s->ReceiveComplete());

    kit.Closed(7, info);
    EXPECT_EQ(engine->FindSession(7), nullptr);
    EXPECT_EQ(engine->ConnectionCount(), 0u);
    EXPECT_EQ(assembly.calls, std::vector<std::string>{"closing 7"});
    EXPECT_EQ(ipc.ConnectionNotices().size(), 1u);  // a connection that connected gets no failure notice
}

TEST_F(EngineTest, ConnectionFirstSeenWithTheGateClosedIsNeverCaptured) {
    ASSERT_TRUE(engine->StartCaptureEngine());
    kit::ConnectionInfo info = kit.ConnectRequest(8, Outgoing(100));
    EXPECT_EQ(info.filteringFlag, kit::kFilterNoData);
    ASSERT_TRUE(engine->FindConnectionRecord(8).has_value());
    EXPECT_EQ(engine->FindConnectionRecord(8)->captured, 0u);
    ipc.gate = true;  // the desktop program starts before the connection is made
    kit.Connected(8, info);
    EXPECT_EQ(engine->FindSession(8), nullptr);
    EXPECT_TRUE(kit.filters.empty());
    EXPECT_TRUE(ipc.ConnectionNotices().empty());
}

TEST_F(EngineTest, IncomingConnectionGetsOnlyTheHttpFiltersAndNoTimings) {
    StartOpen();
    kit.Connected(9, Incoming(102));
    using F = kit::FakeKit::AddedFilter;
    EXPECT_EQ(kit.filters, (std::vector<F>{{9, 200, 0x708, 3, 0}, {9, 1300, 0x408, 3, 0}, {9, 600, 8, 3, 0}}));
    ConnectionSession* s = engine->FindSession(9);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->timings, TransactionTimings{});
    EXPECT_EQ(ipc.ConnectionNotices().at(0).IsClient, 0u);
}

TEST_F(EngineTest, FailedConnectIsReportedOnceWithAFreshId) {
    StartOpen();
    kit::ConnectionInfo info = kit.ConnectRequest(10, Outgoing(102));
    clock.Advance(250);
    kit.Closed(10, info);
    auto notices = ipc.ConnectionNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].ConnectFailed, 1u);
    EXPECT_EQ(notices[0].Key.Id, 2u);  // the first value of the transaction counter
    EXPECT_EQ(notices[0].Key.Timings.conStart, 5000);
    EXPECT_EQ(notices[0].Key.Timings.conEnd, 5250);
    EXPECT_EQ(notices[0].Key.Timings.sendStart, 5250);
    EXPECT_EQ(notices[0].Key.Timings.sendEnd, 5250);
    EXPECT_EQ(notices[0].ConnectionId, 2u);
    EXPECT_EQ(engine->NextTransactionId(), 3u);

    // Without an address text there is nothing to report.
    kit::ConnectionInfo noAddress = Outgoing(102);
    noAddress.ipFamily = 0;
    kit.ConnectRequest(11, noAddress);
    kit.Closed(11, noAddress);
    EXPECT_EQ(ipc.ConnectionNotices().size(), 1u);
}

TEST_F(EngineTest, TcpRedirectShowsTheNewAddress) {
    StartOpen();
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(8080);
    inet_pton(AF_INET, "127.0.0.1", &in.sin_addr);
    std::array<uint8_t, 28> rewritten{};
    std::memcpy(rewritten.data(), &in, sizeof(in));
    rules.redirectTo = rewritten;
    kit::ConnectionInfo info = kit.ConnectRequest(12, Outgoing(100));
    EXPECT_EQ(info.remoteAddress, rewritten);
    kit.Connected(12, info);
    auto notice = ipc.ConnectionNotices().at(0);
    EXPECT_EQ(notice.IpAddr, "127.0.0.1:8080");
    EXPECT_EQ(notice.Key.IsModified, 1u);
}

// The desktop program's "Decrypt Again": the clients passed through after
// refusing the root are intercepted again.
TEST_F(EngineTest, EndTlsPassThroughCommandReachesTheKit) {
    StartOpen();
    EXPECT_EQ(kit.passThroughEnds.load(), 0);
    engine->RunEngineCommand(EngineCommand{12, 0, 0, "", ""});
    EXPECT_EQ(kit.passThroughEnds.load(), 1);
}

TEST_F(EngineTest, RootCertificateFlagAddsTheTlsFilterToLaterConnectionsOnly) {
    StartOpen();
    kit.Connected(13, Outgoing(100));
    engine->RunEngineCommand(EngineCommand{3, 0, 0, "", ""});
    engine->RunEngineCommand(EngineCommand{3, 0, 0, "", ""});
    EXPECT_TRUE(engine->RootCertificateFlag());
    kit.filters.clear();
    kit.Connected(14, Outgoing(100));
    ASSERT_EQ(kit.filters.size(), 5u);
    EXPECT_EQ(kit.filters[1].type, 100);
    EXPECT_EQ(kit.filters[1].flags, 0x1102400u);
}

TEST_F(EngineTest, TimingStampsFollowTheDataEvents) {
    StartOpen();
    kit::ConnectionInfo info = kit.ConnectRequest(15, Outgoing(100));
    kit.Connected(15, info);
    ConnectionSession* s = engine->FindSession(15);
    engine->StampRequestStart(s);
    clock.Advance(10);
    kit.PostSend(15, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(s->sending, 1u);
    EXPECT_EQ(s->timings.sendEnd, 5010);
    clock.Advance(5);
    kit.CanSend(15);
    EXPECT_EQ(s->sending, 0u);
    EXPECT_EQ(s->timings.sendEnd, 5015);
    clock.Advance(20);
    kit.ReceiveFromServer(15, "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(s->timings.recvStart, 5035);
    clock.Advance(5);
    engine->StampResponseComplete(s);
    EXPECT_EQ(s->timings.recvEnd, 5040);
    EXPECT_TRUE(s->ReceiveComplete());
    clock.Advance(100);
    kit.ReceiveFromServer(15, "late bytes");
    EXPECT_EQ(s->timings.recvEnd, 5040);  // complete: late bytes do not move it
    ipc.gate = false;
    kit.PostSend(15, "x");
    EXPECT_TRUE(s->ReceiveComplete());  // nothing is stamped while the gate is closed
}

// The data events of a connection nobody captures come for every read and
// write of a kept-alive connection; the gate is a system call to test, so
// they must not test it when there is nothing to stamp.
TEST_F(EngineTest, DataEventsOfAnUncapturedConnectionDoNotTestTheGate) {
    ASSERT_TRUE(engine->StartCaptureEngine());  // nobody holds the gate
    kit::ConnectionInfo info = kit.ConnectRequest(16, Outgoing(100));
    kit.Connected(16, info);
    ASSERT_EQ(engine->FindSession(16), nullptr);
    const int before = ipc.gateTests.load();
    for (int request = 0; request < 10; ++request) {
        kit.PostSend(16, "GET / HTTP/1.1\r\n\r\n");
        kit.CanSend(16);
        kit.ReceiveFromServer(16, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    }
    EXPECT_EQ(ipc.gateTests.load() - before, 0);

    // A captured one still stamps while the gate is open, and stops when it closes.
    ipc.gate = true;
    kit::ConnectionInfo captured = kit.ConnectRequest(17, Outgoing(100));
    kit.Connected(17, captured);
    ConnectionSession* s = engine->FindSession(17);
    ASSERT_NE(s, nullptr);
    clock.Advance(10);
    kit.PostSend(17, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(s->timings.sendStart, 5010);
    ipc.gate = false;
    clock.Advance(10);
    kit.CanSend(17);
    kit.ReceiveFromServer(17, "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(s->timings.sendEnd, 5010);
    EXPECT_EQ(s->timings.recvStart, 0);
}

// --- objects ----------------------------------------------------------------

TEST_F(EngineTest, ObjectDispatchTable) {
    StartOpen();
    kit.Connected(20, Outgoing(100));
    auto request = kit::FakeKit::HttpObject(200, "GET / HTTP/1.1", "Host: a\r\n", "");
    auto response = kit::FakeKit::HttpObject(201, "HTTP/1.1 200 OK", "", "");
    EXPECT_EQ(kit.DeliverComplete(20, *request), kit::KitStatus::Success);
    EXPECT_EQ(kit.DeliverComplete(20, *response), kit::KitStatus::Success);
    // No session: passes through untouched.
    EXPECT_EQ(kit.DeliverComplete(21, *request), kit::KitStatus::Success);
    // Gate closed: the session stays, the object passes through.
    ipc.gate = false;
    EXPECT_EQ(kit.DeliverComplete(20, *request), kit::KitStatus::Success);
    ipc.gate = true;
    EXPECT_EQ(assembly.calls, (std::vector<std::string>{"request 20", "response 20"}));
    EXPECT_EQ(kit.posted.size(), 4u);

    auto h2 = kit::CreateObject(1300, 3);
    kit.DeliverComplete(20, *h2);
    EXPECT_EQ(assembly.calls.back(), "h2request v20");
    EXPECT_EQ(engine->FindSession(20)->protocolVersion, 20u);

    auto other = kit::CreateObject(105, 1);
    size_t before = kit.posted.size();
    kit.DeliverComplete(20, *other);
    EXPECT_EQ(kit.posted.size(), before + 1);
    EXPECT_EQ(assembly.calls.size(), 3u);
}

TEST_F(EngineTest, WebSocketFramesAreRecordedOnlyAfterACapturedUpgrade) {
    StartOpen();
    kit.Connected(22, Outgoing(100));
    auto frame = kit::CreateObject(204, 2);
    kit.DeliverComplete(22, *frame);
    EXPECT_TRUE(assembly.calls.empty());
    EXPECT_EQ(kit.posted.size(), 1u);
    engine->FindSession(22)->response.IsWebsocket = 1;
    kit.DeliverComplete(22, *frame);
    EXPECT_EQ(assembly.calls, std::vector<std::string>{"frame"});
    EXPECT_EQ(kit.posted.size(), 2u);
    frame->setReadOnly(true);
    EXPECT_EQ(kit.DeliverComplete(22, *frame), kit::KitStatus::ReadOnly);
    EXPECT_EQ(kit.posted.size(), 2u);  // a read-only object is not posted back
}

TEST_F(EngineTest, PartialObjectsGoToTheAssemblyOnlyWhileTheGateIsOpen) {
    StartOpen();
    auto part = kit::FakeKit::HttpObject(200, "POST / HTTP/1.1", "", "");
    EXPECT_EQ(kit.DeliverPart(30, *part), kit::PartVerdict::Hold);
    ipc.gate = false;
    EXPECT_EQ(kit.DeliverPart(30, *part), kit::PartVerdict::Pass);
    EXPECT_EQ(assembly.calls, std::vector<std::string>{"part-nosession"});
}

// The exchange a response answers ends also when nobody captures it.
TEST_F(EngineTest, HttpResponsesReachTheAssemblyWithTheGateClosed) {
    StartOpen();
    kit.Connected(31, Outgoing(100));
    ipc.gate = false;
    auto response = kit::FakeKit::HttpObject(201, "HTTP/1.1 200 OK", "", "");
    kit.DeliverPart(31, *response);
    kit.DeliverComplete(31, *response);
    EXPECT_EQ(assembly.calls, (std::vector<std::string>{"part", "response 31"}));
    EXPECT_EQ(kit.posted.size(), 1u);
}

TEST(ReadStreamToStringTest, EndsAtTheFirstZeroByte) {
    kit::KitStream stream;
    EXPECT_EQ(ReadStreamToString(&stream), "");
    EXPECT_EQ(ReadStreamToString(nullptr), "");
    stream.write(std::string_view("abc\0def", 7));
    stream.seek(5);
    EXPECT_EQ(ReadStreamToString(&stream), "abc");
    kit::KitStream text;
    text.write("Host: example.com\r\n");
    EXPECT_EQ(ReadStreamToString(&text), "Host: example.com\r\n");
}

// --- engine commands --------------------------------------------------------

TEST_F(EngineTest, RuleListCommandsAndStatus) {
    engine->RunEngineCommand(EngineCommand{11, 0, 0, "", ""});
    EXPECT_TRUE(ipc.Notifications().empty());  // not live yet
    ASSERT_TRUE(engine->StartCaptureEngine());
    // Delivered through the observer as the desktop program sends them.
    for (uint32_t command : {9u, 11u, 10u, 4u, 99u}) {
        IpcBuffer message;
        EncodeEngineCommand(EngineCommand{command, 0, 0, "", ""}, message);
        ASSERT_TRUE(ipc.Deliver("Global\\CorvaneIpcEngineCommand", message));
    }
    ASSERT_EQ(kit.ruleLists.size(), 3u);
    EXPECT_EQ(kit.ruleLists[1][0].filteringFlag, 18u);
    EXPECT_EQ(kit.ruleLists[2][0].filteringFlag, 528u);
    auto notes = ipc.Notifications();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Type, 5u);
    EXPECT_EQ(notes[0].Value, 1u);
    EXPECT_EQ(kit.rootOption, 5u);
    EXPECT_EQ(kit.rootSubject, "CORVANE CA for DEBUG ONLY");

    kit.setRulesResult = 7;
    engine->RunEngineCommand(EngineCommand{9, 0, 0, "", ""});
    EXPECT_NE(Log().find("Failed to apply NetFilter rule set. status=7"), std::string::npos);
}

TEST_F(EngineTest, BrowserResetActsForTheGateHolderOnly) {
    StartOpen();
    kit.Connected(40, Outgoing(100));  // chrome.exe, the holder's
    kit.Connected(41, Outgoing(101));  // Chrome.exe, someone else's
    kit.Connected(42, Outgoing(102));  // curl, the holder's
    kit.ConnectRequest(43, Outgoing(103));  // firefox-esr, not yet connected
    kit.Connected(44, Outgoing(103));  // firefox-esr, the holder's

    engine->RunEngineCommand(EngineCommand{2, 0, 0, "", ""});
    EXPECT_TRUE(kit.closed.empty());  // nobody holds the gate
    ipc.holder = geteuid();
    // The name in the command is not trusted: the holder's account decides.
    engine->RunEngineCommand(EngineCommand{2, 0, 0, "someone-else", ""});
    EXPECT_EQ(kit.closed, (std::vector<kit::EndpointId>{40, 44}));

    kit.closed.clear();
    engine->CloseBrowserConnections("");  // every user's
    EXPECT_EQ(kit.closed, (std::vector<kit::EndpointId>{40, 41, 44}));
}

TEST_F(EngineTest, DumpFolderMustBeTheHoldersOwnRealFolder) {
    StartOpen();
    ASSERT_TRUE(EnsureFolder(dir / "dumps").ok());
    ASSERT_EQ(symlink((dir / "dumps").c_str(), (dir / "link").c_str()), 0);
    struct Case {
        const char* name;
        std::optional<uid_t> holder;
        uint32_t enable;
        std::string folder;
        bool enabled;
    } cases[] = {
        {"accepted", geteuid(), 1, dir / "dumps", true},
        {"noHolder", std::nullopt, 1, dir / "dumps", false},
        {"otherUser", geteuid() + 4242, 1, dir / "dumps", false},
        {"link", geteuid(), 1, dir / "link", false},
        {"missing", geteuid(), 1, dir / "missing", false},
        {"relative", geteuid(), 1, "dumps", false},
        {"off", geteuid(), 0, dir / "dumps", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ipc.holder = c.holder;
        engine->RunEngineCommand(EngineCommand{1, c.enable, 0, c.folder, ""});
        auto dump = engine->CurrentDumpSettings();
        EXPECT_EQ(dump->enabled, c.enabled);
        if (c.enabled) {
            EXPECT_EQ(dump->folder, dir / "dumps");
            EXPECT_EQ(dump->ownerUid, geteuid());
        }
    }
}

}  // namespace
}  // namespace corvane
