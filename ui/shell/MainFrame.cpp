#include "ui/shell/MainFrame.h"

#include <unistd.h>

#include <algorithm>

#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "ipc/IpcRecordSenders.h"
#include "platform/base/Folders.h"
#include "rules/HttpFilter.h"
#include "ui/model/TextUtil.h"
#include "platform/process/ProcessIdentity.h"
#include "platform/registry/Registry.h"
#include "ui/model/SessionFile.h"
#include "ui/shell/ShellPrompts.h"
#include "ui/shell/commands/gui/ShellCommands.h"
#include "ui/tools/core/SettingsDocumentSend.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/shell/core/Bookmarks.h"
#include "ui/shell/core/DeferredRefresh.h"
#include "ui/shell/core/SessionPaths.h"
#include "ui/shell/core/SessionReplay.h"
#include "ui/shell/core/WindowPlacement.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/MessageBarModel.h"
#include "ui/toolkit/gui/ThemedMessageBar.h"
#include "ui/toolkit/ProfileStore.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane {
namespace {

constexpr int kMainTabsId = 1000;

// Status bar: the stretching text, then the counters that are shown.
constexpr int kStatusText = 0;
constexpr int kStatusPadding = 8;

constexpr int kRequestPaneId = 1011;
constexpr int kResponsePaneId = 1012;
// Sizing ends this long after the last size or move event: the toolkit does
// not report the end of an interactive move or size.
constexpr int kTimerSizingEnd = 12;
constexpr uint32_t kSizingEndMs = 250;

// The toolkit keeps menu ids below 0x7FFF, under the command ids the program
// knows its commands by; each command's menu id is its place in this table.
constexpr int kMenuIdBase = 10000;
constexpr ShellCommand kMenuCommands[] = {kCmdToggleCapture, kCmdClearSession,   kCmdSaveSession,   kCmdLoadSessions,
                                          kCmdToggleBookmark, kCmdNextBookmark, kCmdClearBookmarks, kCmdRemoveSelected};

int MenuIdOf(ShellCommand command) {
    for (size_t i = 0; i < std::size(kMenuCommands); ++i)
        if (kMenuCommands[i] == command) return kMenuIdBase + static_cast<int>(i);
    return wxID_NONE;
}

int CommandOfMenuId(int menuId) {
    const int index = menuId - kMenuIdBase;
    return index >= 0 && index < static_cast<int>(std::size(kMenuCommands)) ? kMenuCommands[index] : 0;
}

std::string PlacementKey() { return std::string(kProfileKey) + "\\Layout\\CMainFrame"; }

std::string UserNameForEngine() {
    std::string name = AccountName(::getuid()).value_or("");
    if (name.size() > kMaxEngineUserNameBytes) name.resize(kMaxEngineUserNameBytes);
    return name;
}

const char kDriverFailedText[] =
    "The network driver cannot be started: another Corvane window holds the capture, or the service's "
    "objects are damaged.\nPlease reinstall Corvane.";
const char kMemoryLimitText[] =
    "Capture was paused to keep Corvane from running out of memory.\nClear the captured traffic and start "
    "capturing again.";
const char kSaveFailedText[] = "Unable to save data.";
const char kReplaceQuestion[] = "The captured data will be replaced by the imported data. Continue?";
const char kLoadFailedText[] = "The selected session file could not be imported.\nPlease select a valid session file.";
const char kSelectionText[] = "Please select one native XML session, or only SAZ/HAR files.";
const char kImportUnavailableText[] = "The selected archives could not be imported.";
const char kUndecryptedWhyText[] =
    "Corvane passed this application's HTTPS traffic through without decrypting it. Programs that pin their "
    "certificates, or that do not trust the Corvane root certificate, refuse a decrypting proxy; trust the root "
    "certificate for that program (README: \"Trusting the root certificate\") to see its requests.";

}  // namespace

CMainFrame::CMainFrame(ShellContext& context)
    : context_(context),
      store_(*this, *this),
      sink_(store_, context.rules.Catalog),
      observer_(context.dispatcher, &context.client),
      timers_(static_cast<TimerBackend&>(*this)) {
    EngineCommandSender::Writer writer = context.engineWriter;
    if (!writer) {
        IPCControllerClient* client = &context.client;
        writer = [client](const EngineCommand& command) { return corvane::SendEngineCommand(*client, command); };
    }
    commands_ = std::make_unique<EngineCommandSender>(std::move(writer));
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
    BuildMenu();

    split_ = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
    tabs_ = new wxNotebook(split_, kMainTabsId);
    grids_[kOutgoingGrid] = CreateOutgoingGrid(tabs_, kOutgoingGridId, context_.prompts);
    grids_[kIncomingGrid] = CreateIncomingGrid(tabs_, kIncomingGridId, context_.prompts);
    tabs_->AddPage(grids_[kOutgoingGrid], "Outgoing Requests", true);
    tabs_->AddPage(grids_[kIncomingGrid], "Incoming Requests");
    for (CGridControl* grid : grids_) {
        grid->RestoreLayout(context_.user);
        grid->Bind(EVT_REPORT_SELECTION_CHANGED, &CMainFrame::OnGridSelection, this);
        grid->Bind(EVT_GRID_COMMAND, &CMainFrame::OnGridCommand, this);
    }
    auto* details = new wxPanel(split_);
    const long paneStyle = wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL;
    requestPane_ = new wxTextCtrl(details, kRequestPaneId, wxEmptyString, wxDefaultPosition, wxDefaultSize, paneStyle);
    responsePane_ = new wxTextCtrl(details, kResponsePaneId, wxEmptyString, wxDefaultPosition, wxDefaultSize, paneStyle);
    auto* detailSizer = new wxBoxSizer(wxHORIZONTAL);
    detailSizer->Add(requestPane_, 1, wxEXPAND);
    detailSizer->Add(responsePane_, 1, wxEXPAND | wxLEFT, FromDIP(4));
    details->SetSizer(detailSizer);
    split_->SetMinimumPaneSize(FromDIP(60));
    // The lists take most of the height, and what the window gains.
    split_->SetSashGravity(0.7);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(split_, 1, wxEXPAND);
    SetSizer(sizer);
    // Split once the splitter has its size, so neither side starts empty.
    Layout();
    split_->SplitHorizontally(tabs_, details, split_->GetClientSize().y * 7 / 10);
    Bind(wxEVT_SIZE, &CMainFrame::OnSizeOrMove, this);
    Bind(wxEVT_MOVE, &CMainFrame::OnSizeOrMove, this);
    split_->Bind(wxEVT_SPLITTER_SASH_POS_CHANGING, &CMainFrame::OnSizeOrMove, this);

    Bind(wxEVT_TIMER, &CMainFrame::OnTimerEvent, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_MENU, &CMainFrame::OnCommand, this);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this);
    Bind(wxEVT_BUTTON, &CMainFrame::OnBarButton, this);
    CreateShellCommands();

    UpdateStatusBar();
    if (!observer_.Start(&sink_, HttpReader::kQueueAndDrain)) {
        context_.prompts.ShowError(kDriverFailedText);
        return false;
    }
    RestorePlacement();
    ClearSession();
    SendEngineCommand(kEngineApplyRulesWithDesktop);
    SendEngineCommand(kEngineReportStatus);
    SendEngineCommand(kEngineResetBrowserConnections, UserNameForEngine());
    SetCapturePaused(context_.firstRun);
    SetTimer(kTimerStartup, kStartupTimerMs);
    SetTitle("Corvane");
    return true;
}

void CMainFrame::BuildMenu() {
    auto* capture = new wxMenu();
    capture->Append(MenuIdOf(kCmdToggleCapture), "&Stop Capture\tCtrl+P");
    capture->Append(MenuIdOf(kCmdClearSession), "&Clear\tCtrl+L");
    capture->AppendSeparator();
    capture->Append(MenuIdOf(kCmdSaveSession), "&Save Session...");
    capture->Append(MenuIdOf(kCmdLoadSessions), "&Load Sessions...");
    auto* edit = new wxMenu();
    edit->Append(MenuIdOf(kCmdToggleBookmark), "Toggle &Bookmark\tCtrl+F2");
    edit->Append(MenuIdOf(kCmdNextBookmark), "&Next Bookmark\tF2");
    edit->Append(MenuIdOf(kCmdClearBookmarks), "C&lear Bookmarks");
    edit->AppendSeparator();
    // Del in a list sends it (not an accelerator: Del belongs to text fields).
    edit->Append(MenuIdOf(kCmdRemoveSelected), "&Remove Selected Rows");
    auto* bar = new wxMenuBar();
    bar->Append(capture, "&Capture");
    bar->Append(edit, "&Edit");
    SetMenuBar(bar);
}

void CMainFrame::SendEngineCommand(uint32_t command, std::string text1) {
    commands_->Send(EngineCommand{command, 0, 0, std::move(text1), ""});
}

void CMainFrame::RestorePlacement() {
    std::optional<RegistryValue> saved = context_.user.Get(PlacementKey(), "WindowPlacement");
    std::optional<WindowPlacement> placement;
    if (saved && saved->type == RegistryType::Binary) placement = DecodeWindowPlacement(saved->data);
    if (!placement) {
        // No usable placement: the default place, grown a little, which also
        // makes the first layout happen.
        wxRect rect = GetRect();
        rect.width += 5;
        rect.height += 5;
        SetSize(rect);
        return;
    }
    const wxRect rect(placement->left, placement->top, placement->right - placement->left,
                      placement->bottom - placement->top);
    if (rect.width > 0 && rect.height > 0) SetSize(rect);
    if (placement->showCmd == kShowMaximized) Maximize(true);
}

void CMainFrame::SavePlacement() {
    WindowPlacement placement;
    placement.showCmd = IsMaximized() ? kShowMaximized : kShowNormal;
    const wxRect rect = GetRect();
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
    KillTimer(kTimerPublishTimeout);
    if (shellCommands_) shellCommands_->Shutdown();
    // The engine goes back to passing traffic before the gate is let go.
    SendEngineCommand(kEngineApplyRulesWithoutDesktop);
    commands_->Flush(kEngineCommandRetryBudgetMs + kEngineGoodbyePauseMs);
    wxMilliSleep(kEngineGoodbyePauseMs);
    // A minimised window's place is not where the user wants it back.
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
                   kTimerSizingEnd})
        KillTimer(id);
}

void CMainFrame::OnClose(wxCloseEvent&) {
    ShutDownFrame();
    Destroy();
}

// --- timers -------------------------------------------------------------------

bool CMainFrame::SetTimer(int id, uint32_t ms) {
    auto& timer = wxTimers_[id];
    if (!timer) timer = std::make_unique<wxTimer>(this, id);
    const bool repeats = id == kTimerUndecrypted || id == kTimerFreezeWatch;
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

void CMainFrame::ClearDetailSignature() {
    shownId_ = 0;
    shownSendStart_ = 0;
    shownReceiveEnd_ = 0;
}

void CMainFrame::OnTimerEvent(wxTimerEvent& event) {
    const int id = event.GetId();
    if (id == kTimerSizingEnd) {
        EndSizeMove();
        return;
    }
    if (!timers_.OnFired(id, sizing_, store_.Deferred)) return;
    switch (id) {
        case kTimerDetailRefresh:
            RefreshDetailPanes();
            UpdateStatusBar();
            break;
        case kTimerGridFlush:
            store_.FlushPendingRows();
            store_.ApplyPendingSizeChanges();
            break;
        case kTimerStatusBar:
            UpdateStatusBar();
            break;
        case kTimerStartup:
            RunStartupTimer();
            break;
        case kTimerUndecrypted:
            if (undecryptedBarShown_ || undecrypted_.empty()) {
                KillTimer(kTimerUndecrypted);
            } else if (!sizing_ && !wxWindow::GetCapture()) {
                CheckUndecryptedTraffic();
            }
            break;
        case kTimerResponseData: {
            bool changed = false;
            std::set<TransactionRecord*> grown = store_.TakeResponseDataChanged(changed);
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
    // The first-run dialog comes later; until then the first run captures
    // as soon as the window is up.
    if (context_.firstRun) SetCapturePaused(false);
    if (shellCommands_) {
        shellCommands_->ShowStartupBar(context_.firstRun);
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
    hooks.selected = [this] {
        CGridControl* list = Grid(ActiveGrid());
        return list ? list->SelectedRecords() : std::vector<TransactionRecord*>{};
    };
    hooks.replaceSession = [this](TransactionList& list) { ReplaceSession(list); };
    hooks.engineCommand = [this](uint32_t command) { SendEngineCommand(command); };
    hooks.sendRulesCatalog = [this] {
        IpcSettingsDocumentQueue queue(context_.client);
        return SendRulesCatalogToService(context_.rules, queue);
    };
    hooks.afterCatalogAccepted = [this] {
        ClearRuleHits(store_);
        UpdateStatusBar();
        Refresh();
    };
    hooks.placeBar = [this](wxWindow* bar) {
        if (GetSizer() && !GetSizer()->GetItem(bar)) GetSizer()->Insert(0, bar, 0, wxEXPAND);
        Layout();
    };
    shellCommands_ = std::make_unique<CShellCommands>(std::move(hooks), std::make_unique<CurlWebClient>());
    shellCommands_->AttachMenus(GetMenuBar());
}

// --- detail panes and the sizing state -------------------------------------------

void CMainFrame::RefreshDetailPanes() {
    CGridControl* list = Grid(ActiveGrid());
    std::vector<TransactionRecord*> selected = list ? list->SelectedRecords() : std::vector<TransactionRecord*>{};
    if (selected.size() == 1) {
        const TransactionRecord& r = *selected.front();
        if (r.Id == shownId_ && r.Timings.sendStart == shownSendStart_ && r.Timings.recvEnd == shownReceiveEnd_) return;
        shownId_ = r.Id;
        shownSendStart_ = r.Timings.sendStart;
        shownReceiveEnd_ = r.Timings.recvEnd;
        requestPane_->ChangeValue(wxString::FromUTF8(r.Request.HeaderText));
        responsePane_->ChangeValue(wxString::FromUTF8(r.Response.HeaderText));
        return;
    }
    ClearDetailSignature();
    requestPane_->ChangeValue(wxEmptyString);
    responsePane_->ChangeValue(wxEmptyString);
}

std::string CMainFrame::DetailText(int paneId) const {
    const wxTextCtrl* pane = paneId == kRequestPaneId ? requestPane_ : paneId == kResponsePaneId ? responsePane_ : nullptr;
    return pane ? pane->GetValue().utf8_string() : std::string();
}

void CMainFrame::OnSizeOrMove(wxEvent& event) {
    event.Skip();
    if (shutDown_ || !IsShown()) return;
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
    for (int id : {int{kTimerDetailRefresh}, int{kTimerGridFlush}, int{kTimerDetailRefresh2}, int{kTimerStatusBar}})
        timers_.StopTimer(id);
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
            case DeferredStep::RefreshChartPanes: break;
            case DeferredStep::ResetResponseRefresh: {
                KillTimer(kTimerResponseData);
                bool changed = false;
                (void)store_.TakeResponseDataChanged(changed);
                break;
            }
            case DeferredStep::UpdateStatusBar: UpdateStatusBar(); break;
            // The rule lists that show hit counts come with the tool panes.
            case DeferredStep::UpdateHttpFilterHits:
            case DeferredStep::PushAutoResponderHits:
            case DeferredStep::PushHttpModifierHits: break;
        }
    }
}

// --- status bar ----------------------------------------------------------------

void CMainFrame::SetStatusPane(int field, const std::string& text) {
    wxStatusBar* bar = GetStatusBar();
    if (!bar) return;
    const wxString shown = wxString::FromUTF8(text);
    if (bar->GetStatusText(field) != shown) bar->SetStatusText(shown, field);
}

void CMainFrame::UpdateStatusBar() {
    wxStatusBar* bar = GetStatusBar();
    if (!bar) return;
    StatusBarInput input;
    SetRuleStates(input, context_.rules.Catalog.ActiveProfile());
    input.records = static_cast<int64_t>(store_.size());
    const SessionTrafficWindow& window = store_.TrafficWindow();
    input.bytesSent = window.BytesSent;
    input.bytesReceived = window.BytesReceived;
    input.windowStartMs = window.WindowStart;
    input.windowEndMs = window.WindowEnd;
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
    const wxString first = bar->GetStatusText(kStatusText);
    bar->SetFieldsCount(static_cast<int>(widths.size()), widths.data());
    SetStatusPane(kStatusText, first.utf8_string());
    for (size_t i = 0; i < shown.size(); ++i) SetStatusPane(static_cast<int>(i + 1), shown[i]);
}

// --- grids -----------------------------------------------------------------------

CGridControl* CMainFrame::Grid(GridIndex grid) const {
    return grid == kOutgoingGrid || grid == kIncomingGrid ? grids_[grid] : nullptr;
}

void CMainFrame::AddRow(TransactionRecord& record, const SessionTrafficWindow& window) {
    if (CGridControl* grid = Grid(record.IsClient ? kOutgoingGrid : kIncomingGrid)) grid->AddRecord(record, window);
}

void CMainFrame::UpdateRow(TransactionRecord& record, int64_t) {
    CGridControl* grid = Grid(record.IsClient ? kOutgoingGrid : kIncomingGrid);
    if (grid) grid->UpdateRecord(record);
}

void CMainFrame::ApplyHighlighting(TransactionRecord& record) {
    if (CGridControl* grid = Grid(record.IsClient ? kOutgoingGrid : kIncomingGrid)) grid->ApplyHighlighting(record);
}

void CMainFrame::SetEmptyNote(GridIndex grid, const std::string& text) {
    if (CGridControl* list = Grid(grid)) list->View().SetEmptyText(text);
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

bool CMainFrame::AddUndecryptedHost(const std::string& host, const std::string& application) {
    if (paused_ || replaying_) return false;
    return undecrypted_.AddUndecryptedHost(application, host, store_.clock().TickCount());
}

void CMainFrame::CheckUndecryptedTraffic() {
    const std::vector<UndecryptedHostSample> samples = undecrypted_.Snapshot(store_.clock().TickCount());
    auto last = std::find_if(samples.rbegin(), samples.rend(), [](const auto& s) { return s.qualifies; });
    if (last == samples.rend() || (paused_ && !replaying_) || undecryptedBarShown_) return;
    if (!undecryptedBar_) undecryptedBar_ = new CThemedMessageBar();
    if (undecryptedBar_->ShowBar(this, UndecryptedTrafficBarButtons(),
                                 BuildUndecryptedTrafficMarkup(GetAppTheme(), last->application, last->host))) {
        if (GetSizer() && !GetSizer()->GetItem(undecryptedBar_)) GetSizer()->Insert(0, undecryptedBar_, 0, wxEXPAND);
        Layout();
    }
    undecryptedBarShown_ = true;
    KillTimer(kTimerUndecrypted);
}

void CMainFrame::OnBarButton(wxCommandEvent& event) {
    if (event.GetId() == kUndecryptedTrafficCommand) {
        context_.prompts.ShowInfo(kUndecryptedWhyText);
        return;
    }
    event.Skip();
}

void CMainFrame::SetCapturePaused(bool paused) {
    paused_ = paused;
    if (wxMenuBar* bar = GetMenuBar())
        if (wxMenuItem* item = bar->FindItem(MenuIdOf(kCmdToggleCapture)))
            item->SetItemLabel(paused ? "&Start Capture\tCtrl+P" : "&Stop Capture\tCtrl+P");
    if (paused) {
        undecrypted_.Clear();
        KillTimer(kTimerUndecrypted);
    }
}

void CMainFrame::PostMemoryLimitMessage() {
    CallAfter([this] { context_.prompts.ShowInfo(kMemoryLimitText); });
}

void CMainFrame::ClearSession() {
    // Every view lets go of the records before the store frees them.
    for (CGridControl* grid : grids_)
        if (grid) grid->Reset();
    ClearDetailSignature();
    lastSelectionCount_ = 0;
    undecrypted_.Clear();
    KillTimer(kTimerUndecrypted);
    store_.Clear();
    timers_.StopTimer(kTimerGridFlush);
    UpdateStatusBar();
}

bool CMainFrame::SaveSessionTo(const std::string& path, std::string* error) {
    std::vector<const HttpTransaction*> list;
    list.reserve(store_.size());
    for (const auto& record : store_.Records()) list.push_back(record.get());
    return SaveSessionFile(std::span<const HttpTransaction* const>(list.data(), list.size()), path, error);
}

void CMainFrame::SaveSession() {
    std::optional<std::string> path = PickSessionSaveFile(context_.prompts, kSessionFileDefaultName);
    if (!path) return;
    wxBusyCursor wait;
    std::string error;
    if (SaveSessionTo(*path, &error)) return;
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
            // The archive import comes with its own component.
            context_.prompts.ShowError(kImportUnavailableText);
            return;
        case SessionLoadPlan::Kind::Native:
            break;
    }
    if (store_.size() != 0 && !context_.prompts.AskOkCancel(kReplaceQuestion)) return;
    wxBusyCursor wait;
    TransactionList list;
    std::string error;
    if (!LoadSessionFile(list, plan.nativePath, &error)) {
        ClearTransactionList(list);
        context_.prompts.ShowError(kLoadFailedText);
        return;
    }
    ReplaceSession(list);
}

void CMainFrame::ReplaceSession(TransactionList& list) {
    SetCapturePaused(true);
    ClearSession();
    replaying_ = true;
    for (CGridControl* grid : grids_) grid->Freeze();
    ReplayTransactions(list, sink_, store_);
    replaying_ = false;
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
    for (int row = 0; row < list->ShownRowCount(); ++row) marks.push_back(list->RecordAt(row)->IsBookmarked != 0);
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
    std::set<const TransactionRecord*> doomed;
    for (TransactionRecord* record : records)
        if (record) doomed.insert(record);
    if (doomed.empty()) return 0;
    // The views let go first.
    for (const TransactionRecord* record : doomed)
        if (record->Id == shownId_) {
            ClearDetailSignature();
            requestPane_->ChangeValue(wxEmptyString);
            responsePane_->ChangeValue(wxEmptyString);
            break;
        }
    int outgoing = 0, incoming = 0;
    std::vector<std::unique_ptr<TransactionRecord>> removed = store_.TakeOutRecords(doomed, outgoing, incoming);
    if (store_.PendingRowCount() == 0) timers_.StopTimer(kTimerGridFlush);
    for (CGridControl* grid : grids_) grid->RemoveRecords(doomed);
    if (outgoingRemoved) *outgoingRemoved = outgoing;
    if (incomingRemoved) *incomingRemoved = incoming;
    return removed.size();
}

void CMainFrame::RemoveSelectedRows() {
    CGridControl* list = Grid(ActiveGrid());
    if (!list) return;
    std::vector<TransactionRecord*> selected = list->SelectedRecords();
    if (selected.empty()) return;
    // The row next to the selection: the last unselected one above its first
    // row, else the first unselected one below it.
    TransactionRecord* neighbour = nullptr;
    const int first = list->FirstSelectedRow();
    for (int row = first - 1; row >= 0 && !neighbour; --row)
        if (!list->IsRowSelected(row)) neighbour = list->RecordAt(row);
    for (int row = first + 1; row < list->ShownRowCount() && !neighbour; ++row)
        if (!list->IsRowSelected(row)) neighbour = list->RecordAt(row);
    if (RemoveTransactions(selected) == 0) return;
    if (neighbour) list->FocusRow(list->FindRecord(neighbour));
    UpdateStatusBar();
    ScheduleRefresh(true);
}

void CMainFrame::SelectTransactionRow(const TransactionRecord* record) {
    if (!record || !tabs_) return;
    const int tab = record->IsClient ? 0 : 1;
    if (tabs_->GetSelection() != tab) tabs_->SetSelection(static_cast<size_t>(tab));
    CGridControl* list = Grid(record->IsClient ? kOutgoingGrid : kIncomingGrid);
    list->SetFocus();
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
        SelectTransactionRow(record);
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

void CMainFrame::OnCommand(wxCommandEvent& event) {
    switch (CommandOfMenuId(event.GetId())) {
        case kCmdToggleCapture: ToggleCapture(); break;
        case kCmdClearSession: ClearSession(); break;
        case kCmdSaveSession: SaveSession(); break;
        case kCmdLoadSessions: LoadSessions(); break;
        case kCmdToggleBookmark: ToggleBookmark(); break;
        case kCmdNextBookmark: NextBookmark(); break;
        case kCmdClearBookmarks: ClearBookmarks(); break;
        case kCmdRemoveSelected: RemoveSelectedRows(); break;
        default: event.Skip(); break;
    }
}

void CMainFrame::OnUpdateCommand(wxUpdateUIEvent& event) {
    switch (CommandOfMenuId(event.GetId())) {
        case kCmdClearSession:
            event.Enable(store_.size() != 0 || store_.PendingRowCount() != 0);
            return;
        case kCmdToggleBookmark:
        case kCmdNextBookmark:
        case kCmdClearBookmarks:
            event.Enable(GetSelectedTransaction() != nullptr);
            return;
        case kCmdRemoveSelected: {
            CGridControl* list = Grid(ActiveGrid());
            event.Enable(list && list->HasSelectedRow());
            return;
        }
        default:
            event.Skip();
    }
}

}  // namespace corvane
