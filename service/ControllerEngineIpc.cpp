#include "service/ControllerEngineIpc.h"

#include "platform/ipc/CaptureGate.h"
#include "platform/process/FileLockHolder.h"
#include "platform/process/ProcessIdentity.h"

namespace corvane {

bool ControllerEngineIpc::IsUiRunning() { return client_.gate().Test() == GateState::HeldByOther; }

std::optional<uid_t> ControllerEngineIpc::GateHolderUid() {
    if (!IsUiRunning()) return std::nullopt;
    auto holder = FindFlockHolder(client_.place().PathOf(kCaptureGateName));
    if (!holder) return std::nullopt;
    return ProcessEffectiveUid(*holder);
}

}  // namespace corvane
