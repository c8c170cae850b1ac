#pragma once
// The composer's send on a thread of its own. The thread never touches a
// window: status texts and the end of the send reach the pane through the
// user-interface dispatcher, and only while the runner lives. Destroying the
// runner (with its pane) cancels the transfer at its next progress check and
// waits for the thread, so nothing it posted runs against a pane that is gone.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ui/model/capture/UiDispatcher.h"
#include "ui/tools/composer/ComposerRequest.h"
#include "ui/tools/composer/ComposerSender.h"

namespace corvane {

// After a successful send, the captured transaction is looked for this much
// later, when the capture service has had time to report it.
inline constexpr uint32_t kSubmitterSentDelayMs = 200;
// How long the final status stays in the status line.
inline constexpr uint32_t kStatusClearDelayMs = 5000;

class ComposerSendRunner {
public:
    // All called on the user-interface thread.
    struct Events {
        std::function<void(const std::string&)> Status;  // the status line's text
        std::function<void(bool ok)> Done;               // the buttons come back
        std::function<void()> Sent;                      // select the captured transaction
        std::function<void()> ClearStatus;               // empty the status line
    };

    ComposerSendRunner(UiDispatcher& dispatcher, Events events);
    ~ComposerSendRunner();
    ComposerSendRunner(const ComposerSendRunner&) = delete;
    ComposerSendRunner& operator=(const ComposerSendRunner&) = delete;

    // False while a send runs: one send at a time.
    bool Start(const ComposerSendJob& job, ComposerSendOptions options);
    bool Busy() const { return busy_; }

private:
    struct Shared;
    void Finish(bool ok);

    UiDispatcher& dispatcher_;
    Events events_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool busy_ = false;
    UiTimerId sentTimer_ = 0;
    UiTimerId clearTimer_ = 0;
};

}  // namespace corvane
