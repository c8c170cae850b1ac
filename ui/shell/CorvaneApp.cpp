#include "ui/shell/CorvaneApp.h"

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <ctime>
#include <iterator>
#include <vector>

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "platform/ipc/IpcPlace.h"
#include "platform/process/ProcessIdentity.h"
#include "platform/service/StopSignal.h"
#include "platform/service/SystemdServiceManager.h"
#include "rules/SettingsStorage.h"
#include "platform/base/DiagnosticSink.h"
#include "platform/gui/NativeLoops.h"
#include "ui/shell/UiProbe.h"
#include "ui/shell/WxUiDispatcher.h"
#include "ui/shell/commands/gui/ShellCommands.h"
#include "ui/shell/core/StartRefusal.h"
#include "ui/shell/core/StartupProfile.h"
#include "ui/shell/core/StartupRules.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {
namespace {

// How often the stop watcher looks whether the program is ending anyway.
constexpr uint32_t kStopWatchStepMs = 250;
// How often a stop looks again whether the modal loops have unwound.
constexpr int kStopStepMs = 20;
// How often the box saying no service runs looks for one that came.
constexpr uint32_t kServiceLookMs = 500;
// How long a start waits, before any window, for a service that is starting
// to listen (its root certificate made on a first run takes a moment), and
// how often it looks meanwhile.
constexpr uint32_t kServiceStartWaitMs = 5000;
constexpr uint32_t kServiceStartStepMs = 50;

}  // namespace

// The toolkit tells of every modal dialog it runs, also of the file and
// folder pickers, which are not among its top-level windows.
class OpenModalDialogs final : public wxModalDialogHook {
public:
    // The base's destructor unregisters it.
    OpenModalDialogs() { Register(); }

    // Ends the innermost modal dialog as Cancel; true while one is still
    // open. One at a time, and the next only once the ended one's loop has
    // returned: the toolkit ends a loop by quitting the innermost one
    // running, so an outer dialog ended while an inner one still runs is
    // never ended at all.
    bool EndInnermost() {
        if (!open_.empty()) {
            wxDialog* newest = open_.back();
            // Not yet (or no longer) modal: it is entering or leaving its
            // loop in code that runs on without a look in between.
            if (newest != ending_ && newest->IsModal()) {
                ending_ = newest;
                newest->EndModal(wxID_CANCEL);
            }
            return true;
        }
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                dialog->EndModal(wxID_CANCEL);
                return true;
            }
        return false;
    }

    // The program's own windows, top-level and modal, however deep.
    std::vector<const wxWindow*> Known() const {
        std::vector<const wxWindow*> known(open_.begin(), open_.end());
        for (const wxWindow* window : wxTopLevelWindows) known.push_back(window);
        return known;
    }

protected:
    int Enter(wxDialog* dialog) override {
        open_.push_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        // A picker tells of itself twice (its own start and the dialog's).
        if (auto it = std::find(open_.rbegin(), open_.rend(), dialog); it != open_.rend())
            open_.erase(std::next(it).base());
        // Its loop has returned: a new dialog at the same place is another.
        if (dialog == ending_) ending_ = nullptr;
    }

private:
    std::vector<wxDialog*> open_;
    // Ended by the stop, its loop not yet returned; only compared, never used.
    const wxDialog* ending_ = nullptr;
};

namespace {

// True while the code runs inside a nested loop (a modal dialog's, or a
// yield) rather than straight in the program's main loop.
bool InsideNestedLoop() {
    const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    return !loop || !loop->IsMain() || loop->IsYielding();
}

}  // namespace

CCorvaneApp::CCorvaneApp(StopSignal& stop)
    : stop_(stop), user_(Registry::ForHive(Hive::CurrentUser)), client_(IPCControllerClient::Instance()) {}

CCorvaneApp::~CCorvaneApp() { ExitInstance(); }

bool CCorvaneApp::OnInit() {
    if (!gui::App::OnInit()) return false;
    return InitInstance();
}

int CCorvaneApp::OnExit() {
    ExitInstance();
    return gui::App::OnExit();
}

bool CCorvaneApp::InitInstance() {
    // The user's locale for texts, dates and sorting, but never for numbers:
    // settings, session files and rules are written and read with "." as the
    // decimal mark, whatever the toolkit set at its start.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    SetAppName("CorvaneUI");
    SetClassName("CorvaneUI");
    SetAppDisplayName("Corvane");

    dispatcher_ = std::make_unique<WxUiDispatcher>();
    modals_ = std::make_unique<OpenModalDialogs>();
    stopWatcher_ = std::thread([this] {
        while (!stopWatching_.load()) {
            if (stop_.WaitForStop(kStopWatchStepMs)) {
                // Before the UI thread can see it: whatever it is busy with
                // returns early, and a start meanwhile is told to wait.
                if (instanceHeld_.load()) instance_.MarkClosing();
                stopRequested_.store(true);
                LogDiagnostic("Stop requested: the window closes, cutting short any load or export under way.");
                if (wxTheApp) wxTheApp->CallAfter([this] { OnStopRequested(); });
                return;
            }
        }
    });

    probe_ = StartStartProbeFromEnvironment();
    // The service's objects first: without them nothing else can work. A
    // service is taken up only once its proxy listens: it makes its objects
    // before that, and a port it cannot take then ends it.
    const int64_t lookedFrom = static_cast<int64_t>(std::time(nullptr));
    const auto takeUp = [this] {
        const IpcPlace place = IpcPlace::ForClient();
        return ReadServiceReadiness(place) == ServiceReadiness::Listening && client_.Connect(place);
    };
    // One that is starting now gets its moment before the box says none runs.
    for (uint32_t waited = 0; waited < kServiceStartWaitMs && !takeUp() &&
                              ReadServiceReadiness(IpcPlace::ForClient()) == ServiceReadiness::Starting;
         waited += kServiceStartStepMs)
        ::usleep(kServiceStartStepMs * 1000);
    if (!client_.IsRunning() && !takeUp()) {
        // Beside the installed service a user outside its group finds its
        // folder closed: told how to get in, not to start a second service;
        // a member whose installed service has stopped is told how to start it.
        // A service started while the box shows is taken up once it listens:
        // the box goes and the window comes. One that ends without listening
        // leaves its own words on why, and the box says them instead.
        const bool installed = SystemdServiceManager(SystemdSettingsFromEnvironment()).Exists("Corvane");
        const std::string unreachable =
            ServiceUnreachableText(IpcPlace::ForMode(RunMode::System).folder(), AccountName(::getuid()).value_or(""),
                                   installed, OwnServicePath());
        const auto failedStart = [&]() -> std::optional<std::string> {
            if (auto words = ReadServiceStartFailure(IpcPlace::ForClient(), lookedFrom)) return words;
            if (installed) return ReadServiceStartFailure(IpcPlace::ForMode(RunMode::System), lookedFrom);
            return std::nullopt;
        };
        std::string told;  // the failed start's words the box shows
        for (;;) {
            std::optional<std::string> failed;
            const std::optional<gui::BoxAnswer> answer = prompts_.ShowMessageUntil(
                told.empty() ? unreachable : ServiceStartFailedText(told), gui::BoxIcon::Error, gui::BoxButtons::Ok,
                [&] {
                    if (takeUp()) return true;
                    failed = failedStart();
                    return failed && *failed != told;
                },
                kServiceLookMs);
            if (answer) return false;
            if (client_.IsRunning()) break;
            if (!failed) return false;
            LogDiagnostic("The capture service ended without listening; the box says why and waits for another.");
            told = *failed;
        }
    }
    // The service found is the installed one or the user's own: its files
    // (the root certificate) are where that service keeps them.
    SetServiceRunMode(client_.place().mode());
    std::string why;
    switch (instance_.Acquire(SingleInstanceLock::DesktopPlace(), &why)) {
        case InstanceClaim::Acquired:
            instanceHeld_.store(true);
            break;
        case InstanceClaim::AlreadyRunning:
            prompts_.ShowError(kAlreadyRunningText);
            return false;
        case InstanceClaim::Closing:
            prompts_.ShowError(kClosingText);
            return false;
        case InstanceClaim::Error:
            // Without the mark a second instance is still refused by the
            // capture gate; this one goes on.
            LogDiagnostic("Single-instance mark not taken. reason=%s", why.c_str());
            break;
    }

    RulesStore& rules = RulesStore::Instance();
    settingsQueue_ = std::make_unique<IpcSettingsDocumentQueue>(client_);
    rulesHost_ = std::make_unique<AppRulesHost>(prompts_);
    exchange_ = std::make_unique<RulesExchange>(rules, *settingsQueue_, *dispatcher_, *rulesHost_);
    exchange_->ReadServiceRulesFrom(GetSettingsFilePath(client_.place().mode()));

    StartupProfile profile(user_);
    const std::string version = GetAppVersionText();
    const StartupPlan plan = profile.Read(version);
    if (plan.firstRun) (void)profile.WriteFirstRunValues();
    if (plan.versionChanged) profile.ResetForNewVersion();
    // The rules are the service's: beside the installed service its file in
    // the machine's data folder, not the one of this user's own service.
    const std::string serviceSettings = GetSettingsFilePath(client_.place().mode());
    (void)LoadStartupRules(rules, serviceSettings);
    rootCertificatePresent_ = RootCertificateFileExists();

    context_ = std::make_unique<ShellContext>(ShellContext{client_, rules, *dispatcher_, prompts_, user_, plan.firstRun, {}});
    // A window the capture gate refuses (another window holds the capture)
    // sends nothing: what it read would replace the rules the other runs. Its
    // version step is left to the next start that gets the capture. Nor does
    // it read the service's answers, which are the holder's: their reader
    // starts once the capture is this window's, before its first send.
    context_->captureHeld = [this, &rules, versionChanged = plan.versionChanged, version, serviceSettings] {
        if (client_.HasSettingsResultChannel())
            client_.StartObserver(kIpcSettingsResultChannel, exchange_->ResultObserver());
        // Nor does a window that could not read the service's rules: it says
        // why and what brings them back, and keeps its version step too.
        if (rules.ServiceRulesUnread) {
            LogDiagnostic("The service's rules cannot be read; none are sent. path=%s", serviceSettings.c_str());
            prompts_.ShowError(ServiceRulesUnreadText(serviceSettings, client_.place().mode() == RunMode::System));
            return false;
        }
        (void)SendStartupRules(rules, *settingsQueue_, versionChanged);
        if (versionChanged) (void)StartupProfile(user_).WriteAppVersion(version);
        return versionChanged;
    };
    publishing_ = std::make_unique<ExchangeCatalogPublishing>(*exchange_);
    context_->publishing = publishing_.get();
    context_->rootCertificatePresent = &rootCertificatePresent_;
    context_->stopRequested = &stopRequested_;
    frame_ = new CMainFrame(*context_);
    if (!frame_->CreateFrame()) {
        frame_->Destroy();
        frame_ = nullptr;
        return false;
    }
    prompts_.SetOwner(frame_);
    rulesHost_->onPublish = [this](const RulesPublishResult& result) {
        if (frame_) frame_->OnPublishResult(result);
    };
    rulesHost_->onServiceRules = [this] {
        if (frame_) frame_->ShowCatalogInPlace();
    };
    frame_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == frame_) {
            probe_.reset();
            prompts_.SetOwner(nullptr);
            frame_ = nullptr;
        }
    });
    SetTopWindow(frame_);
    // Before the frame is shown, so that the probe sees its first paints.
    probe_ = StartUiProbeFromEnvironment(*frame_);
    frame_->Show();
    frame_->Update();
    gui::WatchCloseRequests(*frame_, [this] { OnCloseRequested(); });
    // "FirstRun" is cleared by the frame once its guide was shown: a first
    // start that ends before (the service gone, the program stopped) shows it
    // on the next.
    return true;
}

void CCorvaneApp::ExitInstance() {
    if (exited_) return;
    exited_ = true;
    stopWatching_.store(true);
    if (stopWatcher_.joinable()) stopWatcher_.join();
    stopStep_.reset();
    probe_.reset();
    modals_.reset();
    // The readers (the settings results among them) are joined before what
    // they call into goes away.
    client_.Disconnect();
    if (rulesHost_) {
        rulesHost_->onPublish = nullptr;
        rulesHost_->onServiceRules = nullptr;
    }
    exchange_.reset();
    if (dispatcher_) dispatcher_->Shut();
    dispatcher_.reset();
    instance_.Release();
}

void CCorvaneApp::OnStopRequested() {
    if (stopStep_) return;
    stopStep_ = std::make_unique<wxTimer>();
    stopStep_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ContinueStop(); });
    ContinueStop();
}

void CCorvaneApp::OnCloseRequested() {
    // The toolkit closed the frame itself when nothing held the input.
    if (!frame_ || frame_->IsShutDown()) return;
    LogDiagnostic(
        "The window manager's close came while a menu or a box was up, or was asked of a tip over the window; "
        "they close, then the window.");
    OnStopRequested();
}

void CCorvaneApp::ContinueStop() {
    // Innermost first, one kind per look: a pop-up menu (its loop is the
    // toolkit's, seen by no event loop of ours), then a question the toolkit
    // runs over one of our dialogs, then our dialogs. Whatever is ended here
    // returns to the code that opened it only once its loop has unwound, and
    // that code still uses the menu's or dialog's owner and what it edits:
    // the frame closes only from the main loop itself, never under a menu or
    // a modal loop. A box the code opens next is ended on a later look.
    const bool ending = gui::CancelShownMenus() || (modals_ && gui::CancelForeignModalWindows(modals_->Known())) ||
                        (modals_ && modals_->EndInnermost());
    if (ending || InsideNestedLoop()) {
        stopStep_->StartOnce(kStopStepMs);
        return;
    }
    CloseMainFrame();
}

void CCorvaneApp::CloseMainFrame() {
    if (frame_) frame_->Close(true);
}

}  // namespace corvane
