#include "ui/tools/composer/ComposerSendRunner.h"

namespace corvane {

// What the thread and the posted calls share with the runner. `alive` is
// only read and written on the user-interface thread.
struct ComposerSendRunner::Shared {
    http::CancelToken cancel;
    bool alive = true;
};

ComposerSendRunner::ComposerSendRunner(UiDispatcher& dispatcher, Events events)
    : dispatcher_(dispatcher), events_(std::move(events)), shared_(std::make_shared<Shared>()) {}

ComposerSendRunner::~ComposerSendRunner() {
    shared_->alive = false;
    shared_->cancel.Cancel();
    if (thread_.joinable()) thread_.join();
    if (sentTimer_) dispatcher_.CancelTimer(sentTimer_);
    if (clearTimer_) dispatcher_.CancelTimer(clearTimer_);
}

bool ComposerSendRunner::Start(const ComposerSendJob& job, ComposerSendOptions options) {
    if (busy_) return false;
    if (thread_.joinable()) thread_.join();  // the last send has ended; its thread is about to
    HttpRequestSpec spec;
    spec.Url = job.Url;
    spec.Method = job.Method;
    spec.Headers = job.Headers;
    spec.Body = job.Body;
    spec.ProtocolMode = job.ProtocolMode;
    options.Cancel = &shared_->cancel;
    busy_ = true;
    std::shared_ptr<Shared> shared = shared_;
    ComposerSendRunner* self = this;
    UiDispatcher& dispatcher = dispatcher_;
    try {
        thread_ = std::thread([spec = std::move(spec), options, shared, self, &dispatcher] {
            // Each post runs only while the runner lives; the runner waits
            // for this thread, so `self` is valid whenever alive holds.
            auto post = [&](std::function<void(ComposerSendRunner&)> call) {
                dispatcher.Post([shared, self, call = std::move(call)] {
                    if (shared->alive) call(*self);
                });
            };
            ComposerStatusSink status = [&](const std::string& text) {
                post([text](ComposerSendRunner& r) {
                    if (r.events_.Status) r.events_.Status(text);
                });
            };
            http::TransferResult result = SendComposerRequest(spec, options, status);
            const std::string error = GetLastErrorText(result);
            post([ok = result.Ok, error](ComposerSendRunner& r) {
                if (!ok && !error.empty() && r.events_.Status) r.events_.Status(error);
                r.Finish(ok);
            });
        });
    } catch (const std::system_error&) {
        busy_ = false;
        return false;
    }
    return true;
}

void ComposerSendRunner::Finish(bool ok) {
    busy_ = false;
    std::shared_ptr<Shared> shared = shared_;
    if (ok) {
        if (sentTimer_) dispatcher_.CancelTimer(sentTimer_);
        sentTimer_ = dispatcher_.StartTimer(kSubmitterSentDelayMs, [shared, this] {
            if (!shared->alive) return;
            sentTimer_ = 0;
            if (events_.Sent) events_.Sent();
        });
    }
    if (events_.Done) events_.Done(ok);
    if (clearTimer_) dispatcher_.CancelTimer(clearTimer_);
    clearTimer_ = dispatcher_.StartTimer(kStatusClearDelayMs, [shared, this] {
        if (!shared->alive) return;
        clearTimer_ = 0;
        if (events_.ClearStatus) events_.ClearStatus();
    });
}

}  // namespace corvane
