#pragma once
// The web service's requests and the work behind the update, feedback,
// sample-traffic and root-certificate commands. Requests run on joinable
// workers that a stop cancels and the exit joins; what they find reaches the
// user-interface thread through the dispatcher and is dropped once the
// commands are gone. Deciding, writing the profile and showing anything stay
// on the user-interface thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Folders.h"
#include "platform/http/HttpTransfer.h"
#include "ui/shell/commands/WebService.h"
#include "ui/tools/composer/ComposerSender.h"

namespace corvane {

class IProfileStore;
class UiDispatcher;

// A request to the web service should neither hold a worker nor the exit
// that joins it for long.
inline constexpr std::chrono::milliseconds kWebConnectTimeout{15000};
inline constexpr std::chrono::milliseconds kWebRequestTimeout{30000};
// The reply bodies kept, unless the request names its own cap.
inline constexpr size_t kWebReplyDefaultCap = 1u << 20;

struct WebRequest {
    std::string Method = "GET";
    std::string Url;
    std::string Body;
    std::vector<http::HeaderLine> Headers;
    bool KeepBody = true;
    size_t MaxBodyBytes = kWebReplyDefaultCap;
};

struct WebReply {
    bool Received = false;  // a 200 or 204 answer with at least one body byte
    long Status = 0;
    bool TooLarge = false;  // the body passed the cap; nothing is kept
    std::string Body;
};

class WebClient {
public:
    virtual ~WebClient() = default;
    virtual WebReply Send(const WebRequest& request, const http::CancelToken* cancel) = 0;
};

// libcurl: verification always on, the proxy from the environment, no
// cookies, HTTP/1.1 or HTTP/2.
class CurlWebClient final : public WebClient {
public:
    WebReply Send(const WebRequest& request, const http::CancelToken* cancel) override;
};

// Joinable workers with one shared stop.
class WebWorkers {
public:
    explicit WebWorkers(UiDispatcher& dispatcher);
    ~WebWorkers();
    WebWorkers(const WebWorkers&) = delete;
    WebWorkers& operator=(const WebWorkers&) = delete;

    // Starts `work` on a worker; false after Shutdown.
    bool Start(std::function<void(const http::CancelToken&)> work);
    // From a worker: runs `task` on the user-interface thread unless the
    // workers were shut down by then.
    void Deliver(std::function<void()> task);
    // Cancels running transfers and joins every worker.
    void Shutdown();
    // Tests: waits for the workers started so far.
    void JoinAll();

private:
    UiDispatcher& dispatcher_;
    http::CancelToken cancel_;
    std::mutex mutex_;
    std::list<std::thread> threads_;
    bool shut_ = false;
    std::shared_ptr<std::atomic<bool>> alive_;
};

// The profile values of the update check ("Settings" section).
inline constexpr char kUpdateDayEntry[] = "UpdateDay";
inline constexpr char kUpdateVersionEntry[] = "UpdateVer";

// What the frame shows for the web commands.
class WebCommandHost {
public:
    virtual ~WebCommandHost() = default;
    // The update bar; false when a bar is shown already or cannot be shown.
    virtual bool OfferUpdateBar() = 0;
    virtual void ShowUpdatePopup(const std::string& text) = 0;
};

class UpdateCheck {
public:
    UpdateCheck(IProfileStore& profile, WebWorkers& workers, WebClient& client, WebCommandHost& host,
                std::string serviceBase, std::string runningVersion);
    // UI thread. `today` is the day of the year (LocalDayOfYear()).
    void StartUpdateCheck(bool forced, int today);
    // UI thread: what the worker found.
    void OnUpdateInfo(const UpdateInfo& info, bool forced);

private:
    IProfileStore& profile_;
    WebWorkers& workers_;
    WebClient& client_;
    WebCommandHost& host_;
    std::string serviceBase_;
    std::string runningVersion_;
    std::shared_ptr<UpdateCheck*> alive_;
};

// Fetches and parses the update reply; nothing on any failure.
std::optional<UpdateInfo> FetchUpdateInfo(WebClient& client, const std::string& url, const http::CancelToken* cancel);
// The feedback form, posted on a worker; nothing is reported.
void SendFeedback(WebWorkers& workers, WebClient& client, const std::string& serviceBase, std::string description,
                  std::string email, std::string version);
// The shared logs' two requests; empty on any failure.
std::string UploadSharedLog(WebClient& client, const std::string& serviceBase, const std::string& version,
                            const std::string& text);
std::string DownloadSharedLog(WebClient& client, const std::string& serviceBase, const std::string& version,
                              const std::string& id);

// Where the sample requests go; the composer's sender in the program.
class SampleRequestSender {
public:
    virtual ~SampleRequestSender() = default;
    // On the user-interface thread, before the samples' worker starts.
    virtual void PrepareSamples() {}
    // `cancel` (may be null) ends a request under way when the program exits.
    virtual void SendSampleRequest(const SampleRequest& request, const http::CancelToken* cancel) = 0;
};
// Until a sender is connected the requests are only recorded.
class RecordingSampleSender final : public SampleRequestSender {
public:
    void SendSampleRequest(const SampleRequest& request, const http::CancelToken* cancel) override;
    std::vector<SampleRequest> Requests() const;

private:
    mutable std::mutex mutex_;
    std::vector<SampleRequest> requests_;
};
// Sends each sample on the composer's road: the composer's settings and
// the route to the capture service, so the capture records the samples
// like the composer's own requests and they show as rows; the answer is
// read and dropped.
class ComposerSampleSender final : public SampleRequestSender {
public:
    using RouteSource = std::function<CaptureRoute()>;
    explicit ComposerSampleSender(const IProfileStore& profile, RouteSource route = CurrentCaptureRoute);
    // Reads the settings and the route where the profile may be read.
    void PrepareSamples() override;
    void SendSampleRequest(const SampleRequest& request, const http::CancelToken* cancel) override;

private:
    const IProfileStore& profile_;
    RouteSource route_;
    std::mutex mutex_;
    ComposerSendOptions options_;
};
// The samples, one after the other, on a worker.
bool StartSampleTraffic(WebWorkers& workers, SampleRequestSender& sender, const std::string& serviceBase,
                        const std::string& userAgent);

// Installing the root certificate: engine command 3, the catalog sent again,
// then a wait (the user-interface thread keeps running) until the
// certificate is in the store the service uses. Only then is it a success;
// the first install of a run shows its box and starts the samples.
inline constexpr uint32_t kRootInstallPollMs = 250;
inline constexpr uint32_t kRootInstallWaitMs = 10000;

class RootCertificateHost {
public:
    virtual ~RootCertificateHost() = default;
    virtual void SendEngineCommand(uint32_t command) = 0;
    virtual void SendRulesCatalog() = 0;
    // The first install's box; the samples start after it is closed.
    virtual void ShowFirstInstallBox() = 0;
    virtual void StartSamples() = 0;
};

class RootCertificateInstall {
public:
    using Done = std::function<void(bool ok, const std::string& error)>;
    // `inStore` answers whether the service's store holds the certificate;
    // `rootFlag` is the application's root-certificate-file-present flag.
    // The wait is measured on `clock`, so slow looks at the store and late
    // timers under load do not stretch it.
    RootCertificateInstall(UiDispatcher& dispatcher, RootCertificateHost& host, std::function<bool()> inStore,
                           bool& rootFlag, const Clock& clock = SystemClock::Instance());
    ~RootCertificateInstall();
    RootCertificateInstall(const RootCertificateInstall&) = delete;
    RootCertificateInstall& operator=(const RootCertificateInstall&) = delete;

    // False when an install is already waiting (the caller keeps its answer).
    // `fromGuide`: the first-start guide's install, a newcomer's first in
    // either order of starting: it shows the first install's box (and then
    // the samples) also when the certificate file was there before the
    // window started, as it is once scripts/run has started the service.
    bool InstallRootCertificate(Done done, bool fromGuide = false);
    bool InProgress() const { return waiting_; }
    // An install of this run has put the certificate into the store.
    bool InstalledThisRun() const { return installedThisRun_; }
    static const char* FailedText();

private:
    void Poll();
    void Finish(bool ok);

    UiDispatcher& dispatcher_;
    RootCertificateHost& host_;
    std::function<bool()> inStore_;
    bool& rootFlag_;
    bool waiting_ = false;
    bool firstInstall_ = false;
    bool installedThisRun_ = false;
    const Clock& clock_;
    int64_t startedMs_ = 0;
    uint64_t timer_ = 0;
    Done done_;
    std::shared_ptr<RootCertificateInstall*> alive_;
};

// The read-only look: the product's root certificate file against the store
// the service uses for this run mode.
bool RootCertificateInServiceStore();

// The box after the first install of the root certificate (`certificatePath`,
// its DER file): where the install put it for the service's run mode, and
// what each kind of client still needs before its HTTPS can be inspected.
std::string FirstInstallText(RunMode mode, const std::string& certificatePath);

}  // namespace corvane
