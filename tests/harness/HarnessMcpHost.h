#pragma once
// Test code: the harness as the MCP host the desktop program is. It holds
// the single-instance lock, and serves the harness's live store on its queue
// loop with the real service and socket server, started when the setting
// "McpServerEnabled" is on, as the main frame does at start.

#include <memory>
#include <optional>
#include <string>

#include "platform/ipc/SingleInstance.h"
#include "platform/registry/Registry.h"
#include "tests/harness/CaptureHarness.h"
#include "ui/mcp/McpUiService.h"

namespace corvane {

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
    StoreMcpSession session_;
    Registry settings_;
    SingleInstanceLock lock_;
    std::unique_ptr<CMcpUiService> service_;
};

}  // namespace corvane
