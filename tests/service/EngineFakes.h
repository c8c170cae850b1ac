#pragma once
// Fakes of the engine's neighbours that keep state like the real ones.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "rules/RulesCatalog.h"
#include "service/DriverInstances.h"
#include "service/EnginePorts.h"

namespace corvane::test {

class FakeDrivers final : public DriverInstances {
public:
    std::optional<std::string> current = std::string("CorvaneSdk7142");
    bool registered = true;
    std::vector<bool> prepareResults;  // consumed front to back; true once empty
    std::vector<std::string> cleanups, prepared;
    std::optional<std::string> GetCurrentDriverInstanceName() override { return current; }
    bool PrepareDriverInstance(const std::string& name) override {
        prepared.push_back(name);
        if (prepareResults.empty()) return true;
        bool r = prepareResults.front();
        prepareResults.erase(prepareResults.begin());
        return r;
    }
    bool IsDriverServiceRegistered(const std::string&) override { return registered; }
    void CleanUpDriverInstances(const std::string& keep) override { cleanups.push_back(keep); }
    // The steps around a run, in order, when a test gives a list to record them in.
    std::vector<std::string>* steps = nullptr;
    std::vector<std::string> RemoveInstanceCommand(const std::string& name) override {
        return {"/usr/sbin/nft", "delete", "table", "inet", name};
    }
    void CleanUpBeforeStart(const std::string& keep) override {
        if (steps) steps->push_back("cleanup keeping " + keep);
    }
    void ReleaseDriverInstance(const std::string& name) override {
        if (steps) steps->push_back("release " + name);
    }
};

// The service's IPC side: a gate the test opens and closes, and a sink that
// keeps every message by slot.
class FakeEngineIpc final : public EngineIpc, public IpcMessageSink {
public:
    bool gate = false;
    std::optional<uid_t> holder;
    bool settingsResultChannel = true;
    bool sendResult = true;
    std::map<int, std::vector<std::string>> sent;
    std::vector<std::string> observersStarted;
    int observersStopped = 0;
    std::map<std::string, IIPCObserver*> observers;

    // Each test of the gate: the real one is a system call per test.
    std::atomic<int> gateTests{0};
    bool IsUiRunning() override {
        ++gateTests;
        return gate;
    }
    std::optional<uid_t> GateHolderUid() override { return holder; }
    IpcMessageSink& Sink() override { return *this; }
    bool HasSettingsResultChannel() override { return settingsResultChannel; }
    void StartObserver(const std::string& channel, IIPCObserver& observer) override {
        observersStarted.push_back(channel);
        observers[channel] = &observer;
    }
    std::function<void()> onStopObservers;
    void StopObservers() override {
        if (onStopObservers) onStopObservers();
        ++observersStopped;
        observers.clear();
    }
    // Sees each message first, on the sending thread (it may block there, as
    // a slow reader makes a writer wait); false: the message is not kept.
    std::function<bool(int slot, const uint8_t* message, size_t size)> onSend;
    bool Send(int slot, const uint8_t* message, size_t size, IpcWriteMode, uint32_t) override {
        if (onSend && !onSend(slot, message, size)) return sendResult;
        std::lock_guard lock(mutex_);
        sent[slot].emplace_back(reinterpret_cast<const char*>(message), size);
        return sendResult;
    }
    // A copy of what was sent on a slot; kit threads may still be sending.
    std::vector<std::string> SentOn(int slot) {
        std::lock_guard lock(mutex_);
        return sent[slot];
    }
    // Delivers a message as the channel's reader thread would.
    bool Deliver(const std::string& channel, const IpcBuffer& message) {
        auto it = observers.find(channel);
        if (it == observers.end()) return false;
        IpcBuffer copy;
        copy.Append(message.data(), message.size());
        it->second->OnMessage(copy);
        return true;
    }
    std::vector<ConnectionInfoMessage> ConnectionNotices() {
        std::vector<ConnectionInfoMessage> out;
        for (const auto& m : SentOn(kIpcConnectionInfoClient)) {
            auto d = DecodeConnectionInfo(reinterpret_cast<const uint8_t*>(m.data()), m.size());
            EXPECT_TRUE(d.ok());
            out.push_back(d.value);
        }
        return out;
    }
    std::vector<CaptureNotification> Notifications() {
        std::vector<CaptureNotification> out;
        for (const auto& m : SentOn(kIpcHttpNotificationClient)) {
            auto d = DecodeCaptureNotification(reinterpret_cast<const uint8_t*>(m.data()), m.size());
            out.push_back(d.value);
        }
        return out;
    }
    std::vector<SettingsApplyResult> Results() {
        std::vector<SettingsApplyResult> out;
        for (const auto& m : SentOn(kIpcSettingsResultClient)) {
            auto d = DecodeSettingsApplyResult(reinterpret_cast<const uint8_t*>(m.data()), m.size());
            EXPECT_TRUE(d.ok()) << IpcDecodeStatusText(d.status);
            out.push_back(d.value);
        }
        return out;
    }

private:
    std::mutex mutex_;
};

// Publishes the identity of the active profile; refuses what the runtime
// refuses: no active profile, an older generation, another profile at the
// same generation.
class FakeRuleSetPort final : public RuleSetPort {
public:
    bool failPrepare = false, failPublish = false, throwOnPrepare = false;
    std::optional<Published> current;
    int redirects = 0;
    std::optional<std::array<uint8_t, 28>> redirectTo;  // rewrites the remote address when set

    bool PrepareSnapshot(const RulesCatalog& catalog, Prepared& out) override {
        out = {};
        if (throwOnPrepare) throw std::runtime_error("out of memory while copying the profile");
        const RulesProfile* profile = catalog.ActiveProfile();
        if (failPrepare || profile == nullptr || profile->Id.empty()) return false;
        if (current) {
            if (catalog.ActiveGeneration < current->generation) return false;
            if (catalog.ActiveGeneration == current->generation && profile->Id != current->profileId) return false;
        }
        out.snapshot = std::make_shared<int>(1);
        out.profileId = profile->Id;
        out.generation = catalog.ActiveGeneration;
        return true;
    }
    bool PublishSnapshot(const Prepared& prepared) override {
        if (failPublish || !prepared.snapshot) return false;
        current = Published{prepared.profileId, prepared.generation};
        return true;
    }
    std::optional<Published> CurrentSnapshot() override { return current; }
    std::shared_ptr<const RuleSetSnapshot> Pin() override { return nullptr; }
    bool ApplyTcpRedirectRules(kit::ConnectionInfo& info) override {
        if (!redirectTo) return false;
        ++redirects;
        info.remoteAddress = *redirectTo;
        return true;
    }
};

}  // namespace corvane::test
