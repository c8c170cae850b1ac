#pragma once
// The engine with the transaction assembly plugged in, on the fake kit, a fake
// channel and a real rule runtime: the road of a transaction as the kit's
// worker thread drives it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ipc/IpcCodec.h"
#include "platform/capturekit/FakeKit.h"
#include "platform/process/ProcessIdentity.h"
#include "platform/registry/Registry.h"
#include "rules/RuleSetSnapshot.h"
#include "service/EngineFakes.h"
#include "service/LogDiagnostic.h"
#include "service/NetFilterHelper.h"
#include "service/RuntimeRuleSetPort.h"
#include "service/transactions/HttpTransactionAssembly.h"
#include "support/TestSupport.h"

namespace corvane::test {

inline constexpr uint32_t kCurlPid = 100;
inline constexpr uint32_t kServicePid = 101;
inline constexpr uint32_t kDesktopPid = 102;
inline constexpr uint32_t kDomainUserPid = 103;  // curl of an account whose name holds a backslash

inline kit::ConnectionInfo OutgoingTo(uint32_t pid, const char* ip = "93.184.216.34", uint16_t port = 80) {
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

// A 1300/1301 object as the kit builds it: the stream id line in stream 0,
// the header lines in stream 1, the body so far in stream 2.
inline std::unique_ptr<kit::KitObject> H2(int type, int32_t streamId, std::string_view lines,
                                          std::string_view body = {}) {
    auto object = kit::CreateObject(type, 3);
    object->stream(0)->write("x-exhdr-streamid: " + std::to_string(streamId) + "\r\n");
    object->stream(1)->write(lines);
    object->stream(2)->write(body);
    return object;
}

class RoadTest : public ::testing::Test {
public:
    TempDir dir;
    ScopedEnv userEnv{"CORVANE_REGISTRY_USER_DIR", dir / "user"};
    ScopedEnv machineEnv{"CORVANE_REGISTRY_MACHINE_DIR", dir / "machine"};
    ScopedEnv logsEnv{"CORVANE_LOG_DIR", dir / "logs"};
    ScopedEnv dataEnv{"CORVANE_DATA_DIR", dir / "data"};
    ScopedEnv modeEnv{"CORVANE_MODE", std::nullopt};
    kit::FakeKit kit;
    FakeEngineIpc ipc;
    FakeDrivers drivers;
    // Made anew with each engine: a new run starts from the settings file.
    std::unique_ptr<RuleSetRuntime> runtime;
    std::unique_ptr<RuntimeRuleSetPort> enginePort;
    FakeClock clock{1000, 5000};
    std::map<std::string, std::string> files;  // response files the reader serves
    std::unique_ptr<HttpTransactionAssembly> assembly;
    std::unique_ptr<NetFilterHelper> engine;

    void SetUp() override {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                        .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1))
                        .ok());
        Build();
    }

    void Build(TransactionDumpWriter dump = nullptr, uint64_t maxDecodedBody = kMaxDecodedBodyBytes,
               uint64_t decodedContentBudget = kDefaultDecodedContentBudget) {
        HttpAssemblyOptions options;
        options.responseFiles = [this](const std::string& path) -> std::optional<std::string> {
            auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
        options.dump = std::move(dump);
        options.maxDecodedBody = maxDecodedBody;
        options.decodedContentBudget = decodedContentBudget;
        engine.reset();
        assembly.reset();
        runtime = std::make_unique<RuleSetRuntime>();
        enginePort = std::make_unique<RuntimeRuleSetPort>(*runtime);
        engine = std::make_unique<NetFilterHelper>(EngineParts{
            kit, ipc, drivers, *enginePort, nullptr, nullptr, clock, RunMode::Embedded,
            [](uint32_t pid, uint32_t now) {
                ProcessInfo info = DefaultProcessInfo(pid, now);
                static const std::map<uint32_t, const char*> apps = {{kCurlPid, "curl"},
                                                                     {kServicePid, "CorvaneSvc"},
                                                                     {kDesktopPid, "CorvaneUI"},
                                                                     {kDomainUserPid, "curl"}};
                auto it = apps.find(pid);
                if (it != apps.end()) {
                    info.processFileName = it->second;
                    info.userName = pid == kDomainUserPid ? "corp\\tester" : "tester";
                    info.is64Bit = 1;
                }
                return info;
            }});
        assembly = std::make_unique<HttpTransactionAssembly>(*engine, std::move(options));
        engine->SetTransactionAssembly(assembly.get());
        ipc.gate = true;
        ipc.holder = geteuid();
        ASSERT_TRUE(engine->StartCaptureEngine());
        Publish(RulesProfile("profile-1", "Default"));
    }

    // Generations above whatever the engine's start published from the settings file.
    void Publish(RulesProfile profile, uint64_t generation = 1) {
        ASSERT_TRUE(runtime->PublishSnapshot(std::make_shared<RuleSetSnapshot>(profile, 1000 + generation)));
        ASSERT_EQ(runtime->CurrentSnapshot()->Generation, 1000 + generation);
    }

    void Open(kit::EndpointId id, uint32_t pid = kCurlPid) {
        kit::ConnectionInfo info = kit.ConnectRequest(id, OutgoingTo(pid));
        kit.Connected(id, info);
    }

    // Delivers a request or response as the kit does: first its head as a
    // part, then the complete object. Returns the verdict of the part.
    kit::PartVerdict Deliver(kit::EndpointId id, int type, std::string_view startLine, std::string_view headers,
                             std::string_view body = {}) {
        auto part = kit::FakeKit::HttpObject(type, startLine, headers, {});
        kit::PartVerdict verdict = kit.DeliverPart(id, *part);
        if (verdict == kit::PartVerdict::Pass) return verdict;
        auto whole = kit::FakeKit::HttpObject(type, startLine, headers, body);
        kit.DeliverComplete(id, *whole);
        return verdict;
    }
    kit::PartVerdict Request(kit::EndpointId id, std::string_view startLine, std::string_view headers,
                             std::string_view body = {}) {
        return Deliver(id, kit::kObjectHttpRequest, startLine, headers, body);
    }
    kit::PartVerdict Response(kit::EndpointId id, std::string_view startLine, std::string_view headers,
                              std::string_view body = {}) {
        return Deliver(id, kit::kObjectHttpResponse, startLine, headers, body);
    }

    std::vector<HttpTransactionMessage> Messages() {
        std::vector<HttpTransactionMessage> out;
        for (const auto& m : ipc.sent[kIpcHttpTransactionClient]) {
            auto d = DecodeHttpTransactionMessage(reinterpret_cast<const uint8_t*>(m.data()), m.size());
            EXPECT_TRUE(d.ok()) << IpcDecodeStatusText(d.status);
            out.push_back(d.value);
        }
        return out;
    }
    template <class T>
    std::vector<T> MessagesOf() {
        std::vector<T> out;
        for (auto& m : Messages())
            if (auto* p = std::get_if<T>(&m)) out.push_back(*p);
        return out;
    }
    // The response bodies sent, part by part, each with the transaction it
    // was filed under.
    std::vector<std::pair<uint32_t, std::string>> ResponseParts() {
        std::vector<std::pair<uint32_t, std::string>> out;
        for (auto& part : MessagesOf<ResponseDataMessage>()) out.emplace_back(part.Key.Id, part.Data);
        return out;
    }
    std::vector<CaptureNotification> NoticesOf(uint32_t type) {
        std::vector<CaptureNotification> out;
        for (auto& n : ipc.Notifications())
            if (n.Type == type) out.push_back(n);
        return out;
    }
    std::string Log() { return ReadFile(DiagnosticLogPath()); }
};

}  // namespace corvane::test
