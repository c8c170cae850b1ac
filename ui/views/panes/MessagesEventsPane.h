#pragma once
// The messages and events pane: the messages of the one streaming
// transaction selected in the traffic grids (WebSocket frames, server-sent
// events, gRPC messages), with the type, direction and search filters above
// the stream grid and the Details, Pretty, Raw and Hex tabs below it. Every
// decision is the presenter's; the windows draw what it says and forward
// their events to it.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <wx/listctrl.h>
#include <wx/weakref.h>

#include "ui/views/core/PaneBase.h"
#include "ui/views/streams/MessagesPaneLogic.h"
#include "ui/views/streams/MessagesPanePresenter.h"

class wxComboBox;
class wxNotebook;
class wxPanel;
class wxPropertyGrid;
class wxStyledTextCtrl;
class wxTextCtrl;
class wxTimer;

namespace corvane {

class CEditWithIcon;
class CMyComboBox;

inline constexpr int kIdTypeFilter = 4300;
inline constexpr int kIdDirectionFilter = 4301;
inline constexpr int kIdSearchEdit = 4302;
inline constexpr int kIdStreamGrid = 4303;
inline constexpr int kIdDetailsGrid = 4305;
inline constexpr int kIdTextEditor = 4306;
inline constexpr int kIdDetailsTabs = 4307;

// The stream grid: one row a listed message, its texts asked for only when a
// row is drawn, so 100,000 messages cost no more than the rows on screen.
class CStreamMessagesGrid final : public wxListCtrl {
public:
    enum Column { kNumber, kDirection, kOffset, kType, kBytes, kPreview, kColumnCount };

    CStreamMessagesGrid(wxWindow* parent, int id, const MessagesPanePresenter& presenter);
    // The text of a cell of a listed row (item = position in the grid).
    std::string CellText(long item, int column) const;
    // Position of the row carrying `number`, or -1.
    long ItemOfNumber(int number) const;
    // The column header row; null when the list has none.
    wxWindow* HeaderWindow() const { return header_; }

private:
    wxString OnGetItemText(long item, long column) const override;
    void PaintHeader();

    const MessagesPanePresenter& presenter_;
    wxWindow* header_ = nullptr;
};

class CPaneMessagesEvents final : public CPaneBase, public CPaneGridHelper {
public:
    CPaneMessagesEvents();
    ~CPaneMessagesEvents() override;

    bool CreatePane(wxWindow* parent, const std::string& title, int id) override;
    void DestroyPane() override;
    // The pane never shows several transactions: a list empties it.
    void ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing) override;
    void ShowTransaction(RowEntry* row, int32_t outgoing) override;

    void ApplyTheme();
    void ShowStream(TransactionRecord* record);
    void CancelPendingRefresh();
    void ClearView();
    // The frame tells the pane before it frees records; when the shown or
    // the pending record is among them the refresh is cancelled and the pane
    // shows nothing, so neither the timer nor a click on a message row can
    // reach a freed record.
    void ReleaseRecords(const RecordRelease& release) override;
    TransactionRecord* GetShownRecord() const { return presenter_.ShownRecord(); }
    void OnGridLayoutChanged();

    // What the widgets' handlers call.
    void OnFilterChanged();
    void OnFilterDropDown(bool open);
    void OnGridSelChanged(long item);
    void OnTabSelChange(int page);
    void OnRefreshTimer();

    wxPanel* Window() const { return window_.get(); }
    const MessagesPanePresenter& Presenter() const { return presenter_; }
    CStreamMessagesGrid* Grid() const { return grid_; }
    wxComboBox* TypeFilter() const;
    wxComboBox* DirectionFilter() const;
    CEditWithIcon* SearchBox() const { return search_; }
    // The text the user types into, inside the search box.
    wxTextCtrl* SearchEdit() const;
    wxNotebook* Tabs() const { return tabs_; }
    wxPropertyGrid* DetailsGrid() const { return details_; }
    // The editor of a text tab (tab id 0, 1 or 2).
    wxStyledTextCtrl* Editor(int tab) const;
    bool RefreshTimerArmed() const { return coalescer_.TimerArmed(); }
    // Tests hold the refresh back for as long as they need it armed.
    void SetRefreshDelayMs(int ms) { refreshDelayMs_ = ms; }

private:
    void CreateChildren();
    void ForgetWindow();
    // Draws what the presenter holds: combo items, grid rows, the selected
    // row, the tab, the details grid and the editor, each only when changed.
    void Sync();
    void SyncTypeCombo();
    void SyncGrid();
    void SyncDetails();
    void SyncText();
    void ResetCaches();

    wxWeakRef<wxPanel> window_;
    CMyComboBox* typeCombo_ = nullptr;
    CMyComboBox* directionCombo_ = nullptr;
    CEditWithIcon* search_ = nullptr;
    CStreamMessagesGrid* grid_ = nullptr;
    wxNotebook* tabs_ = nullptr;
    wxPropertyGrid* details_ = nullptr;
    std::array<wxStyledTextCtrl*, 3> editors_{};
    std::unique_ptr<wxTimer> timer_;
    int refreshDelayMs_ = kPaneRefreshDelayMs;

    MessagesPanePresenter presenter_;
    PaneRefreshCoalescer coalescer_;
    std::vector<std::string> comboItems_;
    int shownRefills_ = -1;
    size_t shownCount_ = 0;
    int shownSelected_ = -1;
    // What the details grid and the editor show; they are filled again only
    // when it changes, so a growing stream keeps their scroll positions.
    bool detailsShown_ = false;
    std::vector<DetailsCategory> detailsKey_;
    struct TextKey {
        bool Set = false;
        int Tab = -1;
        MessageEditorText Text;
    } textKey_;
    bool settingTab_ = false;
    bool selecting_ = false;
};

std::unique_ptr<CPaneBase> CreateMessagesPane();

}  // namespace corvane
