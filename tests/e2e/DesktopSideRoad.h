#pragma once
// The service with the desktop side in the test process: the capture
// harness's intake holding the gate, with the real rules store, publisher and
// result queue, driven by the test's own loop.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ServiceRoad.h"
#include "ipc/IpcController.h"
#include "tests/harness/CaptureHarness.h"

namespace corvane::e2e {

class DesktopSideRoad : public ServiceRoad {
protected:
    // The desktop side started against a running service; ready once the
    // service has answered its start-up document, before any edit.
    ::testing::AssertionResult StartDesktopSide() {
        harness_ = std::make_unique<CaptureHarness>(client_, HarnessOptions{});
        std::string error;
        if (!harness_->Start(30000, &error)) return ::testing::AssertionFailure() << error;
        if (!Pump([&] { return !harness_->SettingsAnswers().empty(); }, std::chrono::seconds(20)))
            return ::testing::AssertionFailure() << "the start-up document was never answered";
        return ::testing::AssertionSuccess();
    }
    void TearDown() override {
        if (harness_) harness_->Stop();
        harness_.reset();
        ServiceRoad::TearDown();
    }

    // Runs the desktop side's loop until `done` holds.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit * test::WaitScale();
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            harness_->RunOnce(20);
        }
        return true;
    }

    IPCControllerClient client_;
    std::unique_ptr<CaptureHarness> harness_;
};

}  // namespace corvane::e2e
