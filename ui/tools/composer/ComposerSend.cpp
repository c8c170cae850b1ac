#include "ui/tools/composer/ComposerSend.h"

#include "ui/tools/composer/ComposerSettings.h"

namespace corvane {

ComposerSendStart StartComposerSend(ComposerForm& form, int32_t protocolMode, ComposerSendContext& context) {
    if (context.CapturePaused) return ComposerSendStart::CapturePaused;
    if (context.Runner.Busy()) return ComposerSendStart::AlreadySending;
    ComposerSendJob job = PrepareComposerSend(form, protocolMode);
    // A publish step may own the catalog right now; the request is sent anyway.
    (void)StoreCurrentRequest(context.Store, GetCurrentRequest(form, ""), context.Send);
    WriteComposerProtocolMode(context.Profile, job.ProtocolMode);
    ComposerSendOptions options;
    options.Settings = ReadComposerSettings(context.Profile);
    options.Route = context.Route;
    options.Timeouts = context.Timeouts;
    return context.Runner.Start(job, options) ? ComposerSendStart::Started : ComposerSendStart::NotStarted;
}

}  // namespace corvane
