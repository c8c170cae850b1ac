#include "ui/views/gui/XmlJsonViewer.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/treelist.h>

#include "platform/gui/Prompts.h"
#include "ui/views/gui/ViewHelpers.h"

namespace corvane {

CXmlJsonViewer::CXmlJsonViewer(wxWindow* parent, int id, gui::Prompts& prompts)
    : wxPanel(parent, id), prompts_(prompts) {
    filter_ = new wxTextCtrl(this, 2001);
    filter_->SetHint("Filter");
    filter_->SetToolTip("Filter the tree to nodes that match this text");
    tree_ = new wxTreeListCtrl(this, 2000, wxDefaultPosition, wxDefaultSize, wxTL_SINGLE);
    tree_->AppendColumn("Name", 100);
    tree_->AppendColumn("Value", 100);
    tree_->AppendColumn("Type", 80);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(filter_, 0, wxEXPAND | wxALL, 2);
    sizer->Add(tree_, 1, wxEXPAND);
    SetSizer(sizer);
    filter_->Bind(wxEVT_TEXT, &CXmlJsonViewer::OnFilterChanged, this);
    tree_->Bind(wxEVT_TREELIST_ITEM_CONTEXT_MENU, &CXmlJsonViewer::OnContextMenu, this);
}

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
    tree_->Freeze();
    tree_->DeleteAllItems();
    // The rows are depth first, so the open parents form a stack; the depth
    // is bounded by the parsers' limits.
    std::vector<wxTreeListItem> parents{tree_->GetRootItem()};
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!keep_[i]) continue;
        const XmlJsonRow& row = rows_[i];
        const size_t depth = static_cast<size_t>(std::max(row.Depth, 0));
        if (parents.size() > depth + 1) parents.resize(depth + 1);
        if (parents.size() < depth + 1) continue;  // its parent was filtered away: cannot happen, kept safe
        wxTreeListItem item = tree_->AppendItem(parents.back(), wxString::FromUTF8(row.Name));
        tree_->SetItemText(item, 1, wxString::FromUTF8(row.Value));
        tree_->SetItemText(item, 2, wxString::FromUTF8(row.Kind));
        parents.push_back(item);
    }
    tree_->Thaw();
    // Every row is created open; Collapse All closes them until the next load.
    ExpandOrCollapseAll(true);
}

void CXmlJsonViewer::ExpandOrCollapseAll(bool expand) {
    tree_->Freeze();
    for (wxTreeListItem item = tree_->GetFirstItem(); item.IsOk(); item = tree_->GetNextItem(item)) {
        if (!tree_->GetFirstChild(item).IsOk()) continue;
        if (expand) tree_->Expand(item);
        else tree_->Collapse(item);
    }
    tree_->Thaw();
}

void CXmlJsonViewer::RunCommand(int command, const std::string& cellText) {
    switch (command) {
        case kXmlJsonExpandAll:
            expandAll_ = true;
            ExpandOrCollapseAll(true);
            break;
        case kXmlJsonCollapseAll:
            expandAll_ = false;
            ExpandOrCollapseAll(false);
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

void CXmlJsonViewer::OnContextMenu(wxTreeListEvent& event) {
    const std::string cell = RowCellText(tree_, event.GetItem());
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

void CXmlJsonViewer::ApplyTheme() { PaintWithAppColours({this, filter_, tree_->GetView()}); }

}  // namespace corvane
