// The frame's commands that act on the active traffic grid (copy, select
// all, find, live view), the certificate install that clears the bar area
// first, the message bars' buttons of the application commands, a chart
// row's Highlight menu, and what the application commands are lent from
// the program itself: a picture decoder for the clipboard and a real sender
// of the sample requests.

// GridField before Result (through the frame's header): g++ warns when an
// enumerator named Status comes after the Status alias.
#include "rules/GridField.h"
#include "ui/shell/MainFrame.h"

#include <wx/clipbrd.h>
#include <wx/textentry.h>

#include "ui/grids/gui/GridControl.h"
#include "ui/grids/gui/ReportView.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/shell/commands/CopyCommands.h"
#include "ui/shell/commands/WebCommands.h"
#include "ui/shell/commands/gui/ShellCommands.h"
#include "ui/toolkit/MessageBarModel.h"
#include "ui/toolkit/gui/FiddlerImportMessageBar.h"
#include "ui/toolkit/gui/SyntaxEditControl.h"
#include "ui/toolkit/gui/ThemedMessageBar.h"
#include "ui/views/analysis/ChartData.h"
#include "ui/views/gui/ImageDecode.h"

namespace corvane {
namespace {

constexpr int kCmdEditCopy = 57634;
constexpr int kCmdFindInTraffic = 57636;
constexpr int kCmdLiveView = 32828;

// A decoded picture replaces the clipboard's content as a bitmap.
bool PutPictureOnClipboard(const TransactionMessage& side) {
    const DecodedImage decoded = DecodeImageContent(side.HeaderText, side);
    if (!decoded.IsValid()) return false;
    wxClipboardLocker locker;
    if (!locker) return false;
    return wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(decoded.Picture)));
}

}  // namespace

void CMainFrame::RegisterWiredCommands() {
    const auto withRecords = [this] {
        return CommandState{store_.size() != 0 || store_.PendingRowCount() != 0, false};
    };
    // A row is selected and its record is still in the session.
    const auto withStoredRow = [this] {
        const TransactionRecord* record = GetSelectedTransaction();
        return CommandState{record && store_.FindTransactionById(record->Id) == record, false};
    };
    const auto copyRows = [this] {
        if (CGridControl* list = Grid(ActiveGrid())) (void)list->CopySelectedRows();
    };
    router_.Register(kCmdEditCopy, copyRows, withStoredRow);
    router_.Register(kCmdCopyRows, copyRows, withStoredRow);
    router_.Register(
        kCmdSelectAllRows,
        [this] {
            // Held rows come in first: all rows means those too.
            EndGridFreeze();
            store_.FlushPendingRows();
            if (CGridControl* list = Grid(ActiveGrid())) list->View().SelectAllRows();
        },
        withRecords);
    const auto find = [this] {
        if (CGridControl* list = Grid(ActiveGrid())) list->ShowFindDialog();
    };
    router_.Register(kCmdFindInGrid, find, withRecords);
    router_.Register(kCmdFindInTraffic, find, withRecords);
    router_.Register(
        kCmdFindNextInGrid,
        [this] {
            if (CGridControl* list = Grid(ActiveGrid())) (void)list->RepeatFind();
        },
        withRecords);
    router_.Register(
        kCmdLiveView,
        [this] {
            // Live: capturing, nothing held back, the newest row in sight.
            if (paused_) StartCapture();
            EndGridFreeze();
            store_.FlushPendingRows();
            CGridControl* list = Grid(ActiveGrid());
            if (list && list->ShownRowCount() > 0) list->FocusRow(list->ShownRowCount() - 1);
        },
        [] { return CommandState{true, false}; });
    // Word wrap (Ctrl+W) flips the wrapping of the editor that has the
    // focus, as its own menu entry does; checked while that editor wraps,
    // and off while its text forces wrapping off or no editor has the focus.
    router_.Register(
        kCmdWordWrap,
        [] {
            if (CSyntaxEditControl* editor = FocusedSyntaxEditor()) editor->OnEditorCommand(kCmdWordWrap);
        },
        [] {
            const CSyntaxEditControl* editor = FocusedSyntaxEditor();
            return CommandState{editor && !editor->IsWordWrapForcedOff(), editor && editor->IsWordWrap()};
        });
    // Paste and hex view of the editors' menus go to the focused editor
    // too: paste while it takes text, hex view checked while it is on.
    router_.Register(
        kCmdPaste,
        [] {
            if (CSyntaxEditControl* editor = FocusedSyntaxEditor()) editor->OnEditorCommand(kCmdPaste);
        },
        [] {
            const CSyntaxEditControl* editor = FocusedSyntaxEditor();
            return CommandState{editor && !editor->IsReadOnly(), false};
        });
    router_.Register(
        kCmdHexView,
        [] {
            if (CSyntaxEditControl* editor = FocusedSyntaxEditor()) editor->OnEditorCommand(kCmdHexView);
        },
        [] {
            const CSyntaxEditControl* editor = FocusedSyntaxEditor();
            return CommandState{editor != nullptr, editor && editor->IsHexViewEnabled()};
        });
    // The install clears the bar area first, whichever bar is up; the
    // certificate's own bar and the offer that may follow come after it.
    for (int id : {int{kCmdInstallRootCertificate}, int{kCmdInstallCertificateBar}})
        router_.Register(
            id,
            [this, id] {
                if (!shellCommands_) return;
                CloseShownBars();
                (void)shellCommands_->HandleCommand(id);
            },
            [this, id] {
                if (!shellCommands_) return CommandState{false, false};
                const auto state = shellCommands_->UpdateCommand(id);
                return CommandState{state && state->Enabled, false};
            });
    if (!shellCommands_) return;
    shellCommands_->SetSampleSender(std::make_unique<ComposerSampleSender>(UserProfile()));
    shellCommands_->SetPictureClipboardSlot(PutPictureOnClipboard);
}

bool CMainFrame::KeyBelongsToFocusedField(int command) const {
    // Find and find next of a focused text field or editor are its own.
    if (command != kCmdFindInGrid && command != kCmdFindNextInGrid) return false;
    auto* field = dynamic_cast<wxTextEntryBase*>(wxWindow::FindFocus());
    return field != nullptr;
}

void CMainFrame::InformingBarsGiveWay() {
    if (shellCommands_) shellCommands_->GiveWay();
    // The news that the service runs again is old once something needs the user.
    if (serviceBar_ && serviceBar_->IsShown() && serviceBack_) serviceBar_->Hide();
    CloseShownBars();
}

void CMainFrame::ReturnBarsThatGaveWay() {
    // Once the closed bar's owner has let go of it: the bar that gave way
    // to it, or else the import offer, may take its place.
    CallAfter([this] {
        if (shutDown_) return;
        if (shellCommands_ && shellCommands_->ShowBarThatGaveWay()) return;
        (void)OfferFiddlerClassicImport();
    });
}

void CMainFrame::CloseShownBars() {
    if (shellCommands_) shellCommands_->CloseBar();
    if (FiddlerImportOfferShown()) fiddlerOfferBar_->Hide();
    if (undecryptedBar_ && undecryptedBar_->IsShown()) undecryptedBar_->Hide();
    RepositionClient();
    RunDeferredRefresh();
    Layout();
    Refresh();
}

bool CMainFrame::RouteShellBarButton(wxCommandEvent& event) {
    if (!shellCommands_ || !shellCommands_->Bar() || event.GetEventObject() != shellCommands_->Bar()) return false;
    for (int id : kShellBarCommands)
        if (event.GetId() == id) return RunCommand(id);
    return false;
}

void CMainFrame::HighlightFromChart(int command, const ChartRowTargets& targets) {
    if (command == kChartHighlightingRules) {
        RunCommand(command);
        return;
    }
    if (!shellCommands_) return;
    // The quick rule takes its value from the chart's row, not the grid's.
    HighlightTarget& target = shellCommands_->Highlight();
    target = HighlightTarget{targets.Url, targets.Domain, targets.ContentType, true};
    RunCommand(command);
    target = HighlightTarget{};
}

}  // namespace corvane
