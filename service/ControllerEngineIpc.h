#pragma once
// The engine's IPC side over the service's own client controller: the
// capture gate, the client slots it sends on and its reader threads.

#include "ipc/IpcController.h"
#include "service/EnginePorts.h"

namespace corvane {

class ControllerEngineIpc final : public EngineIpc {
public:
    explicit ControllerEngineIpc(IPCControllerClient& client) : client_(client) {}

    bool IsUiRunning() override;
    // The gate's holder from the kernel's lock table: the account the
    // desktop program runs as.
    std::optional<uid_t> GateHolderUid() override;
    IpcMessageSink& Sink() override { return client_; }
    bool HasSettingsResultChannel() override { return client_.HasSettingsResultChannel(); }
    void StartObserver(const std::string& channelName, IIPCObserver& observer) override {
        client_.StartObserver(channelName, observer);
    }
    // The reader threads end only with the client itself; the engine stops
    // once per process, so its stop takes the service's client down whole.
    void StopObservers() override { client_.Disconnect(); }

private:
    IPCControllerClient& client_;
};

}  // namespace corvane
