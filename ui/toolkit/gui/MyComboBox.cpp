#include "ui/toolkit/gui/MyComboBox.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

#include "platform/gui/ThemeHooks.h"
#include "platform/gui/WindowKit.h"

namespace corvane {

bool CMyComboBox::Create(wxWindow* parent, int id, long style) {
    if (!wxComboBox::Create(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, style))
        return false;
    Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& event) {
        OnSelectionAccepted();
        event.Skip();
    });
    Bind(wxEVT_COMBOBOX_CLOSEUP, [this](wxCommandEvent& event) {
        // The selection event of an accepted item comes before or right
        // after the close: decide once both have been seen.
        CallAfter([this] { OnDropDownClosed(); });
        event.Skip();
    });
    return true;
}

void CMyComboBox::SetTheme(int theme) {
    colors_.SetTheme(theme);
    const wxColour text = gui::ToColour(colors_.Text());
    const wxColour back = gui::ToColour(colors_.Back());
    SetForegroundColour(text);
    SetBackgroundColour(back);
    // The native combo paints its drop-down button in its own colours.
    (void)gui::SetNativeWidgetColours(this, text, back);
    Refresh();
}

void CMyComboBox::OnDropDownClosed() {
    const bool exists = focusTarget_ != nullptr;
    if (closeUp_.OnCloseUp(exists, exists && focusTarget_->IsEnabled())) focusTarget_->SetFocus();
}

int GetComboDropDownHeight(const wxComboBox* combo, int maxVisibleItems) {
    ComboMetrics m;
    if (combo) {
        const int field = combo->GetSize().y;
        wxClientDC dc(const_cast<wxComboBox*>(combo));
        dc.SetFont(combo->GetFont());
        m.selectionFieldHeight = field;
        m.itemHeight = dc.GetCharHeight() + 6;
        m.itemCount = static_cast<int>(combo->GetCount());
    }
    m.edge = wxSystemSettings::GetMetric(wxSYS_EDGE_Y);
    m.border = wxSystemSettings::GetMetric(wxSYS_BORDER_Y);
    if (m.edge < 0) m.edge = 2;
    if (m.border < 0) m.border = 1;
    return corvane::GetComboDropDownHeight(m, maxVisibleItems);
}

int GetComboFieldWidth(const wxComboBox* combo) {
    if (!combo) return 0;
    int widest = 0;
    for (unsigned i = 0; i < combo->GetCount(); ++i) widest = std::max(widest, combo->GetTextExtent(combo->GetString(i)).x);
    return combo->GetSizeFromTextSize(widest).x;
}

int GetComboDropDownWidth(const wxComboBox* combo) {
    if (!combo) return corvane::GetComboDropDownWidth(false, 0, 0, 0, 0);
    wxClientDC dc(const_cast<wxComboBox*>(combo));
    dc.SetFont(combo->GetFont());
    int widest = 0;
    for (unsigned i = 0; i < combo->GetCount(); ++i) widest = std::max(widest, dc.GetTextExtent(combo->GetString(i)).x);
    auto metric = [](wxSystemMetric which, int fallback) {
        const int v = wxSystemSettings::GetMetric(which);
        return v < 0 ? fallback : v;
    };
    return corvane::GetComboDropDownWidth(true, widest, metric(wxSYS_EDGE_X, 2), metric(wxSYS_BORDER_X, 1),
                                          metric(wxSYS_VSCROLL_X, 17));
}

}  // namespace corvane
