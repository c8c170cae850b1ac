#pragma once
// The panes of the main window's docking manager as the frame drives them:
// every pane is a CPaneBase. Tool and analysis panes are dialogs hosted by
// CPaneToolsBase<T>; until a pane's own dialog exists it hosts a placeholder
// that shows the pane's title.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/panel.h>

#include "ui/views/core/PaneBase.h"
#include "ui/views/panes/PaneBaseDlg.h"

class wxStaticText;

namespace corvane {

struct TransactionRecord;

// A dialog that stands in for a pane whose own dialog comes later.
class CPanePlaceholderDlgBase : public CPaneBaseDlg {
public:
    explicit CPanePlaceholderDlgBase(int paneId) : paneId_(paneId) {}
    bool CreateInPane(wxWindow* host, int id);
    int PaneId() const { return paneId_; }

private:
    int paneId_;
};

template <int kPaneId>
class CPanePlaceholderDlg final : public CPanePlaceholderDlgBase {
public:
    CPanePlaceholderDlg() : CPanePlaceholderDlgBase(kPaneId) {}
};

// A child window that owns one dialog of class T, keeps it filling its
// client area and forwards the pane operations to it. The dialog is made
// with the host's window and goes with it.
class CPaneToolsHost : public wxPanel, public CPaneBase {
public:
    bool CreatePane(wxWindow* parent, const std::string& title, int id) override;
    void DestroyPane() override;
    void ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing) override;
    void ShowTransaction(RowEntry* row, int32_t outgoing) override;
    void ReleaseRecords(const RecordRelease& release) override;
    bool NeedsRefresh(const std::vector<RowEntry*>* rows, int32_t outgoing) override;

    // The hosted dialog, while the host has a window.
    CPaneBaseDlg* Dialog() const { return dialog_; }
    void ApplyTheme();

protected:
    // The dialog made and created in the host's window; null when that failed.
    virtual CPaneBaseDlg* CreateHostedDialog();
    virtual CPaneBaseDlg* MakeDialog() = 0;
    virtual bool CreateDialog(CPaneBaseDlg& dialog) = 0;

private:
    void OnHostSize(wxSizeEvent& event);
    CPaneBaseDlg* dialog_ = nullptr;  // a child window: wx frees it with the host
};

template <class T>
class CPaneToolsBase final : public CPaneToolsHost {
protected:
    CPaneBaseDlg* MakeDialog() override { return new T(); }
    bool CreateDialog(CPaneBaseDlg& dialog) override { return static_cast<T&>(dialog).CreateInPane(this, wxID_ANY); }
};

// A pane whose dialog needs what only the frame holds (the rule lists and
// editors need the rules store and the frame as their host): the frame
// makes and creates it.
class CPaneToolsMadeHost final : public CPaneToolsHost {
public:
    using Maker = std::function<CPaneBaseDlg*(wxWindow* host)>;
    explicit CPaneToolsMadeHost(Maker make) : make_(std::move(make)) {}

protected:
    CPaneBaseDlg* CreateHostedDialog() override { return make_ ? make_(this) : nullptr; }
    CPaneBaseDlg* MakeDialog() override { return nullptr; }
    bool CreateDialog(CPaneBaseDlg&) override { return false; }

private:
    Maker make_;
};

}  // namespace corvane
