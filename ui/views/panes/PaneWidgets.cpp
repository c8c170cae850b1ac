#include "ui/views/panes/PaneWidgets.h"

#include <wx/panel.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/stc/stc.h>

#include "ui/toolkit/AppTheme.h"

namespace corvane::panes {

bool DarkTheme() { return AppTheme::Instance().IsDark(); }

wxColour PaneBackground() { return DarkTheme() ? wxColour(0x25, 0x25, 0x25) : *wxWHITE; }

wxColour PaneText() { return DarkTheme() ? wxColour(0xE0, 0xE0, 0xE0) : *wxBLACK; }

wxColour PaneHeaderBackground() { return DarkTheme() ? wxColour(0x33, 0x33, 0x33) : wxColour(0xF3, 0xF3, 0xF3); }

wxColour PaneHeaderLine() { return DarkTheme() ? wxColour(0x3F, 0x3F, 0x3F) : wxColour(0xE5, 0xE5, 0xE5); }

void ApplyDetailsGridTheme(wxPropertyGrid* grid) {
    if (!grid) return;
    grid->SetCellBackgroundColour(PaneBackground());
    grid->SetCellTextColour(PaneText());
    grid->SetMarginColour(PaneBackground());
    grid->SetEmptySpaceColour(PaneBackground());
    // The category rows are the grid's own band: left alone they keep the
    // light look whatever the theme.
    grid->SetCaptionBackgroundColour(PaneHeaderBackground());
    grid->SetCaptionTextColour(PaneText());
    grid->SetLineColour(PaneHeaderLine());
    grid->Refresh();
}

void ApplyPaneTheme(wxWindow* window) {
    if (!window) return;
    window->SetBackgroundColour(PaneBackground());
    window->SetForegroundColour(PaneText());
    window->Refresh();
}

wxPanel* CreatePaneWindow(wxWindow* parent, int id, const std::string& title) {
    auto* window = new wxPanel();
    if (!window->Create(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN,
                        wxString::FromUTF8(title))) {
        delete window;
        return nullptr;
    }
    window->SetLabel(wxString::FromUTF8(title));
    return window;
}

void OnWindowGone(wxWindow* window, std::function<void()> forget) {
    window->Bind(wxEVT_DESTROY, [window, forget = std::move(forget)](wxWindowDestroyEvent& event) {
        // Children's destruction reaches here too; only the window's own counts.
        if (event.GetEventObject() == window) forget();
        event.Skip();
    });
}

wxStyledTextCtrl* CreateTextView(wxWindow* parent, int id) {
    auto* view = new wxStyledTextCtrl(parent, id);
    view->SetReadOnly(true);
    view->SetWrapMode(wxSTC_WRAP_NONE);
    view->SetMarginWidth(1, 0);
    view->StyleSetFont(wxSTC_STYLE_DEFAULT, wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    view->StyleSetBackground(wxSTC_STYLE_DEFAULT, PaneBackground());
    view->StyleSetForeground(wxSTC_STYLE_DEFAULT, PaneText());
    view->StyleClearAll();
    return view;
}

void SetTextViewText(wxStyledTextCtrl* view, const std::string& utf8, bool json) {
    view->SetReadOnly(false);
    if (json) {
        view->SetLexer(wxSTC_LEX_JSON);
        view->StyleSetForeground(wxSTC_JSON_PROPERTYNAME, wxColour(0x9C, 0x27, 0xB0));
        view->StyleSetForeground(wxSTC_JSON_STRING, wxColour(0x2E, 0x7D, 0x32));
        view->StyleSetForeground(wxSTC_JSON_NUMBER, wxColour(0x15, 0x65, 0xC0));
        view->StyleSetForeground(wxSTC_JSON_KEYWORD, wxColour(0xE6, 0x51, 0x00));
    } else {
        view->SetLexer(wxSTC_LEX_NULL);
    }
    view->SetText(gui::WindowText(utf8));
    view->Colourise(0, -1);
    view->SetReadOnly(true);
    view->EmptyUndoBuffer();
    view->GotoPos(0);
}

std::string TextViewText(const wxStyledTextCtrl* view) { return view->GetText().utf8_string(); }

wxPropertyGrid* CreateDetailsGrid(wxWindow* parent, int id) {
    auto* grid = new wxPropertyGrid(parent, id, wxDefaultPosition, wxDefaultSize,
                                    wxPG_SPLITTER_AUTO_CENTER | wxPG_BOLD_MODIFIED | wxPG_STATIC_SPLITTER);
    grid->SetExtraStyle(wxPG_EX_HELP_AS_TOOLTIPS);
    return grid;
}

namespace {

// Every item gets a name of its own: captions repeat across categories.
wxString UniqueName(int& unique) { return wxString::Format("n%d", unique++); }

void AddGroup(wxPropertyGrid* grid, wxPGProperty* parent, const DetailsGroup& group, int& unique) {
    auto* category = new wxPropertyCategory(gui::WindowText(group.Caption), UniqueName(unique));
    if (parent)
        grid->AppendIn(parent, category);
    else
        grid->Append(category);
    for (const auto& [label, value] : group.Lines) {
        auto* item = new wxStringProperty(gui::WindowText(label), UniqueName(unique), gui::WindowText(value));
        grid->AppendIn(category, item);
        item->ChangeFlag(wxPG_PROP_READONLY, true);
        item->SetHelpString(gui::WindowText(value));
    }
    for (const DetailsGroup& child : group.Children) AddGroup(grid, category, child, unique);
}

}  // namespace

void FillDetailsGrid(wxPropertyGrid* grid, const std::vector<DetailsGroup>& groups) {
    grid->Freeze();
    grid->Clear();
    int unique = 0;
    for (const DetailsGroup& group : groups) AddGroup(grid, nullptr, group, unique);
    grid->Thaw();
}

std::vector<std::string> DetailsGridLines(wxPropertyGrid* grid) {
    std::vector<std::string> lines;
    for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_PROPERTIES); !it.AtEnd(); ++it) {
        wxPGProperty* p = *it;
        const wxPGProperty* parent = p->GetParent();
        std::string caption = parent && parent->IsCategory() ? parent->GetLabel().utf8_string() : std::string();
        lines.push_back(caption + "/" + p->GetLabel().utf8_string() + "=" + p->GetValueAsString().utf8_string());
    }
    return lines;
}

}  // namespace corvane::panes
