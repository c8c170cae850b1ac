#include "tests/harness/HarnessMcpHost.h"

#include "platform/pipe/McpSocketPath.h"

namespace corvane {

HarnessMcpHost::HarnessMcpHost(CaptureHarness& harness)
    : harness_(harness),
      session_(harness.mutableStore(), [&harness] { return harness.CapturePaused(); }),
      settings_(Registry::ForHive(Hive::CurrentUser)) {}

bool HarnessMcpHost::Start(std::string* error) {
    std::string why;
    if (lock_.Acquire(SingleInstanceLock::DesktopPlace(), &why) != InstanceClaim::Acquired) {
        if (error) *error = why.empty() ? "another desktop program is running" : why;
        return false;
    }
    service_ = std::make_unique<CMcpUiService>(session_, harness_.dispatcher(), settings_, McpSocketPath());
    if (IsMcpServerEnabled(settings_)) service_->Start();
    return true;
}

void HarnessMcpHost::Stop() {
    if (!service_) return;
    service_.reset();
    DeleteMcpTempFiles(GetMcpTempFolder());
}

}  // namespace corvane
