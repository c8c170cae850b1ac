#pragma once
// Test code: the harness as the MCP host the desktop program is. It holds
// the single-instance lock, and serves the harness's live store on its queue
// loop with the real service and socket server, started when the setting
// "McpServerEnabled" is on, as the main frame does at start.

#include <memory>
#include <optional>
#include <string>

#include "platform/pipe/SingleInstanceLock.h"
#include "platform/registry/Registry.h"
#include "tests/harness/CaptureHarness.h"
#include "ui/mcp/McpUiService.h"

namespace corvane {

class HarnessMcpSession final : public McpSession {
public:
    explicit HarnessMcpSession(CaptureHarness& harness) : harness_(harness) {}
    bool CapturePaused() const override { return harness_.CapturePaused(); }
    const std::vector<std::unique_ptr<TransactionRecord>>& ArrivalOrder() const override {
        return harness_.store().Records();
    }
    TransactionRecord* FindTransactionById(uint32_t id) const override {
        return harness_.mutableStore().FindTransactionById(id);
    }
    void GetCaptureDiagnostics(McpCaptureDiagnostics& d) const override;

private:
    CaptureHarness& harness_;
};

class HarnessMcpHost {
public:
    explicit HarnessMcpHost(CaptureHarness& harness);
    // False with the reason when the lock is held by someone else.
    bool Start(std::string* error);
    // Stops serving before the loop ends, as the main frame's destruction does.
    void Stop();
    bool Listening() const { return service_ && service_->PipeState() == McpPipeState::Listening; }

private:
    CaptureHarness& harness_;
    HarnessMcpSession session_;
    Registry settings_;
    std::optional<SingleInstanceLock> lock_;
    std::unique_ptr<CMcpUiService> service_;
};

}  // namespace corvane
