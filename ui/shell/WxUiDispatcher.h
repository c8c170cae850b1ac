#pragma once
// The UiDispatcher of the desktop program: posted work goes through the
// toolkit's event queue (CallAfter), timers are one-shot toolkit timers. Any
// thread may post or start a timer; timers asked for off the user-interface
// thread are made there.

#include <wx/event.h>
#include <wx/timer.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "ui/model/capture/UiDispatcher.h"

namespace corvane {

class WxUiDispatcher final : public UiDispatcher, public wxEvtHandler {
public:
    WxUiDispatcher();
    ~WxUiDispatcher() override;

    bool Post(std::function<void()> task) override;
    UiTimerId StartTimer(uint32_t ms, std::function<void()> task) override;
    void CancelTimer(UiTimerId id) override;

    // Refuses later work; queued tasks and timers no longer run.
    void Shut();
    bool IsShut() const;

private:
    class OneShot;
    void Arm(UiTimerId id, uint32_t ms, std::function<void()> task);
    void Fire(UiTimerId id);

    mutable std::mutex mutex_;
    bool shut_ = false;
    UiTimerId nextId_ = 1;
    std::set<UiTimerId> pendingArm_;      // asked for off the user-interface thread, not made yet
    std::set<UiTimerId> cancelledEarly_;  // ... and cancelled meanwhile
    // User-interface thread only.
    std::map<UiTimerId, std::unique_ptr<OneShot>> timers_;
};

}  // namespace corvane
