#include "ui/shell/PaneHosts.h"

#include <utility>

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stc/stc.h>

#include "platform/gui/WindowKit.h"
#include "ui/shell/PaneFactory.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/model/TransactionRecord.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/ThemeColors.h"

namespace corvane {
namespace {

constexpr char kComingText[] = "This pane comes with a later version of Corvane.";

void PaintTree(wxWindow* window, const wxColour& text, const wxColour& back) {
    window->SetForegroundColour(text);
    window->SetBackgroundColour(back);
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel()) PaintTree(child, text, back);
    window->Refresh();
}

wxColour PaneText() { return ThemedPaneTextColour(); }
wxColour PaneBack() { return ThemedPaneBackColour(); }

// The read-only text view of the detail panes; one place to swap it for the
// toolkit's syntax editor.
wxStyledTextCtrl* MakeReadOnlyTextView(wxWindow* parent) {
    auto* view = new wxStyledTextCtrl(parent, wxID_ANY);
    view->SetReadOnly(true);
    view->SetWrapMode(wxSTC_WRAP_NONE);
    view->SetMarginWidth(1, 0);
    view->SetUseHorizontalScrollBar(true);
    return view;
}

}  // namespace

wxColour ThemedPaneBackColour() { return gui::ToColour(GetThemeBackColorFor(WindowPlacement::Child, GetAppTheme())); }
wxColour ThemedPaneTextColour() { return gui::ToColour(GetThemeDialogTextColor(GetAppTheme())); }

// --- dialogs --------------------------------------------------------------------

bool CPaneBaseDlg::NeedsRefresh(const std::vector<RowEntry*>*, int32_t outgoing) {
    m_bOutgoing = outgoing;
    return true;
}

void CPaneBaseDlg::ShowTransactions(const std::vector<RowEntry*>*, int32_t outgoing) { m_bOutgoing = outgoing; }

void CPaneBaseDlg::ShowTransaction(RowEntry*, int32_t) {}

bool CPanePlaceholderDlgBase::CreateInPane(wxWindow* host, int id) {
    if (!CPaneBaseDlg::CreateInPane(host, id)) return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxStaticText(this, wxID_ANY, kComingText);
    text->Wrap(FromDIP(240));
    sizer->Add(text, 0, wxALL, FromDIP(12));
    SetSizer(sizer);
    ApplyTheme();
    return true;
}

// --- the host ---------------------------------------------------------------------

bool CPaneToolsHost::CreatePane(wxWindow* parent, const std::string& title, int id) {
    if (GetHandle()) return true;
    if (!wxPanel::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxCLIP_CHILDREN | wxTAB_TRAVERSAL,
                         wxString::FromUTF8(title)))
        return false;
    CPaneBaseDlg* dialog = MakeDialog();
    if (!CreateDialog(*dialog)) {
        delete dialog;
        return true;  // an empty host is still a pane
    }
    dialog_ = dialog;
    dialog_->SetSize(GetClientSize());
    dialog_->Show();
    Bind(wxEVT_SIZE, &CPaneToolsHost::OnHostSize, this);
    return true;
}

void CPaneToolsHost::OnHostSize(wxSizeEvent& event) {
    event.Skip();
    if (dialog_) dialog_->SetSize(GetClientSize());
}

void CPaneToolsHost::DestroyPane() {
    dialog_ = nullptr;
    Destroy();
}

void CPaneToolsHost::ShowTransactions(const std::vector<RowEntry*>* rows, int32_t outgoing) {
    m_bOutgoing = outgoing;
    if (dialog_) dialog_->ShowTransactions(rows, outgoing);
}

void CPaneToolsHost::ShowTransaction(RowEntry* row, int32_t outgoing) {
    m_bOutgoing = outgoing;
    if (dialog_) dialog_->ShowTransaction(row, outgoing);
}

bool CPaneToolsHost::NeedsRefresh(const std::vector<RowEntry*>* rows, int32_t outgoing) {
    return dialog_ ? dialog_->NeedsRefresh(rows, outgoing) : false;
}

void CPaneToolsHost::ApplyTheme() {
    if (!GetHandle()) return;
    SetBackgroundColour(PaneBack());
    if (dialog_) dialog_->ApplyTheme();
    Refresh();
}

// --- placeholders -------------------------------------------------------------------

bool CPlaceholderPane::CreatePane(wxWindow* parent, const std::string& title, int id) {
    if (GetHandle()) return true;
    if (!wxPanel::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, wxString::FromUTF8(title)))
        return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(title)), 0, wxALL, FromDIP(12));
    sizer->Add(new wxStaticText(this, wxID_ANY, kComingText), 0, wxLEFT | wxRIGHT, FromDIP(12));
    SetSizer(sizer);
    ApplyTheme();
    return true;
}

void CPlaceholderPane::DestroyPane() { Destroy(); }

void CPlaceholderPane::ApplyTheme() {
    if (GetHandle()) PaintTree(this, PaneText(), PaneBack());
}

// --- the header text views -------------------------------------------------------------

bool CHeaderTextPane::CreatePane(wxWindow* parent, const std::string& title, int id) {
    if (GetHandle()) return true;
    if (!wxPanel::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, wxString::FromUTF8(title)))
        return false;
    editor_ = MakeReadOnlyTextView(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(editor_, 1, wxEXPAND);
    SetSizer(sizer);
    ApplyTheme();
    return true;
}

void CHeaderTextPane::DestroyPane() {
    editor_ = nullptr;
    Destroy();
}

void CHeaderTextPane::SetText(const std::string& text) {
    if (!editor_ || Text() == text) return;
    editor_->SetReadOnly(false);
    editor_->SetText(wxString::FromUTF8(text));
    editor_->SetReadOnly(true);
    editor_->EmptyUndoBuffer();
}

std::string CHeaderTextPane::Text() const { return editor_ ? editor_->GetText().utf8_string() : std::string(); }

void CHeaderTextPane::ShowTransactions(const std::vector<RowEntry*>*, int32_t outgoing) {
    m_bOutgoing = outgoing;
    SetText({});
}

void CHeaderTextPane::ShowTransaction(RowEntry* row, int32_t outgoing) {
    m_bOutgoing = outgoing;
    const TransactionRecord* record = row ? row->record : nullptr;
    if (!record) {
        SetText({});
        return;
    }
    SetText(m_nSide == 1 ? record->Request.HeaderText : record->Response.HeaderText);
}

void CHeaderTextPane::ApplyTheme() {
    if (!editor_) return;
    const wxColour text = PaneText(), back = PaneBack();
    SetBackgroundColour(back);
    for (int style : {wxSTC_STYLE_DEFAULT, 0}) {
        editor_->StyleSetForeground(style, text);
        editor_->StyleSetBackground(style, back);
    }
    editor_->StyleClearAll();
    editor_->SetCaretForeground(text);
    editor_->Refresh();
}

// --- the factory -----------------------------------------------------------------------

namespace {

template <int... kIds>
CPaneToolsHost* MakeToolHost(int id, std::integer_sequence<int, kIds...>) {
    CPaneToolsHost* host = nullptr;
    ((id == kIds ? (host = new CPaneToolsBase<CPanePlaceholderDlg<kIds>>(), 0) : 0), ...);
    return host;
}

// The tool and analysis panes, each hosting its dialog.
using ToolPaneIds = std::integer_sequence<int, 1005, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1033, 1023,
                                          1024, 1025, 1026, 1027, 1028, 1029, 1030>;

}  // namespace

CreatedPane CreateDockPane(int id, wxWindow* parent, const std::string& title) {
    CreatedPane created;
    auto take = [&](auto* object) {
        created.pane = object;
        created.window = object;
    };
    if (id == kRequestPaneId) {
        take(new CHeaderTextPane(1));
    } else if (id == kResponsePaneId) {
        take(new CHeaderTextPane(2));
    } else if (id == kSummaryPaneId || id == kMessagesPaneId) {
        take(new CPlaceholderPane());
    } else if (CPaneToolsHost* host = MakeToolHost(id, ToolPaneIds{})) {
        take(host);
    } else {
        return {};
    }
    if (!created.pane->CreatePane(parent, title, id)) {
        delete created.window;
        return {};
    }
    return created;
}

void ApplyPaneTheme(CPaneBase& pane) {
    if (auto* host = dynamic_cast<CPaneToolsHost*>(&pane)) host->ApplyTheme();
    if (auto* placeholder = dynamic_cast<CPlaceholderPane*>(&pane)) placeholder->ApplyTheme();
    if (auto* header = dynamic_cast<CHeaderTextPane*>(&pane)) header->ApplyTheme();
}

std::string PaneShownText(const CPaneBase& pane) {
    auto* header = dynamic_cast<const CHeaderTextPane*>(&pane);
    return header ? header->Text() : std::string();
}

}  // namespace corvane
