// GridField before Result (through the frame's header): g++ warns when an
// enumerator named Status comes after the Status alias.
#include "rules/GridField.h"
#include "platform/gui/WindowText.h"
#include "ui/shell/MainFrame.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include <wx/accel.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textentry.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "ipc/IpcRecordSenders.h"
#include "platform/base/DiagnosticSink.h"
#include "platform/base/Folders.h"
#include "platform/base/ProcessHeap.h"
#include "platform/base/ProgramModule.h"
#include "rules/HttpFilter.h"
#include "ui/model/ContentClassification.h"
#include "ui/model/TextUtil.h"
#include "platform/ipc/CaptureGate.h"
#include "platform/process/FileLockHolder.h"
#include "platform/process/ProcessIdentity.h"
#include "platform/registry/Registry.h"
#include "platform/service/SystemdServiceManager.h"
#include "ui/model/SessionFile.h"
#include "ui/views/streams/WebSocketDecoding.h"
#include "platform/gui/DockingManager.h"
#include "platform/gui/WindowKit.h"
#include "ui/shell/LeftActionPane.h"
#include "ui/shell/MainRibbon.h"
#include "ui/shell/PaneFactory.h"
#include "ui/views/panes/StructurePane.h"
#include "ui/mcp/gui/McpFrameHost.h"
#include "ui/shell/ShellPrompts.h"
#include "ui/shell/commands/gui/ShellCommands.h"
#include "ui/tools/core/SettingsDocumentSend.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/shell/GridSlot.h"
#include "ui/shell/core/Bookmarks.h"
#include "ui/shell/core/DeferredRefresh.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/shell/core/SessionPaths.h"
#include "ui/shell/core/StartRefusal.h"
#include "ui/shell/core/SessionPruning.h"
#include "ui/shell/core/SessionReplay.h"
#include "ui/shell/core/WindowPlacement.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/MessageBarModel.h"
#include "ui/toolkit/gui/ThemedMessageBar.h"
#include "ui/toolkit/gui/ThemedTabArt.h"
#include "ui/toolkit/gui/UndecryptedTrafficDlg.h"
#include "ui/toolkit/gui/WindowHelpers.h"
#include "ui/model/ContentClassification.h"
#include "ui/toolkit/ProfileStore.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/composer/gui/HttpSubmitterDlg.h"
#include "ui/toolkit/gui/SyntaxEditControl.h"
#include "ui/views/gui/PaneHttpView.h"
#include "ui/transfer/gui/TransferCommands.h"
#include "ui/shell/MainFrameImport.h"
#include "ui/grids/gui/FilterBar.h"

namespace corvane {
namespace {

constexpr int kMainTabsId = 1000;
// Shows the HTTP filter rules' pane.
constexpr int kCmdShowHttpFilterRules = 23370;
// How often the ribbon's buttons follow the commands' states.
constexpr int32_t kCommandUpdateMs = 200;

// What an empty grid says, until the HTTP filter rules take something out.
constexpr char kOutgoingEmptyNote[] = "No items. Start a browser and open a web site.";
constexpr char kIncomingEmptyNote[] =
    "No items. Start a local web server and access it through localhost or 127.0.0.1.";

// Status bar: the stretching text, then the counters that are shown.
constexpr int kStatusText = 0;
constexpr int kStatusPadding = 8;
// How often the status bar follows MCP body writes while they run.
constexpr uint32_t kMcpBodyWriteStatusMs = 250;

// Sizing ends this long after the last size or move event: the toolkit does
// not report the end of an interactive move or size.
constexpr int kTimerSizingEnd = 12;
constexpr uint32_t kSizingEndMs = 250;
// The service watch looks this often (a repeating timer).
constexpr int kTimerServiceWatch = 13;

// Pane commands: each shows its pane.
struct PaneCommand {
    int command;
    int pane;
};
constexpr int kCmdShowComposer = 32829;
constexpr PaneCommand kPaneCommands[] = {
    {59395, 1005}, {59396, 1013}, {32804, 1011}, {32805, 1012}, {32851, 1014}, {32900, 1015},
    {32901, 1017}, {32906, 1018}, {32907, 1016}, {33354, 1024}, {kCmdShowHttpFilterRules, 1021}, {33460, 1021},
    {33375, 1019}, {32845, 1025}, {32830, 1027}, {32841, 1029}, {kCmdShowComposer, 1023},
};
// Popups of the ribbon and the left pane: enabled always, or with a selection.
constexpr int kAlwaysOnPopups[] = {32852, 32853, 32854, 33379, 33476, 33604, 32836, 32894, 50005};
constexpr int kSelectionPopups[] = {32777, 33357};

std::string LayoutKey() { return std::string(kProfileKey) + "\\" + kDockingLayoutsKey; }

gui::DockEdge EdgeOf(DockSide side) { return static_cast<gui::DockEdge>(static_cast<int>(side)); }

int WxKeyOf(const AcceleratorEntry& entry) {
    if (!entry.virtualKey) return entry.key;
    if (entry.key >= kVkF1 && entry.key <= kVkF24) return WXK_F1 + (entry.key - kVkF1);
    if (entry.key == kVkDelete) return WXK_DELETE;
    return entry.key;
}

std::string PlacementKey() { return std::string(kProfileKey) + "\\Layout\\CMainFrame"; }

// The work area of the screen that holds `point`, else of the first screen.
WorkArea ScreenWorkAreaAt(wxPoint point) {
    const int index = wxDisplay::GetFromPoint(point);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
    return WorkArea{area.x, area.y, area.GetRight() + 1, area.GetBottom() + 1};
}

const char kMemoryLimitText[] =
    "Capture was paused to keep Corvane from running out of memory.\nClear the captured traffic and start "
    "capturing again.";
const char kSaveFailedText[] = "Unable to save data.";
const char kReplaceQuestion[] = "The captured data will be replaced by the imported data. Continue?";
const char kLoadFailedText[] = "The selected session file could not be imported.\nPlease select a valid session file.";
const char kSelectionText[] = "Please select one native XML session, or only SAZ/HAR files.";

}  // namespace

class CMainFrame::TransferHost final : public TransferCommandHost {
public:
    explicit TransferHost(CMainFrame& frame) : frame_(frame) {}

    bool ImportBusy() const override { return frame_.replaying_ || frame_.ImportPending(); }
    bool StoreHasRecords() const override { return frame_.store_.size() != 0; }
    const RulesCatalog& Catalog() const override { return frame_.context_.rules.Catalog; }
    uint64_t NextImportSerial() override { return ++frame_.importSerial_; }
    void ReplaceSession(std::vector<std::unique_ptr<HttpTransaction>> transactions) override {
        frame_.ReplaceSession(transactions, TransactionStore::ReplayTimes::EndAtReplayStart);
        ClearTransactionList(transactions);
    }
    void BeginLogImport() override { frame_.BeginReplay(TransactionStore::ReplayTimes::EndAtReplayStart); }
    void BeginLongWork(const std::string& verb, const std::string& unit, uint64_t total) override {
        frame_.BeginLongWork(verb, unit, total);
    }
    void EndLongWork() override { frame_.EndLongWork(); }
    bool WorkStep(uint64_t steps) override { return frame_.LongWorkStep(steps); }
    HttpReaderEvents& CaptureEvents() override { return frame_.sink_; }
    void EndLogImport() override { frame_.EndReplay(); }

    const TrafficGrid* ActiveGrid() const override {
        CGridControl* list = frame_.Grid(frame_.ActiveGrid());
        return list ? &list->Traffic() : nullptr;
    }
    std::vector<const RowEntry*> ChosenRows() const override {
        const TrafficGrid* grid = ActiveGrid();
        if (!grid) return {};
        std::vector<const RowEntry*> selected = grid->GetSelectedTransactions();
        return selected.size() >= 2 ? selected : grid->GetAllTransactions();
    }
    std::vector<const TransactionRecord*> ChosenRecords() const override {
        std::vector<const TransactionRecord*> records;
        for (const RowEntry* row : ActiveGrid() ? ActiveGrid()->GetSelectedTransactions() : std::vector<const RowEntry*>{})
            records.push_back(row->record);
        if (records.size() >= 2) return records;
        records.clear();
        for (const auto& record : frame_.store_.Records()) records.push_back(record.get());
        return records;
    }
    const SessionTrafficWindow* TimeOrigin() const override { return &frame_.store_.TrafficWindow(); }
    bool StopRequested() const override { return frame_.StopRequested(); }

private:
    CMainFrame& frame_;
};

CMainFrame::CMainFrame(ShellContext& context)
    : context_(context),
      store_(*this, *this),
      sink_(store_, context.rules.Catalog),
      observer_(context.dispatcher, &context.client),
      timers_(static_cast<TimerBackend&>(*this)),
      serviceWatch_([client = &context.client] { return client->IsServiceLive(); },
                    [client = &context.client] { return client->ServiceStart(); }) {
    EngineCommandSender::Writer writer = context.engineWriter;
    if (!writer) {
        IPCControllerClient* client = &context.client;
        writer = [client](const EngineCommand& command) { return corvane::SendEngineCommand(*client, command); };
    }
    commands_ = std::make_unique<EngineCommandSender>(std::move(writer));
    // A compressed WebSocket's window is followed over what a pause does not
    // keep, so its messages after the pause read.
    sink_.SetWebSocketGapFollower({FollowWebSocketFrameNotKept, CarryWebSocketWindowOverGap});
}

CMainFrame::~CMainFrame() {
    // A frame that never ran its closing steps (a failed creation) still
    // lets the readers go before its members are freed.
    if (!shutDown_) observer_.Stop();
    for (auto& [id, timer] : wxTimers_) timer->Stop();
}

bool CMainFrame::CreateFrame() {
    if (!wxFrame::Create(nullptr, wxID_ANY, "Corvane", wxDefaultPosition, FromDIP(wxSize(1100, 720))))
        return false;
    SetMinSize(FromDIP(wxSize(600, 400)));
    CreateStatusBar(1);
    RegisterFrameCommands();
    BuildAccelerators();

    // The main tabs fill what the ribbon and the docking panes leave.
    auto* centre = new wxPanel(this);
    tabs_ = new wxNotebook(centre, kMainTabsId);
    grids_[kOutgoingGrid] = CreateMainGrid(tabs_, kOutgoingGrid, context_.prompts);
    grids_[kIncomingGrid] = CreateMainGrid(tabs_, kIncomingGrid, context_.prompts);
    tabs_->AddPage(grids_[kOutgoingGrid], "Outgoing Requests", true);
    tabs_->AddPage(grids_[kIncomingGrid], "Incoming Requests");
    tabs_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CMainFrame::OnMainTabChanged, this);
    for (CGridControl* grid : grids_) {
        grid->SetLongWork(this);
        grid->RestoreLayout(context_.user);
        grid->Bind(EVT_REPORT_SELECTION_CHANGED, &CMainFrame::OnGridSelection, this);
        grid->Bind(EVT_GRID_COMMAND, &CMainFrame::OnGridCommand, this);
        grid->Bind(EVT_REPORT_RIGHT_CLICK, &CMainFrame::OnGridRightClick, this);
        grid->Bind(EVT_REPORT_HEADER_RIGHT_CLICK, &CMainFrame::OnGridHeaderRightClick, this);
        grid->Bind(EVT_REPORT_ITEM_BUTTON_CLICK, &CMainFrame::OnTrafficChipClick, this);
        grid->Bind(EVT_REPORT_ITEM_DOUBLE_CLICK, &CMainFrame::OnGridDoubleClick, this);
        // Each change of a grid's column filters sends the rules catalog to the service.
        grid->SetColumnFiltersChanged([this] { (void)SendRulesCatalog(); });
        // The freeze key follows Ctrl in the grids' report views (both grids
        // freeze together, so the frame decides, not each grid alone).
        std::vector<wxWindow*> windows{&grid->View(), grid->View().GetGridWindow()};
        for (wxWindow* window : windows) {
            window->Bind(wxEVT_KEY_DOWN, &CMainFrame::OnGridKey, this);
            window->Bind(wxEVT_KEY_UP, &CMainFrame::OnGridKey, this);
            // A Ctrl released elsewhere is never seen: leaving the grid lets go of it.
            window->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
                e.Skip();
                freeze_.OnCtrlUp();
            });
        }
    }
    auto* centreSizer = new wxBoxSizer(wxVERTICAL);
    centreSizer->Add(tabs_, 1, wxEXPAND);
    centre->SetSizer(centreSizer);

    ribbon_ = new CNoContextRibbonBar(this, router_, [this](int command) { RunCommand(command); });
    ribbon_->Build(GetAppTheme());
    CreateRulePanes();
    if (!CreateDockingPanes(centre)) return false;
    Bind(wxEVT_SIZE, &CMainFrame::OnSizeOrMove, this);
    Bind(wxEVT_MOVE, &CMainFrame::OnSizeOrMove, this);
    Bind(wxEVT_ACTIVATE, &CMainFrame::OnFrameActivate, this);

    Bind(wxEVT_TIMER, &CMainFrame::OnTimerEvent, this);
    Bind(EVT_EDITOR_OPTIONS_CHANGED, &CMainFrame::OnEditorOptionsChanged, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_MENU, &CMainFrame::OnCommand, this);
    Bind(wxEVT_BUTTON, &CMainFrame::OnBarButton, this);
    RegisterTransferCommands();
    CreateShellCommands();
    RegisterWiredCommands();
    // The ribbon follows the commands' states while the program is idle,
    // a few times a second at most: traffic makes the loop idle very often.
    // An idle moment inside the limit puts the update off to the limit's
    // end rather than dropping it: no further event may come (the pointer
    // resting on a button), and a button would go on looking as it did
    // before the last change, refusing the click on it.
    commandUpdateLater_ = std::make_unique<wxTimer>();
    commandUpdateLater_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { UpdateCommandStatesNow(); });
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        e.Skip();
        if (!ribbon_ || shutDown_) return;
        const int32_t since = static_cast<int32_t>(store_.clock().TickCount() - lastCommandUpdate_);
        if (since >= kCommandUpdateMs)
            UpdateCommandStatesNow();
        else if (!commandUpdateLater_->IsRunning())
            commandUpdateLater_->StartOnce(kCommandUpdateMs - since);
    });

    UpdateStatusBar();
    ApplyTheme(GetAppTheme());
    if (!observer_.Start(&sink_, HttpReader::kQueueAndDrain)) {
        // Whose window holds the capture, as far as the lock table and the
        // process's owner tell.
        const std::optional<uint32_t> holder = FindFlockHolder(context_.client.place().PathOf(kCaptureGateName));
        std::optional<std::string> user;
        if (holder)
            if (const std::optional<uid_t> uid = ProcessEffectiveUid(*holder)) user = AccountName(*uid);
        context_.prompts.ShowError(CaptureRefusedText(holder, user));
        return false;
    }
    if (context_.captureHeld && context_.captureHeld()) OnRulesCatalogAccepted();
    RestorePlacement();
    ClearSession();
    StartMcp();
    SendEngineCommand(kEngineApplyRulesWithDesktop);
    SendEngineCommand(kEngineReportStatus);
    ResetBrowserConnections();
    SetCapturePaused(context_.firstRun);
    SetTimer(kTimerStartup, kStartupTimerMs);
    SetTimer(kTimerServiceWatch, ServiceWatch::kPollMs);
    SetApplicationActive(true);
    SetTitle("Corvane");
    UpdateRulesProfileMenu();
    return true;
}

void CMainFrame::RegisterFrameCommands() {
    const auto always = [] { return CommandState{true, false}; };
    const auto withRows = [this] { return CommandState{store_.size() != 0 || store_.PendingRowCount() != 0, false}; };
    const auto withSelection = [this] { return CommandState{GetSelectedTransaction() != nullptr, false}; };
    // Without the service nothing can be started or stopped; its bar says why.
    router_.Register(kCmdToggleCapture, [this] { ToggleCapture(); },
                     [this] { return CommandState{!store_.ServiceGone, false}; });
    router_.Register(kCmdStartCapture, [this] { StartCapture(); },
                     [this] { return CommandState{paused_ && !store_.ServiceGone, false}; });
    router_.Register(kCmdStopCapture, [this] { SetCapturePaused(true); },
                     [this] { return CommandState{!paused_ && !store_.ServiceGone, false}; });
    router_.Register(kCmdClearSession, [this] { ClearSession(); }, withRows);
    router_.Register(kCmdSaveSession, [this] { SaveSession(); }, always);
    router_.Register(kCmdLoadSessions, [this] { LoadSessions(); }, always);
    router_.Register(kCmdToggleBookmark, [this] { ToggleBookmark(); }, withSelection);
    router_.Register(kCmdNextBookmark, [this] { NextBookmark(); }, withSelection);
    router_.Register(kCmdClearBookmarks, [this] { ClearBookmarks(); }, withSelection);
    router_.Register(kCmdRemoveSelected, [this] { RemoveSelectedRows(); }, [this] {
        CGridControl* list = Grid(ActiveGrid());
        return CommandState{list && list->HasSelectedRow(), false};
    });
    router_.Register(kCmdResetInterface, [this] { ResetInterface(); }, always);
    router_.Register(kCmdLightTheme, [this] { ApplyTheme(kThemeLight); },
                     [] { return CommandState{true, GetAppTheme() != kThemeDark}; });
    router_.Register(kCmdDarkTheme, [this] { ApplyTheme(kThemeDark); },
                     [] { return CommandState{true, GetAppTheme() == kThemeDark}; });
    router_.Register(kCmdBottomLayout, [this] { ApplyLayout(0, true); }, always);
    router_.Register(kCmdSideLayout, [this] { ApplyLayout(1, true); }, always);
    router_.Register(
        kCmdUndecryptedDetails,
        [this] { ShowUndecryptedTrafficDialog(this, undecryptedApplication_, undecryptedHost_, undecryptedCause_); },
        always);
    router_.Register(kCmdEndTlsPassThrough, [this] { EndTlsPassThrough(); }, [this] {
        return CommandState{PassThroughRunning(), false};
    });
    router_.Register(kCmdToggleMcp, [this] { RunMcpCommand(kCmdToggleMcp); },
                     [this] { return CommandState{mcp_ != nullptr, mcp_ && mcp_->Enabled()}; });
    router_.Register(kCmdMcpSettings, [this] { RunMcpCommand(kCmdMcpSettings); },
                     [this] { return CommandState{mcp_ != nullptr, false}; });
    router_.Register(kCmdCopyAsCurl, [this] { RunMcpCommand(kCmdCopyAsCurl); }, [this] {
        CGridControl* list = Grid(ActiveGrid());
        return CommandState{list && list->HasSelectedRow(), false};
    });
    router_.Register(kCmdEditAndSubmit, [this] { EditAndSubmit(); }, withSelection);
    router_.Register(
        kCmdConnectionTree,
        [this] {
            // Held rows come in first: the rebuilt grid shows every row.
            EndGridFreeze();
            store_.FlushPendingRows();
            if (CGridControl* list = Grid(ActiveGrid())) list->SetConnectionTreeMode(!list->ConnectionTreeMode());
        },
        [this] {
            CGridControl* list = Grid(ActiveGrid());
            return CommandState{true, list && list->ConnectionTreeMode()};
        });
    for (const PaneCommand& pane : kPaneCommands)
        router_.Register(
            pane.command,
            [this, command = pane.command, id = pane.pane] {
                ActivatePane(id);
                // The composer opens on a new request, not on the last one
                // sent to it for editing.
                CPaneBase* shown = command == kCmdShowComposer ? GetPane(kComposerPaneId) : nullptr;
                if (!shown) return;
                shown->ShowTransaction(nullptr, ActiveGrid() == kIncomingGrid ? 0 : 1);
                if (auto* composer = dynamic_cast<CPaneHttpSubmitter*>(shown); composer && composer->Dialog())
                    composer->Dialog()->ClearRequest();
            },
            always);
    // The popups only open their menus; their items are commands of their own.
    for (int popup : kAlwaysOnPopups) router_.Register(popup, [] {}, always);
    for (int popup : kSelectionPopups) router_.Register(popup, [] {}, withSelection);
}

void CMainFrame::BuildAccelerators() {
    std::vector<wxAcceleratorEntry> entries;
    for (const AcceleratorEntry& entry : MainAcceleratorTable()) {
        // An accelerator table acts before the focused window sees the key, so
        // a key that types a character is taken from the table and acted on
        // in OnTypedKey, only when no editable text field has the focus.
        if (TypesACharacter(entry)) continue;
        int flags = wxACCEL_NORMAL;
        if (entry.modifiers & kAccelCtrl) flags |= wxACCEL_CTRL;
        if (entry.modifiers & kAccelShift) flags |= wxACCEL_SHIFT;
        if (entry.modifiers & kAccelAlt) flags |= wxACCEL_ALT;
        entries.emplace_back(flags, WxKeyOf(entry), gui::RibbonBar::MenuIdOf(entry.command));
    }
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
    Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnTypedKey, this);
}

void CMainFrame::OnTypedKey(wxKeyEvent& event) {
    event.Skip();
    if (event.ControlDown() || event.AltDown() || event.MetaDown()) return;
    // Text fields of every kind (entries, combos, search boxes, editors) share this base.
    auto* field = dynamic_cast<wxTextEntryBase*>(wxWindow::FindFocus());
    if (field && field->IsEditable()) return;
    const int code = event.GetKeyCode();
    for (const AcceleratorEntry& entry : MainAcceleratorTable()) {
        if (!TypesACharacter(entry) || WxKeyOf(entry) != code) continue;
        if (((entry.modifiers & kAccelShift) != 0) != event.ShiftDown()) continue;
        if (RunCommand(entry.command)) event.Skip(false);
        return;
    }
}

bool CMainFrame::RunCommand(int commandId) {
    if (shutDown_) return false;
    return router_.Execute(commandId);
}

void CMainFrame::UpdateRulesProfileMenu() {
    if (!ribbon_) return;
    RulesProfileMenu menu = BuildRulesProfileMenu(context_.rules.Catalog);
    if (!menu.valid) return;
    ribbon_->SetProfileMenu(std::move(menu));
}

void CMainFrame::SendEngineCommand(uint32_t command, std::string text1) {
    commands_->Send(EngineCommand{command, 0, 0, std::move(text1), ""});
}

void CMainFrame::RestorePlacement() {
    std::optional<RegistryValue> saved = context_.user.Get(PlacementKey(), "WindowPlacement");
    std::optional<SavedWindowPlacement> placement;
    if (saved && saved->type == RegistryType::Binary) placement = DecodeWindowPlacement(saved->data);
    if (!placement) {
        // No usable placement: the default size, grown a little (which also
        // makes the first layout happen), centred in the work area and no
        // larger than it; the toolkit's default position leaves the place to
        // the window manager, which may put the bottom off the screen.
        const WorkArea area = ScreenWorkAreaAt(GetScreenRect().GetPosition());
        const wxSize size = GetSize() + wxSize(5, 5);
        SavedWindowPlacement first;
        first.left = area.left + std::max(0, (area.right - area.left - size.x) / 2);
        first.top = area.top + std::max(0, (area.bottom - area.top - size.y) / 2);
        first.right = first.left + size.x;
        first.bottom = first.top + size.y;
        first = FitPlacementToWorkArea(first, area);
        SetSize(wxRect(first.left, first.top, first.right - first.left, first.bottom - first.top));
        // Most window managers place a new window themselves; where one put
        // it past the work area, the frame moves itself in once placed.
        firstPlaceFits_ = 4;
        firstPlaceSize_ = wxSize(first.right - first.left, first.bottom - first.top);
        return;
    }
    // The screen may be another than the one the place was saved on.
    placement = FitPlacementToWorkArea(*placement, ScreenWorkAreaAt(wxPoint(placement->left, placement->top)));
    const wxRect rect(placement->left, placement->top, placement->right - placement->left,
                      placement->bottom - placement->top);
    if (rect.width > 0 && rect.height > 0) {
        SetSize(rect);
        normalPlace_ = rect;
        savedPlace_ = rect;
    }
    // The window manager may place the window itself, whatever it was
    // asked: as for a first start, the frame moves itself in once placed.
    firstPlaceFits_ = 4;
    firstPlaceSize_ = rect.GetSize();
    if (placement->showCmd == kShowMaximized) {
        // Maximized only once the window manager has the frame at its normal
        // place and size: what it holds when the maximize comes is where its
        // restore puts the frame, and a frame maximized before (or while it
        // is still being mapped, small at the screen's centre) came back
        // half below the screen.
        maximizeWhenPlaced_ = true;
        gui::WhenMappedByWindowManager(*this, [this] {
            if (!shutDown_ && firstPlaceFits_ > 0) FitFirstPlace();
        });
    }
}

void CMainFrame::MaximizeWhenPlaced() {
    if (!maximizeWhenPlaced_) return;
    maximizeWhenPlaced_ = false;
    Maximize(true);
}

void CMainFrame::FitFirstPlace() {
    if (!IsShownOnScreen() || IsMaximized() || IsIconized()) return;
    if (!gui::IsMappedByWindowManager(*this)) return;
    const wxRect rect = GetScreenRect();
    const WorkArea area = ScreenWorkAreaAt(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
    const wxRect areaRect(area.left, area.top, area.right - area.left, area.bottom - area.top);
    // A saved place that fits the work area is where the frame goes back to,
    // wherever the window manager put it first.
    const bool backToSaved = !savedPlace_.IsEmpty() && areaRect.Contains(savedPlace_) &&
                             rect.GetPosition() != savedPlace_.GetPosition();
    if (areaRect.Contains(rect) && !backToSaved) {
        // A frame as large as the work area may be mapped first with no
        // room for its client (only its decorations), which the window
        // manager centres, and only then grows to its size from that place:
        // inside the work area before it has its size is not placed yet.
        if (rect.width >= firstPlaceSize_.x && rect.height >= firstPlaceSize_.y) {
            firstPlaceFits_ = 0;
            MaximizeWhenPlaced();
        }
        return;
    }
    --firstPlaceFits_;
    if (backToSaved) {
        SetSize(savedPlace_);
        if (firstPlaceFits_ == 0) MaximizeWhenPlaced();
        return;
    }
    SavedWindowPlacement place;
    place.left = rect.x;
    place.top = rect.y;
    place.right = rect.x + rect.width;
    place.bottom = rect.y + rect.height;
    place = FitPlacementToWorkArea(place, area);
    SetSize(wxRect(place.left, place.top, place.right - place.left, place.bottom - place.top));
    if (firstPlaceFits_ == 0) MaximizeWhenPlaced();
}

void CMainFrame::SavePlacement() {
    SavedWindowPlacement placement;
    placement.showCmd = IsMaximized() ? kShowMaximized : kShowNormal;
    // A maximized frame keeps the place it is restored to, not the screen it fills.
    const wxRect rect = IsMaximized() && !normalPlace_.IsEmpty() ? normalPlace_ : GetRect();
    placement.left = rect.x;
    placement.top = rect.y;
    placement.right = rect.x + rect.width;
    placement.bottom = rect.y + rect.height;
    (void)context_.user.Set(PlacementKey(), "WindowPlacement",
                            RegistryValue::Binary(EncodeWindowPlacement(placement)));
}

void CMainFrame::ShutDownFrame() {
    if (shutDown_) return;
    shutDown_ = true;
    // A client's body file being written stops now, not after the engine's
    // goodbye below: a close cuts it short rather than letting it finish.
    if (mcp_) mcp_->StopWork();
    KillTimer(kTimerPublishTimeout);
    if (shellCommands_) shellCommands_->Shutdown();
    // The engine goes back to passing traffic before the gate is let go.
    SendEngineCommand(kEngineApplyRulesWithoutDesktop);
    commands_->Flush(kEngineCommandRetryBudgetMs + kEngineGoodbyePauseMs);
    wxMilliSleep(kEngineGoodbyePauseMs);
    // No MCP request reaches the session once it goes; the body files go too.
    mcp_.reset();
    // A minimised window's place is not where the user wants it back; its
    // panes' layout is.
    SaveDockLayout();
    if (!IsIconized()) SavePlacement();
    for (CGridControl* grid : grids_)
        if (grid) grid->SaveLayout(context_.user);
    // The intake stops before any record or window goes away, so no queued
    // drain or hand-off reaches either; the readers are joined here.
    observer_.Stop();
    context_.client.Disconnect();
    SetCapturePaused(true);
    ClearSession();
    for (int id : {int{kTimerDetailRefresh}, int{kTimerGridFlush}, int{kTimerDetailRefresh2}, int{kTimerStatusBar},
                   int{kTimerFilterHits}})
        timers_.StopTimer(id);
    for (int id : {int{kTimerStartup}, int{kTimerResponseData}, int{kTimerUndecrypted}, int{kTimerFreezeWatch},
                   kTimerSizingEnd, kTimerServiceWatch})
        KillTimer(id);
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    // A close inside a turn of long work: the frame and its session stay
    // until the work has unwound.
    if (longWork_.Running()) {
        CloseAfterLongWork(event);
        return;
    }
    // MCP clients' body files being written off this thread: the shutdown
    // stops them at their next step and removes what they left.
    if (const McpBodyWrites writes = mcp_ ? mcp_->BodyWrites() : McpBodyWrites{}; writes.running != 0)
        LogDiagnostic("The window's close came during long work (%s); the work stops and the window closes.",
                      McpBodyWriteText(writes.running, writes.bytes).c_str());
    ShutDownFrame();
    Destroy();
}

// --- timers -------------------------------------------------------------------

bool CMainFrame::SetTimer(int id, uint32_t ms) {
    auto& timer = wxTimers_[id];
    if (!timer) timer = std::make_unique<wxTimer>(this, id);
    const bool repeats = id == kTimerUndecrypted || id == kTimerFreezeWatch || id == kTimerServiceWatch;
    return timer->Start(static_cast<int>(ms), repeats ? wxTIMER_CONTINUOUS : wxTIMER_ONE_SHOT);
}

void CMainFrame::KillTimer(int id) {
    auto it = wxTimers_.find(id);
    if (it != wxTimers_.end()) it->second->Stop();
}

bool CMainFrame::IsTimerArmed(int timerId) const {
    if (timers_.IsArmed(timerId)) return true;
    auto it = wxTimers_.find(timerId);
    return it != wxTimers_.end() && it->second->IsRunning();
}

void CMainFrame::StartTimerOnce(int timerId, uint32_t ms) {
    if (shutDown_) return;
    if (timers_.GetTimerArmedFlag(timerId)) {
        timers_.StartTimerOnce(timerId, ms);
    } else if (!IsTimerArmed(timerId)) {
        SetTimer(timerId, ms);
    }
}

void CMainFrame::ScheduleRefresh(bool reset) {
    if (reset) ClearDetailSignature();
    StartTimerOnce(kTimerDetailRefresh, kDetailRefreshMs);
    StartTimerOnce(kTimerDetailRefresh2, kDetailRefresh2Ms);
}

void CMainFrame::ClearDetailSignature() { deliveryGate_.Forget(); }

void CMainFrame::OnTimerEvent(wxTimerEvent& event) {
    const int id = event.GetId();
    ++timerFirings_[id];
    if (id == kTimerSizingEnd) {
        EndSizeMove();
        return;
    }
    if (id == kTimerServiceWatch) {
        WatchService();
        return;
    }
    // A replay's rows and numbers settle at its end: the views wait for it
    // as for the end of a move or size (the work lets the loop turn).
    if (!timers_.OnFired(id, sizing_ || replaying_, store_.Deferred)) return;
    switch (id) {
        case kTimerDetailRefresh:
            RefreshDetailPanes();
            UpdateStatusBar();
            break;
        case kTimerGridFlush:
            store_.FlushPendingRows();
            store_.ApplyPendingSizeChanges();
            // The aggregate charts summarise every row, so new rows redraw them.
            StartTimerOnce(kTimerDetailRefresh2, kDetailRefresh2Ms);
            break;
        case kTimerDetailRefresh2:
            RefreshChartPanes();
            break;
        case kTimerStatusBar:
            UpdateStatusBar();
            break;
        case kTimerStartup:
            RunStartupTimer();
            break;
        case kTimerFilterHits:
            PushRuleHits(RuleHitKind::HttpFilter);
            break;
        case kTimerFreezeWatch:
            OnFreezeKeyTimer();
            break;
        case kTimerUndecrypted:
            if (undecrypted_.empty()) {
                KillTimer(kTimerUndecrypted);
            } else if (!sizing_ && !wxWindow::GetCapture()) {
                CheckUndecryptedTraffic();
            }
            break;
        case kTimerResponseData: {
            bool changed = false;
            const auto grown = store_.TakeResponseDataChanged(changed);
            for (TransactionRecord* record : grown)
                if (IsSelected(*record)) {
                    ScheduleRefresh(changed);
                    break;
                }
            break;
        }
        default:
            break;
    }
}

void CMainFrame::RunStartupTimer() {
    // A first run checks for updates once its wizard has closed.
    if (context_.firstRun) {
        RunFirstStartSteps();
    } else if (shellCommands_) {
        shellCommands_->ShowStartupBar(false);
        shellCommands_->StartAutomaticUpdateCheck();
    }
    Layout();
    Refresh();
}

// --- application commands ------------------------------------------------------

void CMainFrame::CreateShellCommands() {
    if (!context_.publishing) return;
    ShellCommandHooks hooks;
    hooks.frame = this;
    hooks.prompts = &context_.prompts;
    hooks.registry = &context_.user;
    hooks.rules = &context_.rules;
    hooks.dispatcher = &context_.dispatcher;
    hooks.store = &store_;
    hooks.publishing = context_.publishing;
    hooks.rootCertificatePresent = context_.rootCertificatePresent;
    hooks.programFolder = ProgramFolder();
    hooks.selected = [this] {
        CGridControl* list = Grid(ActiveGrid());
        return list ? list->SelectedRecords() : std::vector<TransactionRecord*>{};
    };
    hooks.replaceSession = [this](TransactionList& list) { ReplaceSession(list); };
    hooks.engineCommand = [this](uint32_t command) { SendEngineCommand(command); };
    hooks.sendRulesCatalog = [this] { return SendRulesCatalog(); };
    LendCatalogHooks(hooks);
    hooks.placeBar = [this](wxWindow* bar) { PlaceMessageBar(bar); };
    // One bar at a time: the frame's own bars count as shown.
    hooks.frameBarShown = [this] {
        return FiddlerImportOfferShown() || (undecryptedBar_ && undecryptedBar_->IsShown()) ||
               (serviceBar_ && serviceBar_->IsShown());
    };
    hooks.offerStartupBar = [this] { (void)OfferFiddlerClassicImport(); };
    shellCommands_ = std::make_unique<CShellCommands>(std::move(hooks), std::make_unique<CurlWebClient>());
    shellCommands_->SetRuleEditorSlot(RuleEditors());
    shellCommands_->SetProfilesDialogSlot([this] { OpenRulesProfilesDialog(); });
    // These commands answer for their own ids (the ribbon's and the menus'
    // alike, context menus included): the frame asks once for every id a
    // command can have and routes those through the one dispatch point; the
    // frame's own registrations stay first.
    for (int id = 1; id <= 0xFFFF; ++id) {
        if (router_.IsRegistered(id) || !shellCommands_->UpdateCommand(id)) continue;
        router_.Register(
            id, [this, id] { shellCommands_->HandleCommand(id); },
            [this, id] {
                const auto state = shellCommands_->UpdateCommand(id);
                return CommandState{state && state->Enabled, false};
            });
    }
    if (!router_.IsRegistered(kCmdProfileItem))
        router_.Register(kCmdProfileItem, [this] {
            if (ribbon_) shellCommands_->OnProfileSelectorItem(ribbon_->ChosenProfileParameter());
        });
}

// --- detail panes and the sizing state -------------------------------------------

void CMainFrame::RefreshDetailPanes() {
    CGridControl* list = Grid(ActiveGrid());
    // The grid's own row entries: a view keeps the row it shows (a tab
    // change refills from it), so the entry must live as long as the row.
    const std::vector<const RowEntry*> selected =
        list ? list->Traffic().GetSelectedTransactions() : std::vector<const RowEntry*>{};
    std::vector<const TransactionRecord*> records;
    for (const RowEntry* entry : selected) records.push_back(entry->record);
    const PaneDeliveryKind kind = deliveryGate_.Next(records);
    if (kind == PaneDeliveryKind::None) return;
    UpdateMessagesPaneTitle(records.size() == 1 ? records.front() : nullptr);
    const int32_t outgoing = ActiveGrid() == kIncomingGrid ? 0 : 1;
    std::vector<RowEntry*> rows;
    for (const RowEntry* entry : selected) rows.push_back(const_cast<RowEntry*>(entry));
    // Filling the panes rebuilds their tab rows, which takes the keyboard
    // focus; it stays where the user has it (the grid's arrow keys).
    const wxWeakRef<wxWindow> focus(wxWindow::FindFocus());
    for (const auto& [id, pane] : panes_) {
        // Hidden panes are brought up to date when they are shown. The
        // composer takes a row only when asked to (edit and submit): the
        // selection must not overwrite what the user is writing.
        if (!docking_ || !docking_->IsPaneShown(id) || id == kComposerPaneId || IsAggregateChartPane(id)) continue;
        if (kind == PaneDeliveryKind::One) {
            pane->ShowTransaction(rows.front(), outgoing);
        } else if (pane->NeedsRefresh(&rows, outgoing)) {
            pane->ShowTransactions(&rows, outgoing);
        }
    }
    if (focus && wxWindow::FindFocus() != focus.get()) focus->SetFocus();
}

// Records are freed in two places only, ClearSession (the clear command, a
// session load, an import that replaces the session, the frame's end) and
// RemoveTransactions (Delete, pruning by a filter rule), and each calls this
// right before the free. The rule for every holder: what keeps a record
// pointer past a call is told here and lets go (the detail views, the
// messages pane, the grids' selection, focus and Shift+click anchor, which
// go with their rows); everything else keeps the transaction id and looks
// it up (the charts, the structure pane, the MCP snapshots, which copy).
void CMainFrame::ReleaseRecords(const RecordRelease& release) {
    for (const auto& [id, pane] : panes_) pane->ReleaseRecords(release);
    deliveryGate_.Forget();
}

void CMainFrame::ShowEmptyDetailPanes() {
    ClearDetailSignature();
    for (int id : {kRequestPaneId, kResponsePaneId})
        if (CPaneBase* pane = GetPane(id)) pane->ShowTransaction(nullptr, pane->m_bOutgoing);
}

bool CMainFrame::IsAggregateChartPane(int id) { return id >= 1015 && id <= 1018; }

void CMainFrame::RefreshChartPanes(int onlyPane) {
    // The aggregate charts summarise the whole active grid, not the
    // selection; each answers whether the rows differ from what it drew,
    // unless the user asked for a redraw with its refresh button.
    CGridControl* list = Grid(ActiveGrid());
    if (!docking_ || !list) return;
    std::vector<RowEntry*> rows;
    bool taken = false;
    const int32_t outgoing = ActiveGrid() == kIncomingGrid ? 0 : 1;
    for (int id = 1015; id <= 1018; ++id) {
        if (onlyPane != 0 && id != onlyPane) continue;
        CPaneBase* pane = GetPane(id);
        if (!pane || !docking_->IsPaneShown(id)) continue;
        if (!taken) {
            for (const RowEntry* entry : list->Traffic().GetAllTransactions())
                rows.push_back(const_cast<RowEntry*>(entry));
            taken = true;
        }
        if (onlyPane != 0 || pane->NeedsRefresh(&rows, outgoing)) pane->ShowTransactions(&rows, outgoing);
    }
}

std::string CMainFrame::GetMessagesPaneTitle() const {
    if (!messagesPaneTitle_.empty()) return messagesPaneTitle_;
    return FindDockPane(kMessagesPaneId) ? FindDockPane(kMessagesPaneId)->title : std::string();
}

std::string CMainFrame::MessagesPaneTitleFor(const TransactionRecord* record) {
    if (record && record->IsWebsocket) return "WebSocket Messages";
    if (record && IsGrpcTransaction(record)) return "gRPC Messages";
    if (record && record->IsSse) return "Server-Sent Events";
    return FindDockPane(kMessagesPaneId) ? FindDockPane(kMessagesPaneId)->title : std::string();
}

void CMainFrame::UpdateMessagesPaneTitle(const TransactionRecord* record) {
    // The tab says what the selected stream carries; with no single row
    // selected (the session cleared, several rows) it keeps its caption.
    if (!record) return;
    std::string title = MessagesPaneTitleFor(record);
    if (title == GetMessagesPaneTitle()) return;
    messagesPaneTitle_ = std::move(title);
    if (docking_) docking_->SetPaneTitle(kMessagesPaneId, messagesPaneTitle_);
}

void CMainFrame::OnSizeOrMove(wxEvent& event) {
    event.Skip();
    if (shutDown_ || !IsShown()) return;
    if (firstPlaceFits_ > 0) FitFirstPlace();
    BeginSizeMove();
    SetTimer(kTimerSizingEnd, kSizingEndMs);
}

void CMainFrame::BeginSizeMove() {
    if (sizing_) return;
    sizing_ = true;
    observer_.SetDrainHold(true);
    SuspendViewTimers();
}

void CMainFrame::SuspendViewTimers() {
    timers_.Suspend(store_.Deferred);
    KillTimer(kTimerResponseData);
    bool changed = false;
    if (!store_.TakeResponseDataChanged(changed).empty() || changed) {
        store_.Deferred.DetailRefresh = true;
        store_.Deferred.DetailRedraw = store_.Deferred.DetailRedraw || changed;
    }
}

void CMainFrame::EndSizeMove() {
    if (!sizing_) return;
    sizing_ = false;
    // Once a size or move has settled, the window manager's state has too:
    // an unmaximized frame's place is where a maximize restores it to.
    if (IsShownOnScreen() && !IsMaximized() && !IsIconized() && !IsFullScreen()) normalPlace_ = GetRect();
    KillTimer(kTimerSizingEnd);
    observer_.SetDrainHold(false);
    RunDeferredRefresh();
    Layout();
    Refresh();
}

void CMainFrame::RunDeferredRefresh() {
    for (DeferredStep step : PlanDeferredRefresh(store_.Deferred, store_.PendingRowCount() != 0)) {
        switch (step) {
            case DeferredStep::FlushPendingRows: store_.FlushPendingRows(); break;
            case DeferredStep::FlushPendingSizeUpdates: store_.ApplyPendingSizeChanges(); break;
            case DeferredStep::RefreshGrids: RequestRedraw(0); break;
            case DeferredStep::ClearShownIdentity: ClearDetailSignature(); break;
            case DeferredStep::RefreshDetailPanes: RefreshDetailPanes(); break;
            case DeferredStep::RefreshChartPanes: RefreshChartPanes(); break;
            case DeferredStep::ResetResponseRefresh: {
                KillTimer(kTimerResponseData);
                bool changed = false;
                (void)store_.TakeResponseDataChanged(changed);
                break;
            }
            case DeferredStep::UpdateStatusBar: UpdateStatusBar(); break;
            case DeferredStep::UpdateHttpFilterHits: PushRuleHits(RuleHitKind::HttpFilter); break;
            case DeferredStep::PushAutoResponderHits: PushRuleHits(RuleHitKind::AutoResponder); break;
            case DeferredStep::PushHttpModifierHits: PushRuleHits(RuleHitKind::HttpModifier); break;
        }
    }
}

// --- status bar ----------------------------------------------------------------

void CMainFrame::SetStatusPane(int field, const std::string& text) {
    wxStatusBar* bar = GetStatusBar();
    if (!bar) return;
    const wxString shown = gui::WindowText(text);
    if (bar->GetStatusText(field) != shown) bar->SetStatusText(shown, field);
}

void CMainFrame::ShowMcpBodyWrites() {
    wxStatusBar* bar = GetStatusBar();
    if (!bar || bar->GetFieldsCount() == 0) return;
    const McpBodyWrites writes = mcp_ ? mcp_->BodyWrites() : McpBodyWrites{};
    const std::string text = McpBodyWriteText(writes.running, writes.bytes);
    // Long work and the held Ctrl key say theirs in the field: theirs stands.
    if (!longWork_.Running() && !freeze_.frozen()) {
        if (!text.empty())
            SetStatusPane(kStatusText, text);
        else if (!mcpWritesShown_.empty() && bar->GetStatusText(kStatusText) == gui::WindowText(mcpWritesShown_))
            SetStatusPane(kStatusText, {});
    }
    mcpWritesShown_ = text;
    if (writes.running != 0) StartTimerOnce(kTimerStatusBar, kMcpBodyWriteStatusMs);
}

void CMainFrame::UpdateStatusBar() {
    wxStatusBar* bar = GetStatusBar();
    if (!bar) return;
    ShowMcpBodyWrites();
    StatusBarInput input;
    SetRuleStates(input, context_.rules.Catalog.ActiveProfile());
    input.records = static_cast<int64_t>(store_.size());
    input.refusedRequests = store_.RefusedRequests();
    const SessionTrafficWindow& window = store_.TrafficWindow();
    input.bytesSent = window.BytesSent;
    input.bytesReceived = window.BytesReceived;
    input.windowStartMs = window.WindowStart;
    input.windowEndMs = window.WindowEnd;
    if (mcp_) mcp_->FillStatus(input);
    // The outgoing grid's quick-filter bar counts what the HTTP filter rules
    // took out of the session, in both directions.
    if (CGridControl* outgoing = Grid(kOutgoingGrid))
        outgoing->FilterBar().SetFilteredOutCount(input.httpFilterOn,
                                                  store_.FilteredOutClient + store_.FilteredOutServer);
    StatusBarTexts texts = BuildStatusBarTexts(input);
    // Texts are set only when they changed, so a quiet bar is not redrawn.
    if (texts == statusTexts_ && bar->GetFieldsCount() != 0) return;
    statusTexts_ = texts;
    // A hidden pane takes no room: only the shown ones are fields (a field
    // of no width would still be drawn with its border).
    std::vector<std::string> shown;
    for (const std::string* text : {&texts.autoResponder, &texts.httpModifier, &texts.mcp, &texts.tcpRedirector,
                                    &texts.requests, &texts.size, &texts.duration})
        if (!text->empty()) shown.push_back(*text);
    std::vector<int> widths{-1};
    for (const std::string& text : shown)
        widths.push_back(bar->GetTextExtent(wxString::FromUTF8(text)).x + 2 * kStatusPadding);
    if (widths.size() > 1) widths.back() += StatusSizeGripWidth();
    // The toolkit puts a lone NUL back into the first field after a menu's
    // help text when the field was empty before: that is no text to show.
    std::string first = bar->GetStatusText(kStatusText).utf8_string();
    std::erase(first, '\0');
    bar->SetFieldsCount(static_cast<int>(widths.size()), widths.data());
    SetStatusPane(kStatusText, first);
    for (size_t i = 0; i < shown.size(); ++i) SetStatusPane(static_cast<int>(i + 1), shown[i]);
}

// --- grids -----------------------------------------------------------------------

CGridControl* CMainFrame::Grid(GridIndex grid) const {
    return grid == kOutgoingGrid || grid == kIncomingGrid ? grids_[grid] : nullptr;
}

void CMainFrame::AddRow(TransactionRecord& record, const SessionTrafficWindow& window) {
    if (CGridControl* grid = Grid(record.IsClient ? kOutgoingGrid : kIncomingGrid)) grid->AddRecord(record, window);
    if (CStructureDlg* structure = StructurePane()) structure->AddRow(record);
}

void CMainFrame::UpdateRow(TransactionRecord& record, int64_t) {
    if (CStructureDlg* structure = StructurePane()) structure->UpdateRow(record);
    CGridControl* grid = Grid(record.IsClient ? kOutgoingGrid : kIncomingGrid);
    if (grid) grid->UpdateRecord(record);
}

void CMainFrame::ApplyHighlighting(TransactionRecord& record) {
    if (CGridControl* grid = Grid(record.IsClient ? kOutgoingGrid : kIncomingGrid)) grid->ApplyHighlighting(record);
}

void CMainFrame::SetEmptyNote(GridIndex grid, const std::string& text) {
    if (CGridControl* list = Grid(grid)) list->View().SetEmptyText(text);
}

void CMainFrame::ShowEmptyGridNotes() {
    SetEmptyNote(kOutgoingGrid, kOutgoingEmptyNote);
    SetEmptyNote(kIncomingGrid, kIncomingEmptyNote);
}

void CMainFrame::RefreshIfVisible() {
    for (CGridControl* grid : grids_)
        if (grid) grid->Commit();
}

void CMainFrame::RequestRedraw(uint32_t ms) {
    if (CGridControl* grid = Grid(ActiveGrid())) grid->RequestRefresh(ms);
}

int CMainFrame::RowCount(GridIndex grid) const {
    CGridControl* list = Grid(grid);
    return list ? list->RowCount() : 0;
}

bool CMainFrame::HasSelection(GridIndex grid) const {
    CGridControl* list = Grid(grid);
    return list && list->HasSelectedRow();
}

void CMainFrame::FocusFirstRow(GridIndex grid) {
    if (CGridControl* list = Grid(grid)) list->FocusRow(0);
}

GridIndex CMainFrame::ActiveGrid() const {
    if (!tabs_) return kNoGrid;
    return tabs_->GetSelection() == 1 ? kIncomingGrid : kOutgoingGrid;
}

bool CMainFrame::IsSelected(const TransactionRecord& record) const {
    CGridControl* list = Grid(record.IsClient ? kOutgoingGrid : kIncomingGrid);
    return list && list->IsRecordSelected(record);
}

void CMainFrame::OnMainTabChanged(wxBookCtrlEvent& event) {
    event.Skip();
    if (event.GetEventObject() != tabs_ || shutDown_) return;
    // The structure lists the direction of the tab shown, not the one it
    // was built for.
    if (docking_ && docking_->IsPaneShown(kStructurePaneId)) RebuildStructure();
    ScheduleRefresh(true);
}

void CMainFrame::OnGridSelection(wxCommandEvent& event) {
    event.Skip();
    CGridControl* list = Grid(ActiveGrid());
    const int count = list ? list->SelectedRowCount() : 0;
    const bool reset = count != lastSelectionCount_;
    lastSelectionCount_ = count;
    ScheduleRefresh(reset);
}

// --- commands --------------------------------------------------------------------

void CMainFrame::NoteDecryptedHost(const std::string& normalizedHost) {
    if (!replaying_) undecrypted_.NoteDecryptedHost(normalizedHost, store_.clock().TickCount());
}

bool CMainFrame::AddUndecryptedHost(const std::string& host, const std::string& application,
                                    const UndecryptedCause& cause) {
    if (paused_ || replaying_) return false;
    return undecrypted_.AddUndecryptedHost(application, host, store_.clock().TickCount(), cause);
}

namespace {

// One bar per host, application and cause: a second fault of a host is news.
std::string UndecryptedKey(const std::string& host, const std::string& application, const UndecryptedCause& cause) {
    return modeltext::Lower(host) + '\n' + modeltext::Lower(application) + '\n' + std::to_string(cause.Kind);
}

}  // namespace

bool CMainFrame::UndecryptedNoticeShown() const { return undecryptedBar_ && undecryptedBar_->IsShown(); }

bool CMainFrame::PassThroughRunning() const {
    return passThroughUntil_ != 0 &&
           static_cast<int32_t>(passThroughUntil_ - store_.clock().TickCount()) > 0;
}

void CMainFrame::CheckUndecryptedTraffic() {
    const uint32_t now = store_.clock().TickCount();
    const std::vector<UndecryptedHostSample> samples = undecrypted_.Snapshot(now);
    const auto told = [&](const UndecryptedHostSample& s) {
        return undecryptedTold_.contains(UndecryptedKey(s.host, s.application, s.cause));
    };
    // Every host told: the check waits for the next report.
    if (std::all_of(samples.begin(), samples.end(), told)) {
        KillTimer(kTimerUndecrypted);
        return;
    }
    auto last = std::find_if(samples.rbegin(), samples.rend(), [&](const auto& s) { return s.qualifies && !told(s); });
    if (last == samples.rend() || (paused_ && !replaying_)) return;
    // Lost decryption is for the user to act on: the bars that only inform
    // (the update, certificate and import offers, a question, the service's
    // "running again") give way to it at once. Only the bar saying the
    // service stopped holds it back, as nothing is decrypted again before
    // the service runs: the timer asks again once that has gone. The
    // undecrypted bar itself is updated in place, not stacked.
    if (serviceBar_ && serviceBar_->IsShown() && !serviceBack_) return;
    if (AnyMessageBarShown() && !UndecryptedNoticeShown()) InformingBarsGiveWay();
    if (!undecryptedBar_) undecryptedBar_ = new CThemedMessageBar();
    undecryptedBar_->SetButtonKind(kUndecryptedTrafficCommand, MessageBarButtonKind::Primary);
    undecryptedApplication_ = last->application;
    undecryptedHost_ = last->host;
    undecryptedCause_ = last->cause;
    if (IsPassThrough(last->cause)) {
        constexpr uint64_t kLongestTickSpan = 0x7fffffff;
        passThroughUntil_ = now + static_cast<uint32_t>(std::min(last->cause.PassMs, kLongestTickSpan));
        if (passThroughUntil_ == 0) passThroughUntil_ = 1;
    }
    if (undecryptedBar_->ShowBar(this, UndecryptedTrafficBarButtons(last->cause, PassThroughRunning()),
                                 BuildUndecryptedTrafficMarkup(GetAppTheme(), last->application, last->host,
                                                               last->cause))) {
        PlaceMessageBar(undecryptedBar_);
    }
    undecryptedTold_.insert(UndecryptedKey(last->host, last->application, last->cause));
    if (std::all_of(samples.begin(), samples.end(), told)) KillTimer(kTimerUndecrypted);
}

void CMainFrame::OnBarButton(wxCommandEvent& event) {
    if (OnMessageBarButton(event)) return;
    if (RouteShellBarButton(event)) return;
    if (event.GetId() == kUndecryptedTrafficCommand) {
        RunCommand(kCmdUndecryptedDetails);
        return;
    }
    if (event.GetId() == kEndTlsPassThroughCommand) {
        RunCommand(kCmdEndTlsPassThrough);
        return;
    }
    // The quick-filter bar's filtered-out indicator opens the filter rules.
    if (event.GetId() == kFilteredOutIndicatorId) {
        RunCommand(kCmdShowHttpFilterRules);
        return;
    }
    event.Skip();
}

void CMainFrame::EndTlsPassThrough() {
    SendEngineCommand(kEngineEndTlsPassThrough);
    undecryptedCause_.PassMs = 0;
    passThroughUntil_ = 0;
    // The service ends every pass-through at once; a client passed through
    // anew is news again.
    undecrypted_.ForgetPassThroughs();
    std::erase_if(undecryptedTold_, [](const std::string& key) {
        return key.ends_with('\n' + std::to_string(kUndecryptedClientRefused));
    });
    if (undecryptedBar_ && undecryptedBar_->IsShown()) {
        undecryptedBar_->Hide();
        Layout();
        ReturnBarsThatGaveWay();
    }
}

void CMainFrame::UpdateCommandStatesNow() {
    if (!ribbon_ || shutDown_) return;
    lastCommandUpdate_ = store_.clock().TickCount();
    ribbon_->UpdateCommandStates();
}

void CMainFrame::SetCapturePaused(bool paused) {
    paused_ = paused;
    ShowCaptureState();
    // Start and Stop Capture show the new state at once: a load pauses
    // capture, and its Start Capture is clicked right after.
    UpdateCommandStatesNow();
    if (paused) {
        undecrypted_.Clear();
        undecryptedTold_.clear();
        KillTimer(kTimerUndecrypted);
    }
}

void CMainFrame::StartCapture() {
    if (const std::optional<uint64_t> held = store_.PrivateBytesPastLimitNow()) {
        context_.prompts.ShowInfo(CaptureStaysPausedText(*held, store_.MemoryLimit()));
        return;
    }
    SetCapturePaused(false);
}

void CMainFrame::ShowCaptureState() {
    if (ribbon_) ribbon_->SetCapturePaused(paused_ || store_.ServiceGone);
}

void CMainFrame::WatchService() {
    if (shutDown_) return;
    const ServiceWatchStep step = serviceWatch_.Poll(store_.DriverState);
    if (step.change == ServiceChange::Gone) {
        // Nothing intercepts any more, whatever the service reported last.
        store_.ServiceGone = true;
        store_.ServiceGoneRemedy = ServiceGoneText();
        store_.DriverState = 0;
        LogDiagnostic("The capture service let go of its IPC objects; capture stopped until it is back.");
    } else if (step.change == ServiceChange::Back) {
        // A new run of the service knows nothing of this window: it is told
        // the desktop program is here, and asked for its driver state.
        store_.ServiceGone = false;
        store_.DriverState = -1;
        LogDiagnostic("The capture service holds its IPC objects again; capture goes on.");
        SendEngineCommand(kEngineApplyRulesWithDesktop);
        // It started from its settings.xml, which may have been changed
        // meanwhile (by hand, or restored): the rules on screen follow what
        // it runs, and the next save is made on them.
        if (context_.publishing) (void)context_.publishing->AskServiceRules();
    }
    if (step.askStatus) SendEngineCommand(kEngineReportStatus);
    // While it stays gone its remedy follows the machine: a unit removed
    // after the service stopped is installed again, not started.
    if (step.change == ServiceChange::None && store_.ServiceGone && !serviceBack_) {
        std::string remedy = ServiceGoneText();
        if (remedy == store_.ServiceGoneRemedy) return;
        store_.ServiceGoneRemedy = std::move(remedy);
        if (serviceBar_ && serviceBar_->IsShown())
            serviceBar_->SetMarkup(gui::WindowText(
                MessageMarkupToPango(BuildServiceGoneMarkup(GetAppTheme(), store_.ServiceGoneRemedy))));
        return;
    }
    if (step.change == ServiceChange::None) return;
    ShowServiceBar(step.change == ServiceChange::Back);
    ShowCaptureState();
    UpdateCommandStatesNow();
    UpdateStatusBar();
}

std::string CMainFrame::ServiceGoneText() const {
    // The installed service is the service manager's, while its unit is
    // there: "/remove" stops the service first and deletes the unit after.
    const bool installed = context_.client.place().mode() == RunMode::System;
    const bool removed =
        installed && !SystemdServiceManager(SystemdSettingsFromEnvironment()).Exists("Corvane");
    return ServiceGoneRemedy(installed, OwnServicePath(), removed);
}

void CMainFrame::ShowServiceBar(bool back) {
    serviceBack_ = back;
    // The service outranks the other bars: they give way, and wait while it shows.
    if (!back) CloseShownBars();
    if (!serviceBar_) serviceBar_ = new CThemedMessageBar();
    const int theme = GetAppTheme();
    if (serviceBar_->ShowBar(this, ServiceBarButtons(),
                             back ? BuildServiceBackMarkup(theme) : BuildServiceGoneMarkup(theme, ServiceGoneText())))
        PlaceMessageBar(serviceBar_);
}

void CMainFrame::PostMemoryLimitMessage() {
    CallAfter([this] { context_.prompts.ShowInfo(kMemoryLimitText); });
}

void CMainFrame::ClearSession(bool holdExchangesUnderWay) {
    EndGridFreeze();
    // The response refresh names records that are about to go.
    KillTimer(kTimerResponseData);
    // Every view lets go of the records before the store frees them.
    for (CGridControl* grid : grids_)
        if (grid) grid->Reset();
    ShowEmptyGridNotes();
    if (tabs_ && tabs_->GetPageCount() != 0) tabs_->SetSelection(0);
    if (CStructureDlg* structure = StructurePane()) structure->RebuildTree({}, true);
    ShowEmptyDetailPanes();
    lastSelectionCount_ = 0;
    undecrypted_.Clear();
    undecryptedTold_.clear();
    KillTimer(kTimerUndecrypted);
    if (!shutDown_) {
        // The panes drop what they drew from the records before these go.
        RefreshDetailPanes();
        RefreshChartPanes();
    }
    // Every holder has let go (ReleaseRecords): only now are the records freed.
    ReleaseRecords(RecordRelease::Everything());
    if (holdExchangesUnderWay)
        store_.ClearForReplay();
    else
        store_.Clear();
    // The heap keeps what was freed for reuse; the memory guard and a load's
    // replay read the process's memory, and must see what the session holds.
    GiveFreedHeapBack();
    timers_.StopTimer(kTimerGridFlush);
    UpdateStatusBar();
    // The rule lists' hit counts start again with the session.
    if (!shutDown_)
        for (RuleHitKind kind : {RuleHitKind::HttpFilter, RuleHitKind::AutoResponder, RuleHitKind::HttpModifier})
            PushRuleHits(kind);
}

bool CMainFrame::SaveSessionTo(const std::string& path, std::string* error) {
    std::vector<const HttpTransaction*> list;
    list.reserve(store_.size());
    for (const auto& record : store_.Records()) list.push_back(record.get());
    return SaveSessionFile(std::span<const HttpTransaction* const>(list.data(), list.size()), path, error,
                           [this] { return LongWorkStep(); });
}

void CMainFrame::SaveSession() {
    std::optional<std::string> path = PickSessionSaveFile(context_.prompts, kSessionFileDefaultName);
    if (!path) return;
    wxBusyCursor wait;
    std::string error;
    LogDiagnostic("Saving %zu transactions to %s.", store_.size(), path->c_str());
    BeginLongWork("Saving", "transactions", store_.size());
    const bool saved = SaveSessionTo(*path, &error);
    EndLongWork();
    // What the file dialog and the writer took is free again; the heap
    // gives it back, so the memory guard's next reading is what the session
    // holds, as before the save.
    GiveFreedHeapBack();
    // Ended by a stop: the unfinished file is gone and an earlier one is as
    // it was; no box is raised while the program ends.
    if (!saved && StopRequested()) {
        LogDiagnostic("The stop cut the save to %s short (%s); the unfinished file was removed.", path->c_str(),
                      error.c_str());
        return;
    }
    if (saved) return;
    std::string text = kSaveFailedText;
    if (!error.empty()) text += "\n\n" + error;
    context_.prompts.ShowError(text);
}

void CMainFrame::LoadSessions() {
    std::optional<std::vector<std::string>> picked = PickSessionFiles(context_.prompts);
    if (!picked || picked->empty()) return;
    if (picked->size() > kMaxSessionFiles) {
        context_.prompts.ShowError("Please select no more than " + std::to_string(kMaxSessionFiles) +
                                   " session files.");
        return;
    }
    SessionLoadPlan plan = ClassifySessionPaths(*picked);
    switch (plan.kind) {
        case SessionLoadPlan::Kind::Refused:
            context_.prompts.ShowError(kSelectionText);
            return;
        case SessionLoadPlan::Kind::Import:
            ImportSessionSources(plan.sources);
            return;
        case SessionLoadPlan::Kind::Native:
            break;
    }
    // Refused before the session is touched when the file alone is past the limit.
    std::error_code sizeError;
    const uintmax_t fileBytes = std::filesystem::file_size(plan.nativePath, sizeError);
    if (!sizeError) {
        if (auto tooLarge = SessionTooLargeText(fileBytes, store_.MemoryLimit())) {
            context_.prompts.ShowError(*tooLarge);
            return;
        }
    }
    if (store_.size() != 0 && !context_.prompts.AskOkCancel(kReplaceQuestion)) return;
    wxBusyCursor wait;
    TransactionList list;
    std::string error;
    LogDiagnostic("Reading the session file %s.", plan.nativePath.c_str());
    BeginLongWork("Reading " + std::filesystem::path(plan.nativePath).filename().string(), "transactions", 0);
    const bool read = LoadSessionFile(list, plan.nativePath, &error, [this] { return LongWorkStep(); });
    EndLongWork();
    if (!read) {
        ClearTransactionList(list);
        // Ended by a stop: the session is left as it was, and no box is
        // raised while the program ends.
        if (StopRequested()) {
            LogDiagnostic("The stop cut the load of %s short while reading it (%s).", plan.nativePath.c_str(),
                          error.c_str());
            return;
        }
        context_.prompts.ShowError(kLoadFailedText);
        return;
    }
    ReplaceSession(list, TransactionStore::ReplayTimes::KeptUnlessAhead);
}

void CMainFrame::ReplaceSession(TransactionList& list, TransactionStore::ReplayTimes times) {
    const auto total = std::count_if(list.begin(), list.end(), [](const auto& t) { return t != nullptr; });
    LogDiagnostic("Replaying %zu loaded transactions.", static_cast<size_t>(total));
    BeginLongWork("Loading", "transactions", static_cast<uint64_t>(total));
    BeginReplay(times);
    bool stoppedAtLimit = false;
    const size_t loaded = ReplayTransactions(list, sink_, store_, &stoppedAtLimit, [this] { return LongWorkStep(); });
    EndReplay();
    EndLongWork();
    if (StopRequested()) {
        LogDiagnostic("The stop cut the load short: %zu of %zu transactions were replayed.", loaded,
                      static_cast<size_t>(total));
        return;
    }
    if (stoppedAtLimit)
        context_.prompts.ShowError(PartialLoadText(loaded, static_cast<size_t>(total), store_.MemoryLimit()));
}

void CMainFrame::BeginReplay(TransactionStore::ReplayTimes times) {
    SetCapturePaused(true);
    // A live exchange still under way goes on as a row of its own after the
    // replay rather than being cut off by it.
    ClearSession(true);
    replayTimes_ = times;
    replaying_ = true;
    replayStartedMs_ = store_.clock().CounterMs();
    // Capture is paused, and the sink drops what a paused session is fed
    // unless the store says an import is under way.
    store_.Importing = true;
    for (CGridControl* grid : grids_) grid->Freeze();
}

void CMainFrame::EndReplay() {
    store_.Importing = false;
    replaying_ = false;
    ++replaysEnded_;
    // Before any row shows an offset: live capture goes on after the session,
    // and the loaded records leave the live numbering.
    store_.EndReplay(replayStartedMs_, replayTimes_);
    // The loaded rows go to the lists now rather than a tick later.
    store_.FlushPendingRows();
    store_.ApplyPendingSizeChanges();
    for (CGridControl* grid : grids_) {
        grid->Thaw();
        grid->Commit();
    }
    if (sizing_) {
        store_.Deferred.DetailRefresh = true;
        store_.Deferred.StatusRefresh = true;
        return;
    }
    // What the views owed while the replay ran.
    RunDeferredRefresh();
    ScheduleRefresh(false);
    StartTimerOnce(kTimerStatusBar, kStatusBarMs);
}

TransactionRecord* CMainFrame::GetSelectedTransaction() const {
    CGridControl* list = Grid(ActiveGrid());
    if (!list) return nullptr;
    int row = list->FirstSelectedRow();
    if (row == -1) row = list->FocusedRow();
    TransactionRecord* record = list->RecordAt(row);
    return record && record->Id != 0xFFFFFFFFu ? record : nullptr;
}

void CMainFrame::ToggleBookmark() {
    TransactionRecord* record = GetSelectedTransaction();
    if (!record) return;
    record->IsBookmarked = record->IsBookmarked ? 0 : 1;
    record->Comment.clear();
    UpdateRow(*record, 0);
    store_.UpdateQueuedSize(record, 0);
    if (sizing_) store_.Deferred.GridRefresh = true;
}

void CMainFrame::NextBookmark() {
    CGridControl* list = Grid(ActiveGrid());
    if (!list) return;
    std::vector<bool> marks;
    // A connection row of the tree carries no record: it is never a bookmark.
    for (int row = 0; row < list->ShownRowCount(); ++row) {
        const TransactionRecord* record = list->RecordAt(row);
        marks.push_back(record && record->IsBookmarked != 0);
    }
    const int next = FindNextBookmarkedRow(marks, list->FocusedRow());
    if (next >= 0) list->FocusRow(next);
}

void CMainFrame::ClearBookmarks() {
    for (const auto& record : store_.Records()) {
        if (!record->IsBookmarked) continue;
        record->IsBookmarked = 0;
        record->Comment.clear();
        UpdateRow(*record, 0);
    }
    UpdateStatusBar();
}

size_t CMainFrame::RemoveTransactions(const std::vector<TransactionRecord*>& records, int* outgoingRemoved,
                                      int* incomingRemoved) {
    if (outgoingRemoved) *outgoingRemoved = 0;
    if (incomingRemoved) *incomingRemoved = 0;
    // Long work holds record pointers between its turns: nothing is freed
    // under it (the commands that remove rows are held meanwhile).
    if (longWork_.Running()) return 0;
    std::set<const TransactionRecord*> doomed;
    for (TransactionRecord* record : records)
        if (record) doomed.insert(record);
    if (doomed.empty()) return 0;
    // The views let go first: a detail pane showing one of them shows none.
    for (const TransactionRecord* record : doomed)
        if (GetSelectedTransaction() == record || IsSelected(*record)) {
            ShowEmptyDetailPanes();
            break;
        }
    ReleaseRecords(RecordRelease(doomed));
    if (CStructureDlg* structure = StructurePane())
        for (const TransactionRecord* record : doomed) structure->RemoveTransactionRow(record->Id);
    const size_t sessionSize = store_.size();
    int outgoing = 0, incoming = 0;
    std::vector<std::unique_ptr<TransactionRecord>> removed = store_.TakeOutRecords(doomed, outgoing, incoming);
    if (store_.PendingRowCount() == 0) timers_.StopTimer(kTimerGridFlush);
    GridRemovalState state;
    state.frozen = IsFrozen();
    for (CGridControl* grid : grids_) {
        const GridFilterState filters = FiltersOf(*grid);
        state.anyFilterText = state.anyFilterText || filters.filterText;
        state.anyColumnFilter = state.anyColumnFilter || filters.columnFilter;
    }
    if (ShouldRebuildGrids(removed.size(), sessionSize, state)) {
        // Refilled in one batch: cheaper than losing many rows one by one.
        store_.FlushPendingRows();
        for (CGridControl* grid : grids_) {
            grid->Freeze();
            grid->Reset();
        }
        const SessionTrafficWindow& window = store_.TrafficWindow();
        for (const auto& record : store_.Records())
            grids_[record->IsClient ? kOutgoingGrid : kIncomingGrid]->AddRecord(*record, window);
        for (CGridControl* grid : grids_) {
            grid->Commit();
            grid->Thaw();
        }
    } else {
        for (CGridControl* grid : grids_) grid->RemoveRecords(doomed);
    }
    if (outgoingRemoved) *outgoingRemoved = outgoing;
    if (incomingRemoved) *incomingRemoved = incoming;
    // The removed records are freed here, after ReleaseRecords above told
    // every holder and the grids dropped their rows, and their memory goes
    // back as after Clear.
    const size_t count = removed.size();
    removed.clear();
    GiveFreedHeapBack();
    return count;
}

void CMainFrame::RemoveSelectedRows() {
    CGridControl* list = Grid(ActiveGrid());
    if (!list) return;
    // What goes: the selected rows or, with none selected, the focused one.
    std::vector<TransactionRecord*> selected = list->SelectedRecords();
    if (selected.empty()) return;
    const std::set<const TransactionRecord*> going(selected.begin(), selected.end());
    int first = -1;
    for (const TransactionRecord* record : selected) {
        const int row = list->FindRecord(record);
        if (row >= 0 && (first < 0 || row < first)) first = row;
    }
    // The row next to what goes: the last one above its first row that
    // stays, else the first one below it that stays. Kept by its id, so that
    // nothing reads a record after the removal freed it.
    std::optional<uint32_t> neighbour;
    auto stays = [&](int row) {
        const TransactionRecord* record = list->RecordAt(row);
        return record && going.count(record) == 0 ? std::optional<uint32_t>(record->Id) : std::nullopt;
    };
    if (first >= 0) {
        for (int row = first - 1; row >= 0 && !neighbour; --row) neighbour = stays(row);
        for (int row = first + 1; row < list->ShownRowCount() && !neighbour; ++row) neighbour = stays(row);
    }
    if (RemoveTransactions(selected) == 0) return;
    if (neighbour) list->FocusRow(list->FindRecordById(*neighbour));
    UpdateStatusBar();
    ScheduleRefresh(true);
}

void CMainFrame::SelectTransactionRow(const TransactionRecord* record, bool takeFocus) {
    if (!record || !tabs_) return;
    const int tab = record->IsClient ? 0 : 1;
    if (tabs_->GetSelection() != tab) tabs_->SetSelection(static_cast<size_t>(tab));
    CGridControl* list = Grid(record->IsClient ? kOutgoingGrid : kIncomingGrid);
    if (takeFocus) list->SetFocus();
    const int row = list->FindRecord(record);
    if (row >= 0) list->FocusRow(row);
}

void CMainFrame::SelectOwnTrafficRow() {
    constexpr size_t kNewestLooked = 10;
    const auto& records = store_.Records();
    for (size_t i = 0; i < records.size() && i < kNewestLooked; ++i) {
        const TransactionRecord* record = records[records.size() - 1 - i].get();
        if (!modeltext::EqualsNoCase(StripProcessBitnessSuffix(record->App), ExecutableName())) continue;
        store_.FlushPendingRows();
        // The row comes a moment after the send, while the person may be
        // typing the next request or pressing Send again: the composer keeps
        // the keyboard, and a press on one of its buttons keeps its release.
        SelectTransactionRow(record, false);
        return;
    }
}

void CMainFrame::OnGridCommand(wxCommandEvent& event) {
    if (event.GetInt() == kCmdRemoveSelected) {
        RemoveSelectedRows();
        return;
    }
    event.Skip();
}

void CMainFrame::BuildRowMenu(wxMenu& menu) const {
    // The quick rules' items read what they would do with the selected row.
    FillCommandMenu(menu, GridRowMenu(), router_, [this](int command) {
        if (!shellCommands_) return std::string();
        const auto state = shellCommands_->UpdateCommand(command);
        return state && state->Text ? *state->Text : std::string();
    });
}

void CMainFrame::OnGridRightClick(wxCommandEvent& event) {
    event.Skip();
    if (shutDown_ || event.GetInt() < 0) return;
    NoteClickedCell(event);
    wxMenu menu;
    BuildRowMenu(menu);
    const int chosen = rowMenuPopup_ ? rowMenuPopup_(menu) : GetPopupMenuSelectionFromUser(menu);
    // The frame may have begun to close while the menu was up.
    if (shutDown_ || IsBeingDeleted()) return;
    const int command = gui::RibbonBar::CommandOfMenuId(chosen);
    if (command != 0) RunCommand(command);
}

void CMainFrame::OnTrafficChipClick(wxCommandEvent& event) {
    event.Skip();
    if (shutDown_ || event.GetInt() < 0 || event.GetExtraLong() != static_cast<long>(kTrafficChipButtonTag)) return;
    CGridControl* grid = nullptr;
    for (CGridControl* candidate : grids_)
        if (candidate && event.GetEventObject() == &candidate->View()) grid = candidate;
    if (!grid) return;
    // The chip's row becomes the selection and the messages pane shows it,
    // named after what the row streams.
    if (wxWindow* captured = wxWindow::GetCapture()) captured->ReleaseMouse();
    grid->View().SetFocus();
    grid->FocusRow(event.GetInt());
    const int row = event.GetInt();
    UpdateMessagesPaneTitle(row < grid->ShownRowCount() ? grid->RecordAt(row) : nullptr);
    ActivatePane(kMessagesPaneId);
}

void CMainFrame::OnGridDoubleClick(wxCommandEvent& event) {
    event.Skip();
    if (shutDown_) return;
    // Only the main grids' rows open the summary; a connection's parent row
    // (no record) is the grid's own to expand or collapse.
    for (CGridControl* grid : grids_)
        if (grid && event.GetEventObject() == &grid->View()) {
            if (grid->RecordAt(event.GetInt())) ActivatePane(kSummaryPaneId);
            return;
        }
}

void CMainFrame::OnEditorOptionsChanged(wxCommandEvent&) {
    if (shutDown_) return;
    // Both views follow a hex-view flip in either editor at once, not only
    // the view whose menu was used.
    for (int id : {kRequestPaneId, kResponsePaneId})
        if (auto* view = dynamic_cast<CPaneHttpView*>(GetPane(id))) view->RereadHexViewSettings();
    ScheduleRefresh(true);
}

void CMainFrame::OnCommand(wxCommandEvent& event) {
    // The request and response views send their save commands by their own
    // ids, which lie outside the menus' ids.
    const int id = event.GetId();
    const bool saveContent = id == kSaveRequestContentCommand || id == kSaveResponseContentCommand;
    const int command = saveContent ? id : gui::RibbonBar::CommandOfMenuId(id);
    if (command == 0 || KeyBelongsToFocusedField(command) || !RunCommand(command)) event.Skip();
}

// --- docking panes and layouts ---------------------------------------------------------

bool CMainFrame::CreateDockingPanes(wxWindow* centre) {
    docking_ = std::make_unique<gui::DockingManager>(
        this, centre, [this](int id, wxWindow* parent) { return CreatePaneWindow(id, parent); },
        [this](gui::DockUserAction action, int paneId) {
            switch (action) {
                case gui::DockUserAction::Close: OnDockAction(kPaneActionClosing, paneId); break;
                case gui::DockUserAction::Select:
                    layout_.Select(paneId);
                    OnRulePaneShown(paneId);
                    ScheduleRefresh(true);
                    break;
                case gui::DockUserAction::DragStarted: OnDockAction(kPaneActionSplitterMoving, paneId); break;
                case gui::DockUserAction::DragEnded: OnDockAction(kPaneActionSplitterMoved, paneId); break;
            }
        });
    // The ribbon stays above every pane.
    docking_->Manager().AddPane(ribbon_,
                                gui::DockingManager::FixedTopStrip("ribbon", 1000, ribbon_->GetBestSize().y));
    for (const DockPaneSpec& spec : DockPaneTable()) {
        wxSize minTrack = wxDefaultSize, maxTrack = wxDefaultSize;
        if (spec.id == kLeftActionPaneId) {
            // Sizes at 96 dpi: the kit scales them for the screen.
            minTrack = wxSize(kLeftPaneWidth, LeftPaneMinimumHeight(1.0));
            maxTrack = wxSize(kLeftPaneWidth, kLeftPaneMaxTrackHeight);
        } else if (spec.id == kComposerPaneId) {
            minTrack = wxSize(kComposerMinTrackWidth, kComposerMinTrackHeight);
        }
        docking_->DeclarePane(spec.id, spec.title, minTrack, maxTrack);
    }
    std::optional<std::string> saved;
    if (std::optional<RegistryValue> value = context_.user.Get(LayoutKey(), kNormalLayoutName);
        value && value->type == RegistryType::String)
        saved = value->AsString();
    layout_.CreateDockingPanes(saved ? std::optional<std::string_view>(*saved) : std::nullopt);
    // The tab rows are made in the theme's look at once.
    ApplyDockingTheme(GetAppTheme());
    ShowDockLayout();
    SetMinSize(wxSize(FromDIP(600), GetMinFrameHeight()));
    return true;
}

wxWindow* CMainFrame::CreatePaneWindow(int id, wxWindow* parent) {
    const DockPaneSpec* spec = FindDockPane(id);
    if (!spec) return nullptr;
    if (id == kLeftActionPaneId) {
        auto* pane = new CLeftActionPane(router_, [this](int command) { RunCommand(command); });
        if (!pane->Create(parent, id)) {
            delete pane;
            return nullptr;
        }
        return pane;
    }
    // The detail views are named after what they show.
    const std::string title = id == kRequestPaneId ? "Requests" : id == kResponsePaneId ? "Responses" : spec->title;
    PaneServices services;
    services.prompts = &context_.prompts;
    services.findTransaction = [this](uint32_t transaction) { return store_.FindTransactionById(transaction); };
    services.selectTransaction = [this](uint32_t transaction) {
        SelectTransactionRow(store_.FindTransactionById(transaction));
    };
    services.refreshPane = [this](int paneId) {
        if (IsAggregateChartPane(paneId)) {
            RefreshChartPanes(paneId);
            return;
        }
        ClearDetailSignature();
        RefreshDetailPanes();
    };
    services.commandTarget = this;
    services.makeComposer = [this]() -> std::unique_ptr<CPaneBase> {
        ComposerPaneContext composer{context_.rules,
                                     [this] { return SendRulesCatalog(); },
                                     UserProfile(),
                                     context_.dispatcher,
                                     context_.prompts,
                                     [this] { return paused_; },
                                     [this] { SelectOwnTrafficRow(); },
                                     {},
                                     {}};
        return CreateComposerPane(std::move(composer));
    };
    services.makeRuleDialog = [this](int paneId, wxWindow* host) { return MakeRuleDialog(paneId, host); };
    services.highlight = [this](int command, const ChartRowTargets& targets) { HighlightFromChart(command, targets); };
    CreatedPane created = CreateDockPane(id, parent, title, services);
    if (!created.pane) return nullptr;
    panes_[id] = created.pane;
    if (created.owned) ownedPanes_[id] = std::move(created.owned);
    if (id == kStructurePaneId) CallAfter([this] { RebuildStructure(); });
    // A pane shown for the first time shows the selection at the next tick.
    CallAfter([this] { ScheduleRefresh(true); });
    return created.window;
}

void CMainFrame::ShowDockLayout() {
    if (!docking_) return;
    std::vector<gui::DockGroupView> views;
    for (const DockLayoutModel::Group& group : layout_.Groups()) {
        gui::DockGroupView view;
        view.id = group.id;
        view.side = EdgeOf(group.side);
        view.row = group.row;
        view.position = group.position;
        view.collapsed = group.autoHidden;
        view.width = group.width;
        view.height = group.height;
        for (int id : group.panes)
            if (layout_.IsOpen(id)) view.panes.push_back(id);
        view.selected = layout_.IsOpen(group.selected) ? group.selected : (view.panes.empty() ? 0 : view.panes.front());
        view.fixed = group.panes.size() == 1 && group.panes.front() == kLeftActionPaneId;
        if (view.fixed) view.height = LeftPaneMinimumHeight(1.0);
        views.push_back(std::move(view));
    }
    docking_->Apply(views);
}

void CMainFrame::SaveDockLayout() {
    if (!docking_) return;
    // The sizes the user dragged the groups to are kept with the layout.
    const std::map<int, wxSize> sizes = docking_->GroupSizes();
    for (const DockLayoutModel::Group& group : std::vector<DockLayoutModel::Group>(layout_.Groups())) {
        auto it = sizes.find(group.id);
        if (it != sizes.end() && !group.panes.empty())
            layout_.SetGroupSize(group.panes.front(), it->second.x, it->second.y);
    }
    (void)context_.user.Set(LayoutKey(), kNormalLayoutName, RegistryValue::String(layout_.SaveText()));
}

void CMainFrame::OnDockAction(int action, int paneId) {
    PaneAction request{action, paneId};
    const PaneActionResponse response = RespondToPaneAction(request);
    if (response.cancel) return;
    if (action == kPaneActionClosing) {
        layout_.Close(paneId);
        ShowDockLayout();
        OnDockAction(kPaneActionClosed, paneId);
        return;
    }
    if (response.beginSizeMove) BeginSizeMove();
    // The end of a drag ends the sizing as the end of a window move does.
    if (response.endSizeMove && sizing_) SetTimer(kTimerSizingEnd, kSizingEndMs);
    if (response.closeHandling && (paneId == kRequestPaneId || paneId == kResponsePaneId))
        if (CPaneBase* pane = GetPane(paneId)) pane->ShowTransaction(nullptr, pane->m_bOutgoing);
    if (response.relayout) RelayoutAndRedraw();
    if (response.fixLeftPane) CallAfter([this] { FixLeftPane(); });
    if (response.scheduleRefresh) ScheduleRefresh(true);
}

void CMainFrame::ApplyLayout(int index, bool keepState) {
    std::vector<TransactionRecord*> selected[2];
    if (keepState)
        for (int grid : {int{kOutgoingGrid}, int{kIncomingGrid}}) selected[grid] = grids_[grid]->SelectedRecords();
    (void)AppTheme::Instance().SetLayout(index);
    layout_.ApplyLayout(index, keepState);
    ShowDockLayout();
    for (const auto& [id, pane] : panes_) ApplyPaneLayout(*pane);
    // A layout starts the grids from their default columns too.
    for (CGridControl* grid : grids_)
        if (grid) grid->ResetColumns();
    if (keepState) {
        for (int grid : {int{kOutgoingGrid}, int{kIncomingGrid}})
            for (TransactionRecord* record : selected[grid]) {
                const int row = grids_[grid]->FindRecord(record);
                if (row >= 0) grids_[grid]->SelectRow(row, true);
            }
        ScheduleRefresh(true);
    }
    RelayoutAndRedraw();
}

void CMainFrame::RevealPane(int id) {
    layout_.RevealPane(id);
    ShowDockLayout();
}

void CMainFrame::ActivatePane(int id) {
    if (!layout_.Exists(id)) return;
    layout_.RevealPane(id);
    // The detail views come back where they were closed.
    if (!layout_.IsOpen(id)) layout_.Show(id);
    layout_.Select(id);
    ShowDockLayout();
    if (docking_) docking_->FocusPane(id);
    OnRulePaneShown(id);
    CallAfter([this] { FixLeftPane(); });
    ScheduleRefresh(true);
    // An aggregate chart opened after the rows came draws them at once, not
    // with the next new row.
    if (IsAggregateChartPane(id))
        CallAfter([this, id] {
            if (!shutDown_) RefreshChartPanes(id);
        });
}

void CMainFrame::FixLeftPane() {
    if (!layout_.Exists(kLeftActionPaneId) || shutDown_) return;
    const DockLayoutModel::Group* before = layout_.GroupOf(kLeftActionPaneId);
    const DockLayoutModel::Group copy = before ? *before : DockLayoutModel::Group{};
    layout_.FixLeftPane();
    const DockLayoutModel::Group* after = layout_.GroupOf(kLeftActionPaneId);
    // Shown again only when the pane had moved.
    if (!before || !after || !(copy == *after)) ShowDockLayout();
    RepositionClient();
}

int CMainFrame::GetMinFrameHeight() const {
    const int content = LeftPaneMinimumHeight(GetDPIScaleFactor());
    const int frameOverhead = GetSize().y - GetClientSize().y;
    const int ribbon = ribbon_ ? ribbon_->GetBestSize().y : 0;
    const int status = GetStatusBar() ? GetStatusBar()->GetSize().y : 0;
    // Never taller than the screen's work area: the status bar would be
    // off a small screen, and the left pane's last buttons give way first.
    const WorkArea area = ScreenWorkAreaAt(GetScreenRect().GetPosition());
    const int fits = area.bottom - area.top;
    return fits > 0 ? std::min(content + frameOverhead + ribbon + status, fits) : content + frameOverhead + ribbon + status;
}

void CMainFrame::RepositionClient() {
    if (docking_) docking_->Manager().Update();
}

IProfileStore& CMainFrame::UserProfile() {
    if (!profile_)
        profile_ = std::make_unique<RegistryProfileStore>(std::shared_ptr<Registry>(&context_.user, [](Registry*) {}));
    return *profile_;
}

void CMainFrame::PlaceMessageBar(wxWindow* bar) {
    if (docking_) docking_->AddTopStrip(bar);
    Layout();
}

wxWindow* CMainFrame::GetPaneWindow(int id) const {
    if (id < kRequestPaneId || id > kCaptureOnlyEditorPaneId || !docking_) return nullptr;
    return docking_->PaneWindow(id);
}

CPaneBase* CMainFrame::GetPane(int id) const {
    auto it = panes_.find(id);
    return it == panes_.end() ? nullptr : it->second;
}

CLeftActionPane* CMainFrame::LeftPane() const {
    return docking_ ? dynamic_cast<CLeftActionPane*>(docking_->PaneWindow(kLeftActionPaneId)) : nullptr;
}

void CMainFrame::RelayoutAndRedraw() {
    RepositionClient();
    RunDeferredRefresh();
    Layout();
    Refresh();
}

// --- theme ------------------------------------------------------------------------------------

void CMainFrame::ApplyTheme(int theme) {
    const bool shown = IsShown();
    if (shown) Freeze();
    (void)AppTheme::Instance().SetTheme(theme);
    if (ribbon_) ribbon_->LoadRibbonIcons(theme);
    // The native widgets first: scroll bars, entries and tabs follow the theme.
    (void)ApplyNativeTheme(theme);
    if (theme != kThemeLight && theme != kThemeDark) {
        if (shown) Thaw();
        return;
    }
    const wxColour back = gui::ToColour(GetAppBackColor());
    const wxColour text = gui::ToColour(GetAppTextColor());
    const wxColour paneBack = ThemedPaneBackColour();
    SetBackgroundColour(paneBack);
    ApplyDockingTheme(theme);
    if (tabs_) {
        tabs_->SetBackgroundColour(paneBack);
        tabs_->SetForegroundColour(text);
        tabs_->GetParent()->SetBackgroundColour(paneBack);
    }
    for (CGridControl* grid : grids_)
        if (grid) grid->ApplyTheme();
    for (const auto& [id, pane] : panes_) ApplyPaneTheme(*pane);
    if (CLeftActionPane* left = LeftPane()) left->ApplyTheme();
    // A shown bar takes the colours and its markup again, in the new colours.
    if (UndecryptedNoticeShown()) {
        undecryptedBar_->ApplyThemeColors();
        undecryptedBar_->SetMarkup(gui::WindowText(MessageMarkupToPango(
            BuildUndecryptedTrafficMarkup(GetAppTheme(), undecryptedApplication_, undecryptedHost_,
                                          undecryptedCause_))));
        undecryptedBar_->Refresh();
    }
    if (serviceBar_ && serviceBar_->IsShown()) {
        serviceBar_->ApplyThemeColors();
        serviceBar_->SetMarkup(gui::WindowText(MessageMarkupToPango(
            serviceBack_ ? BuildServiceBackMarkup(GetAppTheme())
                         : BuildServiceGoneMarkup(GetAppTheme(), ServiceGoneText()))));
        serviceBar_->Refresh();
    }
    if (shellCommands_) shellCommands_->ApplyTheme();
    ApplyThemeToFiddlerImportOffer();
    if (wxStatusBar* bar = GetStatusBar()) {
        bar->SetBackgroundColour(paneBack);
        bar->SetForegroundColour(text);
        bar->Refresh();
    }
    if (shown) Thaw();
    ReapplyHighlighting();
    Refresh();
}

void CMainFrame::ResetInterface() {
    ApplyLayout(0, false);
    ApplyTheme(GetAppTheme());
    ScheduleRefresh(true);
    if (ribbon_) ribbon_->ShowPage(kRibbonHomePageId);
}

// --- session pruning by rule ---------------------------------------------------------------------

std::vector<TransactionRecord*> CMainFrame::RecordsRemovedByFilterRule(const HttpFilterRule& rule) const {
    const RulesProfile* active = context_.rules.Catalog.ActiveProfile();
    std::vector<FilterRuleSubject> subjects;
    subjects.reserve(store_.size());
    for (const auto& record : store_.Records())
        subjects.push_back(FilterRuleSubject{record->Request.HeaderText, record->App, record->IpAddr, record->Url});
    std::vector<TransactionRecord*> doomed;
    for (size_t index : SelectRecordsForFilterRule(active, rule, subjects))
        doomed.push_back(store_.Records()[index].get());
    return doomed;
}

bool CMainFrame::ConfirmFilterRuleRemoval(const HttpFilterRule& rule) {
    const size_t removed = RecordsRemovedByFilterRule(rule).size();
    if (removed == 0) return true;
    return context_.prompts.AskOkCancel(FilterRuleRemovalQuestion(rule, removed, store_.size()));
}

void CMainFrame::ApplyFilterRuleToSession(const HttpFilterRule& rule) {
    const RulesProfile* active = context_.rules.Catalog.ActiveProfile();
    const std::vector<TransactionRecord*> doomed = RecordsRemovedByFilterRule(rule);
    int outgoing = 0, incoming = 0;
    const size_t removed = RemoveTransactions(doomed, &outgoing, &incoming);
    store_.FilteredOutClient += outgoing;
    store_.FilteredOutServer += incoming;
    if (removed != 0 && CountsAsFilterHit(active, rule)) {
        store_.FilteredOutHits[rule.Id] += static_cast<int>(removed);
        if (sizing_)
            store_.Deferred.FilterHits = true;
        else
            PushRuleHits(RuleHitKind::FilteredOut);
    }
    RequestRedraw(0);
    UpdateStatusBar();
}

void CMainFrame::ReapplyHighlighting() {
    for (CGridControl* grid : grids_)
        if (grid) grid->ReapplyHighlighting();
}

CStructureDlg* CMainFrame::StructurePane() const { return dynamic_cast<CStructureDlg*>(GetPane(kStructurePaneId)); }

void CMainFrame::RebuildStructure() {
    CStructureDlg* structure = StructurePane();
    if (!structure) return;
    const bool outgoing = ActiveGrid() != kIncomingGrid;
    std::vector<const TransactionRecord*> records;
    for (const auto& record : store_.Records())
        if ((record->IsClient != 0) == outgoing) records.push_back(record.get());
    structure->RebuildTree(records, outgoing);
}

// --- the freeze key ------------------------------------------------------------------------------

void CMainFrame::OnGridKey(wxKeyEvent& event) {
    event.Skip();
    const int key = event.GetKeyCode();
    const bool down = event.GetEventType() == wxEVT_KEY_DOWN;
    if (key == WXK_CONTROL || key == WXK_RAW_CONTROL) {
        if (down) {
            freeze_.OnCtrlDown(store_.clock().TickCount());
            // The timer runs only while Ctrl is held: a program at rest wakes for nothing.
            if (active_ && !IsTimerArmed(kTimerFreezeWatch)) SetTimer(kTimerFreezeWatch, kFreezeTimerMs);
        } else {
            freeze_.OnCtrlUp();
            // The release thaws at once and stops the timer.
            if (IsTimerArmed(kTimerFreezeWatch)) OnFreezeKeyTimer();
        }
        return;
    }
    const bool modifier = key == WXK_SHIFT || key == WXK_ALT || key == WXK_CAPITAL || key == WXK_WINDOWS_LEFT ||
                          key == WXK_WINDOWS_RIGHT || key == WXK_NUMLOCK || key == WXK_SCROLL;
    if (down && !modifier && event.ControlDown()) freeze_.OnOtherKey();
}

void CMainFrame::OnFreezeKeyTimer() {
    wxWindow* focus = wxWindow::FindFocus();
    bool inGrid = false;
    for (wxWindow* w = focus; w && !inGrid; w = w->GetParent())
        inGrid = w == grids_[kOutgoingGrid] || w == grids_[kIncomingGrid];
    const FreezeChange change = freeze_.OnTick(store_.clock().TickCount(), active_, inGrid);
    if (change == FreezeChange::Unfreeze) {
        store_.FlushPendingRows();
        RefreshIfVisible();
    }
    if (!active_ || (!freeze_.ctrlDown() && !freeze_.frozen())) {
        KillTimer(kTimerFreezeWatch);
        if (change == FreezeChange::Unfreeze) SetStatusPane(0, "");
        return;
    }
    if (freeze_.frozen()) {
        // The grids say how many rows wait for the Ctrl key's release.
        SetStatusPane(0, std::to_string(store_.PendingClientRows()) + " outgoing and " +
                             std::to_string(store_.PendingServerRows()) + " incoming rows wait while Ctrl is held");
    } else if (change == FreezeChange::Unfreeze) {
        SetStatusPane(0, "");
    }
}

void CMainFrame::EndGridFreeze() {
    if (freeze_.EndFreeze(store_.clock().TickCount()) != FreezeChange::Unfreeze) return;
    store_.FlushPendingRows();
    RefreshIfVisible();
    SetStatusPane(0, "");
}

void CMainFrame::SetApplicationActive(bool active) {
    active_ = active;
    if (!active) {
        freeze_.OnCtrlUp();
        EndGridFreeze();
    }
    // The freeze timer starts with a Ctrl press in a grid, not with the activation.
    if (!active && IsTimerArmed(kTimerFreezeWatch)) KillTimer(kTimerFreezeWatch);
}

void CMainFrame::OnFrameActivate(wxActivateEvent& event) {
    event.Skip();
    if (!shutDown_) SetApplicationActive(event.GetActive());
}

TransferCommandHost& CMainFrame::TransferCommandsHost() { return *transfer_; }

void CMainFrame::RegisterTransferCommands() {
    transfer_ = std::make_unique<TransferHost>(*this);
    RegisterImportCommands();
    const auto idle = [this] { return CommandState{!replaying_, false}; };
    // Imports and exports are always offered, exports on an empty session
    // too, except while loaded transactions are being fed in.
    for (int id : {kCmdImportHar, kCmdImportSaz, kCmdImportLogs})
        router_.Register(id, [this, id] { HandleTransferCommand(id, *transfer_, context_.prompts); }, idle);
    for (int id : {kCmdExportExcel, kCmdExportXml, kCmdExportJson, kCmdExportTsv, kCmdExportNumberedFiles,
                   kCmdExportFileTree})
        router_.Register(id, [this, id] { HandleTransferCommand(id, *transfer_, context_.prompts); }, idle);
}

void CMainFrame::EditAndSubmit() {
    TransactionRecord* record = GetSelectedTransaction();
    if (!record) return;
    ActivatePane(kComposerPaneId);
    CPaneBase* composer = GetPane(kComposerPaneId);
    if (!composer) return;
    RowEntry row{record->Id, record, nullptr};
    composer->ShowTransaction(&row, ActiveGrid() == kIncomingGrid ? 0 : 1);
}

// --- MCP ------------------------------------------------------------------------

void CMainFrame::StartMcp() {
    mcp_ = std::make_unique<McpFrameHost>(
        store_, context_.dispatcher, context_.user, [this] { return paused_; },
        [this] { StartTimerOnce(kTimerStatusBar, kStatusBarMs); },
        [this](McpCaptureDiagnostics& d) {
            AddFrameDiagnostics(d, context_.rules.Catalog.ActiveProfile(), store_.HttpFilterHits,
                                undecrypted_.Snapshot(store_.clock().TickCount()));
        });
    UpdateStatusBar();
}

void CMainFrame::RunMcpCommand(ShellCommand command) {
    if (command == kCmdCopyAsCurl) {
        CGridControl* list = Grid(ActiveGrid());
        if (list) McpFrameHost::CopyAsCurl(list->SelectedRecords(), context_.prompts);
        return;
    }
    if (!mcp_) return;
    if (command == kCmdToggleMcp)
        mcp_->Toggle();
    else
        mcp_->ShowSettings(this);
    // The status bar's MCP pane follows at once, or once sizing ends.
    if (sizing_) {
        store_.Deferred.StatusRefresh = true;
        store_.Deferred.GridRefresh = true;
        return;
    }
    ScheduleRefresh(false);
    StartTimerOnce(kTimerStatusBar, kStatusBarMs);
}

}  // namespace corvane
