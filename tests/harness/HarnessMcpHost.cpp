#include "tests/harness/HarnessMcpHost.h"

#include <sys/stat.h>

#include "platform/pipe/McpSocketPath.h"
#include "rules/SettingsStorage.h"

namespace corvane {

void HarnessMcpSession::GetCaptureDiagnostics(McpCaptureDiagnostics& d) const {
    const TransactionStore& store = harness_.store();
    d.capturing = !harness_.CapturePaused();
    d.driverStatus = store.DriverState;
    struct stat st {};
    d.sslCertificateInstalled = ::stat(GetRootCertificateFilePath().c_str(), &st) == 0;
    d.transactionCount = static_cast<uint32_t>(store.size());
    d.filteredRequestCount = static_cast<uint32_t>(std::max(0, store.FilteredOutClient + store.FilteredOutServer));
    // The harness does not look for undecrypted connections.
    d.undecryptedDetectionUnavailable = true;
}

HarnessMcpHost::HarnessMcpHost(CaptureHarness& harness)
    : harness_(harness), session_(harness), settings_(Registry::ForHive(Hive::CurrentUser)) {}

bool HarnessMcpHost::Start(std::string* error) {
    auto lock = SingleInstanceLock::Acquire();
    if (!lock) {
        if (error) *error = lock.error();
        return false;
    }
    lock_.emplace(std::move(lock).value());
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
