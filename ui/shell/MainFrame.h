#pragma once
// The one top-level window of CorvaneUI. It owns the session (the transaction
// store and every record in it), takes the capture events through the
// capture sink, keeps the frame timers and the status bar, and runs the
// capture and session commands. The captured rows are shown in the two
// traffic grids (outgoing and incoming).

#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/timer.h>

class wxMenu;

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ipc/IpcController.h"
#include "ui/model/capture/CaptureSink.h"
#include "ui/model/capture/NotificationObserver.h"
#include "ui/model/capture/ServiceWatch.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/shell/core/CommandRouter.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/shell/core/EngineCommandSender.h"
#include "ui/shell/core/GridFreezeKey.h"
#include "ui/shell/core/LongWork.h"
#include "ui/shell/core/FrameTimers.h"
#include "ui/shell/core/StatusBarModel.h"
#include "ui/shell/core/UndecryptedHostList.h"
#include "ui/views/core/PaneBase.h"
#include "ui/views/core/PaneDelivery.h"

namespace corvane {

class CLeftActionPane;
class CPaneBaseDlg;
class RuleEditorSlot;
class RulePaneHost;
class CNoContextRibbonBar;
class CStructureDlg;
class CThemedMessageBar;
class CShellCommands;
struct ShellCommandHooks;
class CatalogPublishing;
class CFiddlerClassicImportDlg;
class CFiddlerImportMessageBar;
enum class FiddlerImportOrigin;
struct ImportPlan;
struct ImportResult;
struct RulesPublishResult;
struct SessionSource;
class TransferCommandHost;
struct HttpFilterRule;
struct ChartRowTargets;
namespace gui { class DockingManager; }
class McpFrameHost;
class Registry;
class RulesStore;
namespace gui { class Prompts; }
class CGridControl;
class IProfileStore;
class UiDispatcher;

// What the frame is handed by the application object (or a test).
struct ShellContext {
    IPCControllerClient& client;
    RulesStore& rules;
    UiDispatcher& dispatcher;
    gui::Prompts& prompts;
    Registry& user;
    bool firstRun = false;
    // Writes one engine command; empty: the client's command channel.
    EngineCommandSender::Writer engineWriter;
    // The application commands' publishing and certificate flag (none: those
    // commands that need them stay without).
    CatalogPublishing* publishing = nullptr;
    bool* rootCertificatePresent = nullptr;
    // Runs once, as soon as the frame holds the capture and before it sends
    // anything: only the window the service serves may hand it rules. True
    // when it changed the catalog the rule panes show.
    std::function<bool()> captureHeld = nullptr;
    // Set once a stop signal came (none: never): long work returns early.
    const std::atomic<bool>* stopRequested = nullptr;
};

// Command ids the frame runs itself (the ribbon, the left pane, the popups
// and the accelerators send them; the command table has every other one).
enum ShellCommand : int {
    kCmdResetInterface = 32840,
    kCmdLightTheme = 32806,
    kCmdDarkTheme = 32808,
    kCmdBottomLayout = 32792,
    kCmdSideLayout = 32793,
    kCmdStartCapture = 32831,
    kCmdStopCapture = 32832,
    kCmdUndecryptedDetails = 33606,
    kCmdEndTlsPassThrough = 33640,  // the undecrypted-traffic bar's "Decrypt Again"
    kCmdClearSession = 32783,
    kCmdToggleCapture = 32833,
    kCmdSaveSession = 32837,
    kCmdLoadSessions = 32838,
    kCmdToggleBookmark = 33358,
    kCmdNextBookmark = 33359,
    kCmdClearBookmarks = 33360,
    kCmdRemoveSelected = 33366,
    kCmdMcpSettings = 33602,
    kCmdCopyAsCurl = 33603,
    kCmdToggleMcp = 33605,
    kCmdEditAndSubmit = 32893,
    kCmdConnectionTree = 33480,
};

// The service applies the rule list without the desktop program before the
// gate is let go.
inline constexpr uint32_t kEngineGoodbyePauseMs = 500;
// Longest user name the reset command carries.
inline constexpr size_t kMaxEngineUserNameBytes = 100;

inline constexpr char kSessionFileDefaultName[] = "CorvaneSession.xml";

class CMainFrame final : public wxFrame,
                         public CaptureShell,
                         public CaptureGrids,
                         private TimerBackend,
                         private GridLongWork {
public:
    explicit CMainFrame(ShellContext& context);
    ~CMainFrame() override;

    // The creation steps; false when the frame cannot run (the user was told
    // when there is something to tell). The caller destroys a failed frame.
    bool CreateFrame();
    // The closing steps the close button, the window manager and a stop
    // signal share; the window is destroyed afterwards.
    void ShutDownFrame();

    // Commands.
    void ToggleCapture() { paused_ ? StartCapture() : SetCapturePaused(true); }
    // Start Capture as the user asks for it: refused, with the reason, while
    // the memory guard would pause capture again at its next reading.
    void StartCapture();
    // `holdExchangesUnderWay`: the clear before a replay (TransactionStore::ClearForReplay).
    void ClearSession(bool holdExchangesUnderWay = false);
    void SaveSession();
    void LoadSessions();
    bool SaveSessionTo(const std::string& path, std::string* error);
    void ReplaceSession(TransactionList& list,
                        TransactionStore::ReplayTimes times = TransactionStore::ReplayTimes::KeptUnlessAhead);
    // The frame's close has run: the program is ending.
    bool IsShutDown() const { return shutDown_; }
    // A stop signal came, or the window's close came during long work:
    // the work under way returns early. Asked from any thread.
    bool StopRequested() const {
        return (context_.stopRequested && context_.stopRequested->load()) || closeDuringWork_.load();
    }

    // Long work on the window's thread (a load, a save, an import, an
    // export; ui/shell/MainFrameLongWork.cpp): while it runs the commands are
    // held, the status bar shows its progress, and every step of it goes
    // through LongWorkStep, which gives the window's loop a bounded turn at
    // most every kLongWorkTurnMs (everything but the user's input: the
    // window draws, its timers and the intake's drain run, a close is
    // taken). A close meanwhile stops the work; the window closes once it
    // has unwound. Parts nest; the work ends with the outermost.
    void BeginLongWork(std::string verb, std::string unit, uint64_t total);
    void EndLongWork();
    // The stop predicate of long work: true when it should stop. On the
    // window's thread it counts the step and takes the turn when one is due.
    bool LongWorkStep(uint64_t steps = 1);
    bool LongWorkRunning() const { return longWork_.Running(); }
    void UpdateStatusBar();
    // The active grid's first selected row, or its focused row without a
    // selection, when it carries a record.
    TransactionRecord* GetSelectedTransaction() const;
    void ToggleBookmark();
    void NextBookmark();
    void ClearBookmarks();
    // Takes the records out of the session, every view first, and frees
    // them; the number removed.
    size_t RemoveTransactions(const std::vector<TransactionRecord*>& records, int* outgoingRemoved = nullptr,
                              int* incomingRemoved = nullptr);
    // Shows the record's row: its tab, the focus in its list (unless
    // `takeFocus` is false), scrolled to. A direct call on the user-interface
    // thread (never a queued pointer).
    void SelectTransactionRow(const TransactionRecord* record, bool takeFocus = true);
    // Selects the newest of the ten newest rows that this program sent
    // itself, leaving the keyboard focus where it is.
    void SelectOwnTrafficRow();
    // The active grid's selected rows leave the session; the row next to
    // them gets the focus.
    void RemoveSelectedRows();
    // The detail panes show the active grid's selection (timer 1).
    void RefreshDetailPanes();
    // Runs a command the way the ribbon, a key or the left pane does; false
    // when nobody handles it or it is disabled now.
    bool RunCommand(int commandId);
    // The one dispatch point every feature registers its commands into.
    CommandRouter& Commands() { return router_; }
    CNoContextRibbonBar* Ribbon() const { return ribbon_; }
    // The grids' row menu, as a right click on a row opens it.
    void BuildRowMenu(wxMenu& menu) const;
    // Opens the row menu and returns the chosen menu id (wxID_NONE: none);
    // tests answer in place of the user.
    using RowMenuPopup = std::function<int(wxMenu& menu)>;
    void SetRowMenuPopup(RowMenuPopup popup) { rowMenuPopup_ = std::move(popup); }
    // The same for the column header's menu.
    void SetHeaderMenuPopup(RowMenuPopup popup) { headerMenuPopup_ = std::move(popup); }
    void UpdateRulesProfileMenu();

    // Docking panes and layouts.
    void ApplyLayout(int index, bool keepState);
    void RevealPane(int id);
    void ActivatePane(int id);
    void FixLeftPane();
    int GetMinFrameHeight() const;
    void RepositionClient();
    // A message bar across the top of the frame, above the ribbon.
    void PlaceMessageBar(wxWindow* bar);
    // The user's profile values, over the registry the frame was given.
    IProfileStore& UserProfile();
    wxWindow* GetPaneWindow(int id) const;
    CPaneBase* GetPane(int id) const;
    const DockLayoutModel& DockLayout() const { return layout_; }
    gui::DockingManager* Docking() const { return docking_.get(); }
    CLeftActionPane* LeftPane() const;

    // The theme: 0 light, 2 dark; every window takes the new colours.
    void ApplyTheme(int theme);
    // Layout 0 without the remembered states, the stored theme, the home page.
    void ResetInterface();

    // Session pruning by a filter rule, and the highlighting again.
    void ApplyFilterRuleToSession(const HttpFilterRule& rule);
    // The records that rule would take out of the session now.
    std::vector<TransactionRecord*> RecordsRemovedByFilterRule(const HttpFilterRule& rule) const;
    // Asks once, naming the count, before an enabled rule removes rows; true
    // when there is nothing to remove or the user agrees.
    bool ConfirmFilterRuleRemoval(const HttpFilterRule& rule);
    void ReapplyHighlighting();
    // All rows of the active grid to the shown aggregate charts; with a pane
    // id, that chart redraws whether or not the rows changed.
    void RefreshChartPanes(int onlyPane = 0);
    static bool IsAggregateChartPane(int id);
    // The messages pane's caption now: the general one, or the selected
    // stream's kind (WebSocket, gRPC, server-sent events).
    std::string GetMessagesPaneTitle() const;
    std::string MessagesPaneTitleFor(const TransactionRecord* record);
    void UpdateMessagesPaneTitle(const TransactionRecord* record);

    // The freeze key: key presses of the grids, the activation, the timer.
    GridFreezeKey& FreezeKey() { return freeze_; }
    void OnFreezeKeyTimer();
    void EndGridFreeze();
    void SetApplicationActive(bool active);
    void RelayoutAndRedraw();

    // Moving or sizing the window (or dragging the pane splitter) holds the
    // intake's drain and the view timers; the work is done once at the end.
    void BeginSizeMove();
    void EndSizeMove();
    void RunDeferredRefresh();

    // CaptureShell.
    void StartTimerOnce(int timerId, uint32_t ms) override;
    bool IsSizingMove() const override { return sizing_; }
    bool IsCapturePaused() const override { return paused_; }
    uint64_t ReplaysEnded() const { return replaysEnded_; }
    void SetCapturePaused(bool paused) override;
    void PostMemoryLimitMessage() override;
    void ScheduleRefresh(bool reset) override;
    void ClearDetailSignature() override;
    // The rule list of the kind shows the frame's hit map (the maps are the store's).
    void SetRuleHitCounts(RuleHitKind kind, const RuleHitCounts& counts) override;
    void NoteDecryptedHost(const std::string& normalizedHost) override;
    bool AddUndecryptedHost(const std::string& host, const std::string& application,
                            const UndecryptedCause& cause = {}) override;
    // The undecrypted-traffic bar is up now.
    bool UndecryptedNoticeShown() const override;
    // Timer 8: the undecrypted-traffic bar for the newest host that qualifies
    // and was not told yet; one bar, updated in place, one host per check.
    void CheckUndecryptedTraffic();
    bool IsTimerArmed(int timerId) const override;
    // What the capture readers hold for the window, and how often each timer
    // has fired (tests: the event a check waits for).
    const HttpReader::NotificationObserver& observer() const { return observer_; }
    uint64_t TimerFirings(int timerId) const {
        const auto it = timerFirings_.find(timerId);
        return it == timerFirings_.end() ? 0 : it->second;
    }

    // CaptureGrids.
    bool IsFrozen() const override { return freeze_.frozen(); }
    void AddRow(TransactionRecord& record, const SessionTrafficWindow& window) override;
    void UpdateRow(TransactionRecord& record, int64_t byteChange) override;
    void ApplyHighlighting(TransactionRecord& record) override;
    void RefreshIfVisible() override;
    void RequestRedraw(uint32_t ms) override;
    void RequestUpdatedRowsRedraw(uint32_t ms) override;
    int RowCount(GridIndex grid) const override;
    bool HasSelection(GridIndex grid) const override;
    void FocusFirstRow(GridIndex grid) override;
    GridIndex ActiveGrid() const override;
    bool IsSelected(const TransactionRecord& record) const override;
    void ShowTabStrip() override {}
    void SetEmptyNote(GridIndex grid, const std::string& text) override;
    // Both grids' notes for an empty session (nothing filtered out yet).
    void ShowEmptyGridNotes();

    // What tests and the status bar read.
    TransactionStore& store() { return store_; }
    CGridControl* Grid(GridIndex grid) const;
    const StatusBarTexts& StatusTexts() const { return statusTexts_; }
    EngineCommandSender& EngineCommands() { return *commands_; }
    // The capture service this window attached to is gone (ended, killed,
    // removed) and has not come back; its bar says so, or that it is back.
    bool ServiceGone() const { return store_.ServiceGone; }
    CThemedMessageBar* ServiceBar() const { return serviceBar_; }
    // The MCP server's host; null before creation and after shutdown.
    McpFrameHost* Mcp() const { return mcp_.get(); }
    FrameTimers& Timers() { return timers_; }
    // The application commands (help, updates, settings files, copy and
    // compare, quick rules...); null until the frame is created.
    CShellCommands* ShellCommandHandlers() const { return shellCommands_.get(); }
    // The rule editors in the docking panes, as the quick rules open them.
    RuleEditorSlot* RuleEditors() const;
    // What the rule windows outside the panes (the profiles dialog) report to.
    RulePaneHost* RuleWindowsHost() const;
    // The rules profiles dialog (33610), modal over the frame.
    void OpenRulesProfilesDialog();
    // Asks the service to make browsers open new connections.
    void ResetBrowserConnections();

    // Imports (MainFrameImport.cpp). The session load's archives take the
    // SAZ and HAR commands' road.
    void ImportSessionSources(const std::vector<SessionSource>& sources);
    // The Fiddler Classic import wizard (33611), modal over the frame.
    void OpenFiddlerClassicImport();
    // The wizard's prepared import: false when it is refused (another import
    // pending, nothing to import, a result that does not match its plan, the
    // publisher busy); else the commit has started and the wizard waits.
    bool StartImportApply(std::shared_ptr<const ImportPlan> plan, ImportResult result,
                          CFiddlerClassicImportDlg* wizard);
    // Every publisher result: the application commands' handling, then the
    // import waiting for the service.
    void OnPublishResult(const RulesPublishResult& result);
    // The store took another catalog (one the service confirmed, or the one
    // it runs in place of one it refused): hit counts start over, the rule
    // lists, rows' colours, status bar and profile menu follow it.
    void ShowCatalogInPlace();
    bool ImportPending() const;
    // The Fiddler Classic import offer (MainFrameImportOffer.cpp): its bar,
    // shown while no other bar is, once the root certificate was installed
    // in this run. True unless the bar should be shown and could not be.
    bool OfferFiddlerClassicImport();
    CFiddlerImportMessageBar* FiddlerImportOfferBar() const;

private:
    // The bar of ui/shell/MainFrameStatusBar.cpp.
    wxStatusBar* OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name) override;
    // The room the bar's size grip takes from its last field.
    int StatusSizeGripWidth() const;
    // TimerBackend: one toolkit timer per frame timer id.
    bool SetTimer(int id, uint32_t ms) override;
    void KillTimer(int id) override;
    // GridLongWork: a grid's find through every row is the window's long work.
    void BeginGridWork(const std::string& verb, const std::string& unit, uint64_t total) override {
        BeginLongWork(verb, unit, total);
    }
    void EndGridWork() override { EndLongWork(); }
    bool GridWorkStep() override { return LongWorkStep(); }

    void RegisterFrameCommands();
    void BuildAccelerators();
    bool CreateDockingPanes(wxWindow* centre);
    wxWindow* CreatePaneWindow(int id, wxWindow* parent);
    void ShowDockLayout();
    void SaveDockLayout();
    void OnDockAction(int action, int paneId);
    void OnGridKey(wxKeyEvent& event);
    void OnTypedKey(wxKeyEvent& event);
    void OnFrameActivate(wxActivateEvent& event);
    void ShowEmptyDetailPanes();
    // Tells every holder of a record pointer that the records go; called
    // right before every free, and nowhere else.
    void ReleaseRecords(const RecordRelease& release);
    // The structure pane, once it was shown.
    CStructureDlg* StructurePane() const;
    void RebuildStructure();
    void RestorePlacement();
    void FitFirstPlace();
    void MaximizeWhenPlaced();
    void SavePlacement();
    void SendEngineCommand(uint32_t command, std::string text1 = {});
    void RunStartupTimer();
    // The welcome wizard; capture and the start-up bars follow once it is closed.
    void RunFirstStartSteps();
    // What the application commands call back when the catalog changed:
    // the profile menu, the interface reset, the refresh after an accepted publish.
    void LendCatalogHooks(ShellCommandHooks& hooks);
    // Keeps the text of the cell a row's right click landed on, for copy cell.
    void NoteClickedCell(const wxCommandEvent& event);
    // The column header's menu of either main grid.
    void OnGridHeaderRightClick(wxCommandEvent& event);
    void OnTimerEvent(wxTimerEvent& event);
    void OnClose(wxCloseEvent& event);
    // The close of a window that runs long work: the work stops, the window
    // closes once it has unwound.
    void CloseAfterLongWork(wxCloseEvent& event);
    void TurnEventLoopDuringWork();
    void OnCommand(wxCommandEvent& event);
    void OnGridSelection(wxCommandEvent& event);
    void OnMainTabChanged(wxBookCtrlEvent& event);
    void OnGridCommand(wxCommandEvent& event);
    void OnGridRightClick(wxCommandEvent& event);
    void OnTrafficChipClick(wxCommandEvent& event);
    void OnGridDoubleClick(wxCommandEvent& event);
    void OnEditorOptionsChanged(wxCommandEvent& event);
    // A rule list pane was brought up by the user.
    void OnRulePaneShown(int paneId);
    void SetStatusPane(int field, const std::string& text);
    // The free field says how far MCP clients' bodies written to files have
    // got while they run (their writes go on off this thread), and is
    // followed until they end; nothing of the window waits for them.
    void ShowMcpBodyWrites();
    void OnSizeOrMove(wxEvent& event);
    void OnBarButton(wxCommandEvent& event);
    void SuspendViewTimers();
    void CreateShellCommands();
    // The commands on the active grid, the install, the bars' buttons and
    // what the application commands are lent (MainFrameWiring.cpp).
    void RegisterWiredCommands();
    // A key of the accelerator table that the focused text field answers itself.
    bool KeyBelongsToFocusedField(int command) const;
    // Every shown message bar closes; the frame lays out again.
    void CloseShownBars();
    // A bar the user must act on comes: the bars that only inform give way.
    void InformingBarsGiveWay();
    // A bar was closed: a bar that gave way to it comes back, or the import offer.
    void ReturnBarsThatGaveWay();
    // A button of the application commands' bar; false when it is not one.
    bool RouteShellBarButton(wxCommandEvent& event);
    // A chart row's Highlight menu: the quick rule from the row's texts.
    void HighlightFromChart(int command, const ChartRowTargets& targets);
    // One look of the service watch: the bar, the capture controls and the
    // store's service and driver state follow a service that went or came back.
    void WatchService();
    void ShowServiceBar(bool back);
    // The capture button reads Start Capture while paused or without a service.
    void ShowCaptureState();
    // MCP: the service created with the frame, its commands and their refresh.
    void StartMcp();
    void RunMcpCommand(ShellCommand command);
    // The composer pane, shown, with the selected row's request on it.
    void EditAndSubmit();

    ShellContext& context_;
    bool paused_ = false;
    bool sizing_ = false;
    // Tries left to move a frame the window manager placed past the work
    // area into it, and the size the frame was given: until it has that
    // size the window manager has not placed it yet.
    int firstPlaceFits_ = 0;
    wxSize firstPlaceSize_;
    // The saved place the frame was opened at, fitted to its work area:
    // where a window manager that places new windows itself (one asked for
    // the screen's corner among them) is asked again to put it. Empty
    // without a saved place.
    wxRect savedPlace_;
    // Saved maximized: maximized once the window manager has placed it.
    bool maximizeWhenPlaced_ = false;
    // The frame's place when not maximized: what a maximized frame saves.
    wxRect normalPlace_;
    bool shutDown_ = false;
    LongWork longWork_;
    // Set by a close during long work; read by its steps on any thread.
    std::atomic<bool> closeDuringWork_{false};
    // What the free field last said of MCP body writes (empty: nothing).
    std::string mcpWritesShown_;
    // A rules send held back for a service back before the window's look at
    // it: its box is still to come, and the rule panes' own failure box is
    // not shown meanwhile.
    bool sendWithheldUntold_ = false;
    bool replaying_ = false;
    // The live counter when the running replay began (see EndReplay).
    int64_t replayStartedMs_ = 0;
    TransactionStore::ReplayTimes replayTimes_ = TransactionStore::ReplayTimes::KeptUnlessAhead;
    // Loads and imports whose replay has ended, for the window's probe.
    uint64_t replaysEnded_ = 0;
    TransactionStore store_;
    CaptureSink sink_;
    HttpReader::NotificationObserver observer_;
    FrameTimers timers_;
    std::map<int, std::unique_ptr<wxTimer>> wxTimers_;
    std::map<int, uint64_t> timerFirings_;
    std::unique_ptr<EngineCommandSender> commands_;
    std::unique_ptr<McpFrameHost> mcp_;
    wxNotebook* tabs_ = nullptr;
    CommandRouter router_;
    CNoContextRibbonBar* ribbon_ = nullptr;
    DockLayoutModel layout_;
    std::unique_ptr<gui::DockingManager> docking_;
    // Pane objects by id, made on the pane's first show. Those that are
    // their own window belong to wx; the others are kept here.
    std::map<int, CPaneBase*> panes_;
    std::map<int, std::unique_ptr<CPaneBase>> ownedPanes_;
    PaneDeliveryGate deliveryGate_;
    std::string messagesPaneTitle_;
    GridFreezeKey freeze_;
    bool active_ = true;
    uint32_t lastCommandUpdate_ = 0;
    // The update that an idle moment inside the rate limit put off.
    std::unique_ptr<wxTimer> commandUpdateLater_;
    std::string undecryptedApplication_;
    std::string undecryptedHost_;
    UndecryptedCause undecryptedCause_;  // why the bar's host went undecrypted
    // The bar's "Decrypt Again": the service intercepts the refusing clients
    // again, and the bar goes.
    void EndTlsPassThrough();
    CGridControl* grids_[2] = {nullptr, nullptr};
    StatusBarTexts statusTexts_;
    UndecryptedHostList undecrypted_;
    // Hosts (with application and cause) the bar told of: not told again
    // until their pass-through is ended or the session cleared.
    std::set<std::string> undecryptedTold_;
    // Tick until which a pass-through the bar told of runs in the service
    // (0: none): while it runs, every undecrypted bar offers Decrypt Again.
    uint32_t passThroughUntil_ = 0;
    bool PassThroughRunning() const;
    CThemedMessageBar* undecryptedBar_ = nullptr;  // owned by wx once shown
    ServiceWatch serviceWatch_;
    CThemedMessageBar* serviceBar_ = nullptr;  // owned by wx once shown
    bool serviceBack_ = false;                 // what the service bar says
    int lastSelectionCount_ = 0;
    std::unique_ptr<CShellCommands> shellCommands_;
    // The composer's remembered choices, in the user's registry.
    std::unique_ptr<IProfileStore> profile_;
    // The import and export commands' view of the frame.
    class TransferHost;
    friend class TransferHost;
    std::unique_ptr<TransferHost> transfer_;
    uint64_t importSerial_ = 0;
    RowMenuPopup rowMenuPopup_;
    RowMenuPopup headerMenuPopup_;
    void RegisterTransferCommands();
    // The rule lists and editors (MainFrameRules.cpp): their host, made
    // before any pane; the dialog of a rule pane; the hit maps pushed to
    // the list that shows them; the catalog queued for the service.
    class RulePanes;
    friend class RulePanes;
    struct RulePanesDeleter {
        void operator()(RulePanes* panes) const;
    };
    std::unique_ptr<RulePanes, RulePanesDeleter> rulePanes_;
    void CreateRulePanes();
    CPaneBaseDlg* MakeRuleDialog(int paneId, wxWindow* host);
    void PushRuleHits(RuleHitKind kind);
    // Another catalog (a profile switch, an import, a reset) took effect.
    void OnRulesCatalogAccepted();
    // The service-gone bar's remedy for the service this window works with.
    std::string ServiceGoneText() const;
    bool SendRulesCatalog();
    // The wizard's commit waiting for the service (MainFrameImport.cpp).
    struct ImportCommit;
    std::unique_ptr<ImportCommit> importCommit_;
    void RegisterImportCommands();
    TransferCommandHost& TransferCommandsHost();
    void FinishPendingImport();
    void OnImportPublishResult(const RulesPublishResult& result);
    // The wizard from the command or from the offer; the number of parts imported.
    uint32_t OpenFiddlerImportWizard(FiddlerImportOrigin origin);
    CFiddlerImportMessageBar* fiddlerOfferBar_ = nullptr;  // owned by wx once shown
    // While the wizard is up the offer would only repeat it.
    bool fiddlerWizardOpen_ = false;
    bool FiddlerImportOfferShown() const;
    bool AnyMessageBarShown() const;
    void ImportFromFiddlerOffer();
    // A button of a message bar: the offer's own handled, the close button
    // of any bar noted; false to let the event go on.
    bool OnMessageBarButton(wxCommandEvent& event);
    void ApplyThemeToFiddlerImportOffer();
    // The ribbon and quick controls take every command's state now.
    void UpdateCommandStatesNow();
    void BeginReplay(TransactionStore::ReplayTimes times);
    void EndReplay();
    // The docking panes' tab rows and colours for the theme, unless they have it.
    void ApplyDockingTheme(int theme);
    int dockingTheme_ = -1;
};

}  // namespace corvane
