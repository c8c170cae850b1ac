#pragma once
// The Send button without windows: refused while capture is paused (the
// request would not be captured), otherwise Host and Content-Length are
// brought up to date, the request is kept as the catalog's current one when
// its body is small enough, the protocol mode is remembered, and the send
// starts on the runner's thread.

#include <cstdint>

#include "ui/tools/composer/ComposerRequest.h"
#include "ui/tools/composer/ComposerSendRunner.h"

namespace corvane {

class IProfileStore;
class RulesStore;

inline constexpr char kComposerCapturePausedText[] =
    "Capture is paused, so the request would not be captured. Press the Start button on the toolbar and send it "
    "again.";

enum class ComposerSendStart {
    Started,
    CapturePaused,   // nothing stored, nothing sent: the pane says why
    AlreadySending,  // one send at a time
    NotStarted,      // no thread could be made
};

struct ComposerSendContext {
    RulesStore& Store;
    CatalogSend Send;
    IProfileStore& Profile;
    ComposerSendRunner& Runner;
    bool CapturePaused = false;
    CaptureRoute Route;
    http::TransferTimeouts Timeouts;
};

ComposerSendStart StartComposerSend(ComposerForm& form, int32_t protocolMode, ComposerSendContext& context);

}  // namespace corvane
