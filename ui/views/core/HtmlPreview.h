#pragma once
// The HTML preview's logic without the browser control: the page text a
// side shows, the wrapping that keeps the page from running or fetching
// anything, the write that waits for the control to finish loading, and the
// rule that lets only the preview's own page load.

#include <optional>
#include <string>
#include <string_view>

#include "ui/model/TransactionRecord.h"
#include "ui/views/core/ViewSide.h"

namespace corvane {

// Nothing may be fetched: no scripts, frames, fonts or remote pictures; inline
// styles and data: pictures still show.
inline constexpr char kPreviewContentSecurityPolicy[] =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "img-src data:\">";
// Where the written page lives: nothing on disk is reachable from it.
inline constexpr char kPreviewPageUrl[] = "about:blank";

// The side's body as UTF-8: decoded with the declared charset when there is
// a usable one, else as UTF-8 with invalid bytes shown as U+FFFD; empty for a
// binary or still-arriving body, a notice for one too large.
std::string BuildHtmlPreviewSource(const TransactionRecord* record, ViewSide side, bool stillStreaming);

// The page as written into the control: the policy first (after a leading
// doctype, which must stay first), "<html></html>" for an empty text.
std::string WrapPreviewPage(std::string_view html);

// A write waits while the control is still loading; of several waiting
// writes only the last is shown, once loading completes.
class PendingHtmlWrite {
public:
    // The page to write now, or nothing when it waits.
    std::optional<std::string> Write(std::string_view html, bool controlReady);
    // The waiting page, if any, once the control reports a finished load.
    std::optional<std::string> OnLoaded();
    bool IsPending() const { return pending_; }

private:
    bool pending_ = false;
    std::string text_;
};

// The preview navigates only to its own written page; links, frames,
// redirects and anything else are refused.
bool IsPreviewNavigationAllowed(std::string_view url);

}  // namespace corvane
