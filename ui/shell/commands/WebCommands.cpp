#include "ui/shell/commands/WebCommands.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/base/DiagnosticSink.h"
#include "platform/certstore/CertificateModule.h"
#include "platform/certstore/CertificateStore.h"
#include "rules/SettingsStorage.h"
#include "ui/model/TrustHints.h"
#include "ui/model/capture/UiDispatcher.h"
#include "ui/toolkit/ProfileStore.h"

namespace corvane {
namespace {

constexpr char kSettingsSection[] = "Settings";

// Keeps the reply's body up to a cap.
class BodySink final : public http::TransferEvents {
public:
    BodySink(std::string* body, size_t cap) : body_(body), cap_(cap) {}
    bool OnResponseData(const char* data, size_t count) override {
        if (!body_) return true;
        if (count > cap_ - body_->size()) {
            tooLarge_ = true;
            return false;
        }
        body_->append(data, count);
        return true;
    }
    bool TooLarge() const { return tooLarge_; }

private:
    std::string* body_;
    size_t cap_;
    bool tooLarge_ = false;
};

}  // namespace

WebReply CurlWebClient::Send(const WebRequest& request, const http::CancelToken* cancel) {
    http::TransferRequest t;
    t.Url = request.Url;
    t.Method = request.Method;
    t.Body = request.Body;
    t.Headers = request.Headers;
    t.FollowRedirects = false;
    t.Cookies = false;
    t.Proxy.Kind = http::ProxyKind::Environment;
    t.Timeouts.Connect = kWebConnectTimeout;
    t.Timeouts.Total = kWebRequestTimeout;
    std::string body;
    BodySink sink(request.KeepBody ? &body : nullptr, request.MaxBodyBytes);
    const http::TransferResult result = http::PerformTransfer(t, &sink, cancel);
    WebReply reply;
    reply.Status = result.Status;
    reply.TooLarge = sink.TooLarge();
    if (!result.Ok) {
        LogDiagnostic("Web request failed. url=%s, reason=%s", request.Url.c_str(), result.Text.c_str());
        return reply;
    }
    // Only these answers carry something the commands read.
    if (result.Status != 200 && result.Status != 204) return reply;
    reply.Received = result.BodyBytes > 0;
    reply.Body = std::move(body);
    return reply;
}

WebWorkers::WebWorkers(UiDispatcher& dispatcher)
    : dispatcher_(dispatcher), alive_(std::make_shared<std::atomic<bool>>(true)) {}

WebWorkers::~WebWorkers() { Shutdown(); }

bool WebWorkers::Start(std::function<void(const http::CancelToken&)> work) {
    std::lock_guard lock(mutex_);
    if (shut_) return false;
    try {
        threads_.emplace_back([this, work = std::move(work)] {
            try {
                work(cancel_);
            } catch (const std::exception& e) {
                LogDiagnostic("Web worker ended by an exception. what=%s", e.what());
            }
        });
    } catch (const std::system_error& e) {
        LogDiagnostic("Web worker not started. what=%s", e.what());
        return false;
    }
    return true;
}

void WebWorkers::Deliver(std::function<void()> task) {
    std::weak_ptr<std::atomic<bool>> weak = alive_;
    dispatcher_.Post([weak, task = std::move(task)] {
        if (auto alive = weak.lock(); alive && alive->load()) task();
    });
}

void WebWorkers::Shutdown() {
    std::list<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        shut_ = true;
        alive_->store(false);
        cancel_.Cancel();
        threads.swap(threads_);
    }
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
}

void WebWorkers::JoinAll() {
    std::list<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
}

std::optional<UpdateInfo> FetchUpdateInfo(WebClient& client, const std::string& url, const http::CancelToken* cancel) {
    WebRequest request;
    request.Url = url;
    // The reply is read up to its first 1023 bytes; a little more is kept so
    // a longer reply is cut, not refused.
    request.MaxBodyBytes = 64 * 1024;
    const WebReply reply = client.Send(request, cancel);
    if (!reply.Received) return std::nullopt;
    return ParseUpdateReply(reply.Body);
}

UpdateCheck::UpdateCheck(IProfileStore& profile, WebWorkers& workers, WebClient& client, WebCommandHost& host,
                         std::string serviceBase, std::string runningVersion)
    : profile_(profile),
      workers_(workers),
      client_(client),
      host_(host),
      serviceBase_(std::move(serviceBase)),
      runningVersion_(std::move(runningVersion)),
      alive_(std::make_shared<UpdateCheck*>(this)) {}

void UpdateCheck::StartUpdateCheck(bool forced, int today) {
    const int last = profile_.GetProfileInt(kSettingsSection, kUpdateDayEntry).value_or(0);
    if (!ShouldStartUpdateCheck(today, last, forced)) return;
    (void)profile_.WriteProfileInt(kSettingsSection, kUpdateDayEntry, today);
    // Not configured: nothing leaves the machine, and a failed check is silent.
    if (serviceBase_.empty()) return;
    const std::string url = UpdateCheckUrl(serviceBase_, runningVersion_);
    std::weak_ptr<UpdateCheck*> weak = alive_;
    WebClient& client = client_;
    WebWorkers& workers = workers_;
    (void)workers_.Start([url, forced, weak, &client, &workers](const http::CancelToken& cancel) {
        std::optional<UpdateInfo> info = FetchUpdateInfo(client, url, &cancel);
        if (!info || cancel.Cancelled()) return;
        workers.Deliver([weak, info = *info, forced] {
            if (auto alive = weak.lock(); alive && *alive) (*alive)->OnUpdateInfo(info, forced);
        });
    });
}

void UpdateCheck::OnUpdateInfo(const UpdateInfo& info, bool forced) {
    const std::string stored = profile_.GetProfileString(kSettingsSection, kUpdateVersionEntry).value_or("");
    const UpdateDecision decision = DecideUpdate(info, stored, runningVersion_, forced);
    bool write = decision.WriteVersion;
    switch (decision.Do) {
        case UpdateDecision::Action::ShowPopup: host_.ShowUpdatePopup(decision.Text); break;
        case UpdateDecision::Action::OfferBar: write = host_.OfferUpdateBar(); break;
        case UpdateDecision::Action::Nothing: break;
    }
    if (write) (void)profile_.WriteProfileString(kSettingsSection, kUpdateVersionEntry, info.LatestVersion);
}

void SendFeedback(WebWorkers& workers, WebClient& client, const std::string& serviceBase, std::string description,
                  std::string email, std::string version) {
    if (serviceBase.empty()) return;
    WebRequest request;
    request.Method = "POST";
    request.Url = FeedbackUrl(serviceBase);
    request.Body = FeedbackFormBody(email, version, description);
    request.Headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.KeepBody = false;
    (void)workers.Start([request = std::move(request), &client](const http::CancelToken& cancel) {
        (void)client.Send(request, &cancel);
    });
}

std::string UploadSharedLog(WebClient& client, const std::string& serviceBase, const std::string& version,
                            const std::string& text) {
    if (serviceBase.empty()) return {};
    WebRequest request;
    request.Method = "POST";
    request.Url = ShareLogUrl(serviceBase, version, "");
    request.Body = text;
    request.Headers = {{"Content-Type", "application/xml"}};
    request.MaxBodyBytes = 64 * 1024;
    const WebReply reply = client.Send(request, nullptr);
    if (!reply.Received) return {};
    return ShareLogIdFromReply(reply.Body);
}

std::string DownloadSharedLog(WebClient& client, const std::string& serviceBase, const std::string& version,
                              const std::string& id) {
    if (serviceBase.empty()) return {};
    WebRequest request;
    request.Url = ShareLogUrl(serviceBase, version, id);
    request.MaxBodyBytes = kShareLogMaxDownloadBytes;
    const WebReply reply = client.Send(request, nullptr);
    if (!reply.Received) return {};
    return TextBeforeNul(reply.Body);
}

void RecordingSampleSender::SendSampleRequest(const SampleRequest& request, const http::CancelToken*) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
}

std::vector<SampleRequest> RecordingSampleSender::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

ComposerSampleSender::ComposerSampleSender(const IProfileStore& profile, RouteSource route)
    : profile_(profile), route_(std::move(route)) {}

void ComposerSampleSender::PrepareSamples() {
    ComposerSendOptions options;
    options.Settings = ReadComposerSettings(profile_);
    if (route_) options.Route = route_();
    options.Timeouts.Connect = kWebConnectTimeout;
    options.Timeouts.Total = kWebRequestTimeout;
    std::lock_guard lock(mutex_);
    options_ = std::move(options);
}

void ComposerSampleSender::SendSampleRequest(const SampleRequest& request, const http::CancelToken* cancel) {
    HttpRequestSpec spec;
    spec.Url = request.Url;
    spec.Method = request.Method;
    spec.Headers = request.Headers;
    spec.Body = request.Body;
    spec.ProtocolMode = request.ProtocolMode;
    ComposerSendOptions options;
    {
        std::lock_guard lock(mutex_);
        options = options_;
    }
    options.Cancel = cancel;
    const http::TransferResult result = SendComposerRequest(spec, options);
    if (!result.Ok)
        LogDiagnostic("Sample request failed. url=%s, reason=%s", request.Url.c_str(), GetLastErrorText(result).c_str());
}

bool StartSampleTraffic(WebWorkers& workers, SampleRequestSender& sender, const std::string& serviceBase,
                        const std::string& userAgent) {
    if (serviceBase.empty()) return false;
    sender.PrepareSamples();
    std::vector<SampleRequest> requests = BuildSampleRequests(serviceBase, userAgent);
    return workers.Start([requests = std::move(requests), &sender](const http::CancelToken& cancel) {
        for (const SampleRequest& r : requests) {
            if (cancel.Cancelled()) return;
            sender.SendSampleRequest(r, &cancel);
        }
    });
}

RootCertificateInstall::RootCertificateInstall(UiDispatcher& dispatcher, RootCertificateHost& host,
                                               std::function<bool()> inStore, bool& rootFlag, const Clock& clock)
    : dispatcher_(dispatcher),
      host_(host),
      inStore_(std::move(inStore)),
      rootFlag_(rootFlag),
      clock_(clock),
      alive_(std::make_shared<RootCertificateInstall*>(this)) {}

RootCertificateInstall::~RootCertificateInstall() {
    if (timer_ != 0) dispatcher_.CancelTimer(timer_);
    *alive_ = nullptr;
}

bool RootCertificateInstall::InstallRootCertificate(Done done, bool fromGuide) {
    if (waiting_) return false;
    firstInstall_ = !rootFlag_ || (fromGuide && !installedThisRun_);
    rootFlag_ = true;
    waiting_ = true;
    startedMs_ = clock_.CounterMs();
    done_ = std::move(done);
    host_.SendEngineCommand(3);
    host_.SendRulesCatalog();
    Poll();
    return true;
}

void RootCertificateInstall::Poll() {
    timer_ = 0;
    if (inStore_ && inStore_()) {
        Finish(true);
        return;
    }
    if (clock_.CounterMs() - startedMs_ >= kRootInstallWaitMs) {
        Finish(false);
        return;
    }
    std::weak_ptr<RootCertificateInstall*> weak = alive_;
    timer_ = dispatcher_.StartTimer(kRootInstallPollMs, [weak] {
        if (auto alive = weak.lock(); alive && *alive) (*alive)->Poll();
    });
    if (timer_ == 0) Finish(false);
}

void RootCertificateInstall::Finish(bool ok) {
    waiting_ = false;
    if (ok) installedThisRun_ = true;
    Done done = std::move(done_);
    done_ = nullptr;
    if (ok && firstInstall_) {
        firstInstall_ = false;
        host_.ShowFirstInstallBox();
        host_.StartSamples();
    }
    if (!ok) LogDiagnostic("Root certificate not found in the service's store after %u ms.", kRootInstallWaitMs);
    if (done) done(ok, ok ? std::string() : std::string(FailedText()));
}

const char* RootCertificateInstall::FailedText() {
    return "The root certificate could not be installed: the capture service did not put it into its certificate "
           "store. Please check the service's log and try again.";
}

std::string FirstInstallText(RunMode mode, const std::string& certificatePath) {
    // The PEM copy the service writes beside the DER file, which the clients' tools read.
    std::string pem = certificatePath;
    if (const size_t dot = pem.rfind('.'); dot != std::string::npos && pem.find('/', dot) == std::string::npos)
        pem.replace(dot, std::string::npos, ".pem");
    const std::string ca = ShellQuote(pem);
    // A box wraps no line of its own: lines are kept short enough for a
    // 1280 px screen, and each path stands on a line of its own.
    std::string text = "The root certificate \"CORVANE CA for DEBUG ONLY\" was installed\n";
    std::string still;
    if (mode == RunMode::System) {
        text += "into this machine's trusted certificates (" + std::string(kSystemCaFolder) +
                ",\nupdate-ca-certificates): programs that read the system's list, such as\n"
                "curl, wget and Python's ssl, trust it now.\n\nThese keep lists of their own and still need it:\n";
    } else {
        text += "into the Corvane service's own store, which only the service reads:\n"
                "no client trusts it yet, and a client's HTTPS is inspected once that client\n"
                "trusts the certificate file.\n\n"
                "What each client needs:\n";
        still = "- curl: --cacert " + ca + "\n- Python: SSL_CERT_FILE=" + ca +
                "\n  (and REQUESTS_CA_BUNDLE for requests)\n";
    }
    text += still + "- Node: NODE_EXTRA_CA_CERTS=" + ca +
            "\n- Chromium and Firefox: certutil -A into their certificate database\n"
            "- Java: a trust store made with keytool, named with -Djavax.net.ssl.trustStore\n\n"
            "The README's \"Trusting the root certificate\" gives each line.\n\nCertificate file: " + pem;
    return text;
}

bool RootCertificateInServiceStore() {
    const RunMode mode = ServiceRunMode();
    const std::string path = GetRootCertificateFilePath(mode);
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    const CertificateModuleApi* certificates = LoadCertificateModule(&why);
    if (!certificates) {
        LogDiagnostic("The root store cannot be read: %s", why.c_str());
        return false;
    }
    Result<bool> held = certificates->RootStoreHolds(mode, bytes);
    return held.ok() && held.value();
}

}  // namespace corvane
