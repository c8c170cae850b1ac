#pragma once
// The application object of CorvaneUI: the start that connects to the
// service, guards against a second instance, pushes the rules and creates the
// main frame, and the exit that lets the service go.

#include <atomic>
#include <memory>
#include <thread>

#include "ipc/IpcController.h"
#include "platform/gui/GuiApp.h"
#include "platform/ipc/SingleInstance.h"
#include "platform/registry/Registry.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ShellPrompts.h"
#include "ui/shell/commands/RulesCommands.h"
#include "ui/tools/core/RulesExchange.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane {

class StopSignal;
class WxUiDispatcher;
class OpenModalDialogs;

inline constexpr char kAlreadyRunningText[] = "Corvane is already running.";
// A start while the running program is ending on a stop.
inline constexpr char kClosingText[] =
    "The running Corvane is closing. Start Corvane again once its window has gone.";

// The rules exchange's side in the program: errors become message boxes.
class AppRulesHost final : public RulesExchangeHost {
public:
    explicit AppRulesHost(gui::Prompts& prompts) : prompts_(prompts) {}
    void OnPublishResult(const RulesPublishResult& result) override {
        if (onPublish) onPublish(result);
    }
    // The frame's commands once the frame exists.
    std::function<void(const RulesPublishResult&)> onPublish;
    void ShowRulesError(const std::string& text) override { prompts_.ShowError(text); }
    void OnServiceRulesShown() override {
        if (onServiceRules) onServiceRules();
    }
    std::function<void()> onServiceRules;

private:
    gui::Prompts& prompts_;
};

class CCorvaneApp final : public gui::App {
public:
    // `stop` is the process's SIGTERM/SIGINT, blocked before any thread.
    explicit CCorvaneApp(StopSignal& stop);
    ~CCorvaneApp() override;

    bool OnInit() override;
    int OnExit() override;

    bool InitInstance();
    void ExitInstance();

    bool RootCertificatePresent() const { return rootCertificatePresent_; }
    CMainFrame* MainFrame() const { return frame_; }

private:
    // A stop signal: open pop-up menus close, modal boxes end as Cancel, the
    // innermost first, then the frame closes as its close button would, once
    // every menu's and modal loop has returned to the code that opened it
    // (which still holds the menu or dialog and what it works on).
    void OnStopRequested();
    // The window manager's close of the frame: as a stop when something the
    // toolkit would not close under (a menu, a box) kept it from the frame.
    void OnCloseRequested();
    void ContinueStop();
    void CloseMainFrame();

    StopSignal& stop_;
    // Set by the stop watcher as the signal comes: long work on the UI thread
    // (a load's replay, an export) looks at it and returns early.
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> stopWatching_{false};
    // The mark is this program's: the stop watcher may note the closing in it.
    std::atomic<bool> instanceHeld_{false};
    std::thread stopWatcher_;
    gui::WxPrompts prompts_;
    Registry user_;
    SingleInstanceLock instance_;
    IPCControllerClient& client_;
    std::unique_ptr<WxUiDispatcher> dispatcher_;
    std::unique_ptr<IpcSettingsDocumentQueue> settingsQueue_;
    std::unique_ptr<AppRulesHost> rulesHost_;
    std::unique_ptr<RulesExchange> exchange_;
    std::unique_ptr<ExchangeCatalogPublishing> publishing_;
    std::unique_ptr<ShellContext> context_;
    CMainFrame* frame_ = nullptr;  // owned by wx once created
    // The tests' read-only look into the window (off unless asked for).
    std::unique_ptr<wxTimer> probe_;
    // Looks again, while a stop waits for modal loops to unwind.
    std::unique_ptr<wxTimer> stopStep_;
    // Every modal dialog running now, the toolkit's own pickers among them.
    std::unique_ptr<OpenModalDialogs> modals_;
    bool rootCertificatePresent_ = false;
    bool exited_ = false;
};

}  // namespace corvane
