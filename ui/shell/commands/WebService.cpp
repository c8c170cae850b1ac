#include "ui/shell/commands/WebService.h"

#include <ctime>
#include <cstdlib>

#include "ui/model/HttpTransaction.h"
#include "ui/model/SessionFile.h"
#include "ui/model/TextUtil.h"
#include "ui/resources/Resources.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/toolkit/ProfileStore.h"

namespace corvane {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool IsAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Letters and digits stay, as do the bytes `keep` names; every other byte
// becomes "%" and two lower-case hexadecimal digits.
template <class Keep>
std::string PercentEncode(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (IsAsciiAlnum(c) || keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string TrimSlash(std::string_view base) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base);
}

bool IsCredentialHeader(std::string_view name) {
    static constexpr std::string_view kNames[] = {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"};
    for (std::string_view n : kNames)
        if (modeltext::EqualsNoCase(name, n)) return true;
    return false;
}

const HelpLink kHelpLinks[] = {
    {166, nullptr, "/download?utm_source=app&utm_medium=help&utm_term=website&utm_campaign=desktop"},
    {32855, "overview.pdf", "/overview/overview.html?utm_source=app&utm_medium=help&utm_term=overview&utm_campaign=desktop"},
    {32856, "gettingstarted.pdf",
     "/gettingstarted/gettingstarted.html?utm_source=app&utm_medium=help&utm_term=gettingstarted&utm_campaign=desktop"},
    {32857, "faq.pdf", "/faq/faq.html?utm_source=app&utm_medium=help&utm_term=faq&utm_campaign=desktop"},
    {32858, "manual.pdf", "/manual/manual.html?utm_source=app&utm_medium=help&utm_term=manual&utm_campaign=desktop"},
    {32892, "api.pdf", "/manual/corvane_api.html?utm_source=app&utm_medium=help&utm_term=api&utm_campaign=desktop"},
    {33371, nullptr, "/support.html?utm_source=app&utm_medium=help&utm_term=support&utm_campaign=desktop"},
    {33372, nullptr, "/feedback.html?utm_source=app&utm_medium=help&utm_term=feedback&utm_campaign=desktop"},
    {33374, nullptr, "/contact.html?utm_source=app&utm_medium=contact&utm_campaign=desktop"},
};

}  // namespace

WebAddresses ReadWebAddresses(const IProfileStore& profile) {
    WebAddresses a;
    a.Service = profile.GetProfileString("", kWebServiceUrlSetting).value_or("");
    a.Site = profile.GetProfileString("", kWebSiteUrlSetting).value_or("");
    a.Booking = profile.GetProfileString("", kBookingUrlSetting).value_or("");
    return a;
}

std::string UrlEncodeFormValue(std::string_view text) {
    static constexpr std::string_view kKept = "!'()*-./:_~";
    return PercentEncode(text, [](unsigned char c) { return kKept.find(static_cast<char>(c)) != std::string_view::npos; });
}

std::string PercentEncodeQueryValue(std::string_view text) {
    return PercentEncode(text, [](unsigned char c) { return c == '-' || c == '.' || c == '_' || c == '~'; });
}

std::optional<UpdateInfo> ParseUpdateReply(std::string_view body) {
    body = body.substr(0, std::min(body.size(), kUpdateReplyMaxBytes));
    const size_t nul = body.find('\0');
    if (nul != std::string_view::npos) body = body.substr(0, nul);
    size_t breaks[3];
    size_t from = 0;
    for (size_t& b : breaks) {
        b = body.find("\r\n", from);
        if (b == std::string_view::npos) return std::nullopt;
        from = b + 2;
    }
    UpdateInfo info;
    const std::string statusText(body.substr(0, breaks[0]));
    info.Status = std::atoi(statusText.c_str());
    info.LatestVersion = std::string(body.substr(breaks[0] + 2, breaks[1] - breaks[0] - 2));
    info.Text3 = std::string(body.substr(breaks[1] + 2, breaks[2] - breaks[1] - 2));
    info.Text4 = std::string(body.substr(breaks[2] + 2));
    return info;
}

bool ShouldStartUpdateCheck(int today, int lastCheckDay, bool forced) { return forced || today != lastCheckDay; }

int LocalDayOfYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local)) return -1;
    return local.tm_yday + 1;
}

UpdateDecision DecideUpdate(const UpdateInfo& info, std::string_view storedVersion, std::string_view runningVersion,
                            bool forced) {
    UpdateDecision d;
    if (!forced && storedVersion == info.LatestVersion) return d;
    d.WriteVersion = true;
    if (info.Status != kUpdateStatusNewVersion && info.Status != kUpdateStatusNewVersionAlt) return d;
    int order = 0;
    const bool newer = CompareVersions(runningVersion, info.LatestVersion, &order) && order < 0;
    d.Text = newer ? "A new version of Corvane is available.\n\n"
                   : "You are running the latest version of Corvane.";
    if (forced)
        d.Do = UpdateDecision::Action::ShowPopup;
    else if (newer)
        d.Do = UpdateDecision::Action::OfferBar;
    return d;
}

std::string UpdateCheckUrl(std::string_view serviceBase, std::string_view version) {
    return TrimSlash(serviceBase) + "/tools/checkupdate2.ashx?ver=" + PercentEncodeQueryValue(version);
}

std::string FeedbackUrl(std::string_view serviceBase) { return TrimSlash(serviceBase) + "/tools/feedback2.aspx"; }

std::string FeedbackFormBody(std::string_view email, std::string_view version, std::string_view description) {
    return "email=" + UrlEncodeFormValue(email) + "&ver=" + std::string(version) +
           "&description=" + UrlEncodeFormValue(description);
}

bool MissedFeaturesOkEnabled(std::string_view description) {
    // Characters, not bytes: a continuation byte does not count.
    size_t count = 0;
    for (unsigned char c : description)
        if ((c & 0xC0) != 0x80) ++count;
    return count >= kMissedFeaturesMinChars;
}

LaterBar ChooseLaterBar(bool firstRun, bool barShown, int askMissedFeatures, int surveyShown) {
    if (firstRun || barShown) return LaterBar::None;
    if (askMissedFeatures == 0) return LaterBar::Feedback;
    if (surveyShown == 0) return LaterBar::Survey;
    return LaterBar::None;
}

std::vector<SampleRequest> BuildSampleRequests(std::string_view serviceBase, std::string_view userAgent) {
    const std::string base = TrimSlash(serviceBase);
    const std::string agent = "User-Agent: " + std::string(userAgent);
    const std::string json(resources::FindSample(235).value_or(""));
    const std::string xml(resources::FindSample(236).value_or(""));
    std::vector<SampleRequest> out;
    out.push_back({base + "/samples/json", "POST", "Content-Type: application/json\r\n" + agent, json, 2});
    out.push_back({base + "/samples/xml", "POST", "Content-Type: application/xml\r\n" + agent, xml, 2});
    for (const char* path : {"/samples/html", "/samples/css", "/samples/js", "/samples/png"})
        out.push_back({base + path, "GET", "", "", 2});
    return out;
}

std::string RedactCredentialHeaders(std::string_view block) {
    std::string out;
    out.reserve(block.size());
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find('\n', pos);
        const size_t next = end == std::string_view::npos ? block.size() : end + 1;
        std::string_view line = block.substr(pos, next - pos);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0 && IsCredentialHeader(line.substr(0, colon))) {
            std::string_view ending;
            if (line.ends_with("\r\n"))
                ending = "\r\n";
            else if (line.ends_with("\n"))
                ending = "\n";
            out.append(line.substr(0, colon + 1));
            out += ' ';
            out += kRedactedValue;
            out.append(ending);
        } else {
            out.append(line);
        }
        pos = next;
    }
    return out;
}

std::string BuildSharedLogText(const std::vector<const HttpTransaction*>& transactions) {
    TransactionList copies;
    copies.reserve(transactions.size());
    for (const HttpTransaction* t : transactions) {
        if (!t) continue;
        // One record's bodies at a time are copied and dropped again; the
        // headers-only form never writes them.
        auto copy = std::make_unique<HttpTransaction>(*t);
        copy->Request.ClearBlocks();
        copy->Response.ClearBlocks();
        copy->Request.HeaderText = RedactCredentialHeaders(t->Request.HeaderText);
        copy->Response.HeaderText = RedactCredentialHeaders(t->Response.HeaderText);
        copy->RequestMetadataRaw = RedactCredentialHeaders(t->RequestMetadataRaw);
        copy->ResponseMetadataRaw = RedactCredentialHeaders(t->ResponseMetadataRaw);
        copies.push_back(std::move(copy));
    }
    return SaveSessionToString(copies);
}

bool ShareLogFits(size_t textBytes) { return textBytes <= kShareLogMaxUploadBytes; }

std::string TextBeforeNul(std::string_view reply) {
    const size_t nul = reply.find('\0');
    return std::string(nul == std::string_view::npos ? reply : reply.substr(0, nul));
}

std::string ShareLogIdFromReply(std::string_view reply) {
    return TextBeforeNul(reply.substr(0, std::min(reply.size(), kShareLogIdMaxBytes)));
}

std::string ShareLogUrl(std::string_view serviceBase, std::string_view version, std::string_view id) {
    return TrimSlash(serviceBase) + "/tools/sharelogs.aspx?ver=" + PercentEncodeQueryValue(version) +
           "&id=" + PercentEncodeQueryValue(id);
}

const HelpLink* FindHelpLink(int command) {
    for (const HelpLink& link : kHelpLinks)
        if (link.Command == command) return &link;
    return nullptr;
}

std::string ResolveHelpTarget(const HelpLink& link, std::string_view programFolder, std::string_view siteBase,
                              const std::function<bool(const std::string&)>& fileExists) {
    if (link.Document && !programFolder.empty()) {
        std::string local = TrimSlash(programFolder) + "/" + link.Document;
        if (fileExists && fileExists(local)) return local;
    }
    if (siteBase.empty()) return {};
    return TrimSlash(siteBase) + link.Path;
}

}  // namespace corvane
