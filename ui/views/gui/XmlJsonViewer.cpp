#include "ui/views/gui/XmlJsonViewer.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/dataview.h>

#include "platform/gui/Prompts.h"
#include "ui/views/gui/TreeRowsModel.h"
#include "ui/views/gui/ViewHelpers.h"

namespace corvane {

CXmlJsonViewer::CXmlJsonViewer(wxWindow* parent, int id, gui::Prompts& prompts)
    : wxPanel(parent, id), prompts_(prompts) {
    filter_ = new wxTextCtrl(this, 2001);
    filter_->SetHint("Filter");
    filter_->SetToolTip("Filter the tree to nodes that match this text");
    tree_ = std::make_unique<TreeRowsView>(this, 2000,
                                           std::vector<std::pair<std::string, int>>{{"Name", 160}, {"Value", 160}, {"Type", 80}});
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(filter_, 0, wxEXPAND | wxALL, 2);
    sizer->Add(tree_->Control(), 1, wxEXPAND);
    SetSizer(sizer);
    filter_->Bind(wxEVT_TEXT, &CXmlJsonViewer::OnFilterChanged, this);
    tree_->Control()->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &CXmlJsonViewer::OnContextMenu, this);
}

CXmlJsonViewer::~CXmlJsonViewer() = default;

void CXmlJsonViewer::Clear() {
    suppressFilter_ = true;
    filter_->ChangeValue(wxString());
    suppressFilter_ = false;
    rows_.clear();
    keep_.clear();
    Repopulate();
}

void CXmlJsonViewer::LoadXml(std::string_view headerText, const TransactionMessage& message, bool stillStreaming) {
    Clear();
    Load(BuildXmlTree(headerText, message, stillStreaming));
}

void CXmlJsonViewer::LoadJson(std::string_view headerText, const TransactionMessage& message, bool stillStreaming) {
    Clear();
    Load(BuildJsonTree(headerText, message, stillStreaming));
}

void CXmlJsonViewer::Load(XmlJsonTreeNode root) {
    rows_ = FlattenTree(root);
    keep_ = FilterTreeRows(rows_, filter_->GetValue().utf8_string());
    Repopulate();
}

void CXmlJsonViewer::SetFilterText(const std::string& text) { filter_->SetValue(wxString::FromUTF8(text)); }

void CXmlJsonViewer::OnFilterChanged(wxCommandEvent&) {
    if (suppressFilter_) return;
    keep_ = FilterTreeRows(rows_, filter_->GetValue().utf8_string());
    Repopulate();
}

std::vector<XmlJsonRow> CXmlJsonViewer::ShownRows() const {
    std::vector<XmlJsonRow> shown;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (keep_[i]) shown.push_back(rows_[i]);
    return shown;
}

void CXmlJsonViewer::Repopulate() {
    std::vector<TreeRow> rows;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (keep_[i]) rows.push_back({{rows_[i].Name, rows_[i].Value, rows_[i].Kind}, rows_[i].Depth, false});
    tree_->SetRows(std::move(rows));
    // Every row is created open; Collapse All closes them until the next load.
    tree_->ExpandAll();
}

void CXmlJsonViewer::RunCommand(int command, const std::string& cellText) {
    switch (command) {
        case kXmlJsonExpandAll:
            expandAll_ = true;
            tree_->ExpandAll();
            break;
        case kXmlJsonCollapseAll:
            expandAll_ = false;
            tree_->CollapseAll();
            break;
        case kXmlJsonCopyCellText:
            if (!cellText.empty()) prompts_.CopyText(cellText);
            break;
        case kXmlJsonSave:
            if (wxWindow* pane = GetParent() ? GetParent()->GetParent() : nullptr) {
                wxCommandEvent save(wxEVT_MENU, kSaveContentCommand);
                save.SetEventObject(this);
                pane->GetEventHandler()->ProcessEvent(save);
            }
            break;
        default:
            break;
    }
}

void CXmlJsonViewer::OnContextMenu(wxDataViewEvent& event) {
    const std::string cell = tree_->CellText(event.GetItem());
    wxMenu menu;
    menu.Append(kXmlJsonCopyCellText, "Copy Cell Text");
    menu.Enable(kXmlJsonCopyCellText, !cell.empty());
    menu.AppendSeparator();
    menu.Append(kXmlJsonExpandAll, "Expand All");
    menu.Append(kXmlJsonCollapseAll, "Collapse All");
    menu.AppendSeparator();
    menu.Append(kXmlJsonSave, "Save");
    const int chosen = GetPopupMenuSelectionFromUser(menu);
    if (chosen != wxID_NONE) RunCommand(chosen, cell);
}

void CXmlJsonViewer::ApplyTheme() { PaintWithAppColours({this, filter_, tree_->Control()}); }

}  // namespace corvane
