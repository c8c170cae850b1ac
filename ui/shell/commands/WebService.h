#pragma once
// The desktop program's talks with the maker's web service, without a
// toolkit: the addresses (settings of our own, empty = not configured), the
// update reply and what the user is told about it, the feedback form, the
// sample requests after a certificate install, the shared logs with their
// size gates and the help pages.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class IProfileStore;
struct HttpTransaction;

// Values directly under the program's key (a version change deletes the
// Settings section, not these).
inline constexpr char kWebServiceUrlSetting[] = "WebServiceUrl";
inline constexpr char kWebSiteUrlSetting[] = "WebSiteUrl";
inline constexpr char kBookingUrlSetting[] = "BookingUrl";

struct WebAddresses {
    std::string Service;  // scheme and host of the web service
    std::string Site;     // the help, download, support, feedback, contact and survey pages
    std::string Booking;  // the guided introduction's page
};
WebAddresses ReadWebAddresses(const IProfileStore& profile);

// Every byte but letters, digits and ! ' ( ) * - . / : _ ~ becomes "%xx"
// (lower case); "%" itself too, so a typed "%41" arrives as typed.
std::string UrlEncodeFormValue(std::string_view text);
// Strict query encoding: only letters, digits and - . _ ~ stay.
std::string PercentEncodeQueryValue(std::string_view text);

// ---- Update check ----
inline constexpr size_t kUpdateReplyMaxBytes = 1023;
inline constexpr int kUpdateStatusNewVersion = 755;
inline constexpr int kUpdateStatusNewVersionAlt = 760;

struct UpdateInfo {
    int Status = 0;
    std::string LatestVersion;
    std::string Text3;
    std::string Text4;
};
// At most the first 1023 bytes; nothing unless they hold three CR LF.
std::optional<UpdateInfo> ParseUpdateReply(std::string_view body);

// Whether a check starts: always when forced, otherwise once per day of the year.
bool ShouldStartUpdateCheck(int today, int lastCheckDay, bool forced);
// Today's day of the year (1..366) in local time, -1 when unknown.
int LocalDayOfYear();

struct UpdateDecision {
    enum class Action { Nothing, ShowPopup, OfferBar };
    Action Do = Action::Nothing;
    std::string Text;           // the popup's text
    bool WriteVersion = false;  // "UpdateVer" gets LatestVersion (for OfferBar: only when the bar was shown)
};
UpdateDecision DecideUpdate(const UpdateInfo& info, std::string_view storedVersion, std::string_view runningVersion,
                            bool forced);
std::string UpdateCheckUrl(std::string_view serviceBase, std::string_view version);

// ---- Feedback ----
std::string FeedbackUrl(std::string_view serviceBase);
std::string FeedbackFormBody(std::string_view email, std::string_view version, std::string_view description);
// The missed-features dialog accepts a description from this many characters on.
inline constexpr size_t kMissedFeaturesMinChars = 10;
bool MissedFeaturesOkEnabled(std::string_view description);

// The bar offered a minute after the start, at most once per run: never on a
// first run nor over another bar; the feedback bar until it was answered,
// then the survey bar until it was shown.
inline constexpr uint32_t kLaterBarDelayMs = 60000;
enum class LaterBar { None, Feedback, Survey };
LaterBar ChooseLaterBar(bool firstRun, bool barShown, int askMissedFeatures, int surveyShown);

// ---- Sample traffic ----
struct SampleRequest {
    std::string Url;
    std::string Method;
    std::string Headers;
    std::string Body;
    int ProtocolMode = 2;
    bool operator==(const SampleRequest&) const = default;
};
std::vector<SampleRequest> BuildSampleRequests(std::string_view serviceBase, std::string_view userAgent);

// ---- Shared logs ----
inline constexpr size_t kShareLogMaxUploadBytes = 1048576;
inline constexpr size_t kShareLogMaxDownloadBytes = 16u << 20;
inline constexpr size_t kShareLogIdMaxBytes = 99;
inline constexpr char kRedactedValue[] = "[removed by Corvane]";

// A header block with the values of the credential headers replaced.
std::string RedactCredentialHeaders(std::string_view headerBlock);
// The headers-only session text that is uploaded: credentials redacted in a
// copy, the session itself untouched.
std::string BuildSharedLogText(const std::vector<const HttpTransaction*>& transactions);
bool ShareLogFits(size_t textBytes);
// At most 99 bytes up to the first NUL.
std::string ShareLogIdFromReply(std::string_view reply);
// The text up to the first NUL.
std::string TextBeforeNul(std::string_view reply);
std::string ShareLogUrl(std::string_view serviceBase, std::string_view version, std::string_view id);

// ---- Help pages ----
struct HelpLink {
    int Command = 0;
    const char* Document = nullptr;  // beside the program, or null
    const char* Path = nullptr;      // on the maker's web site
};
const HelpLink* FindHelpLink(int command);
// The document beside the program when it exists, else the site's page;
// empty when neither (no site configured).
std::string ResolveHelpTarget(const HelpLink& link, std::string_view programFolder, std::string_view siteBase,
                              const std::function<bool(const std::string&)>& fileExists);

}  // namespace corvane
