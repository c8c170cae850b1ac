#pragma once
// The XML and JSON tabs' tree viewer: a filter box above a three-column tree
// (Name, Value, Type) built from the body's parsed tree. Right-click offers
// Copy Cell Text, Expand All, Collapse All and Save; "Expand All" also
// opens every later tree fully.

#include <wx/panel.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/HttpTransaction.h"
#include "ui/views/core/XmlJsonTree.h"

class wxTextCtrl;
class wxDataViewEvent;
class wxCommandEvent;

namespace corvane {
namespace gui {
class Prompts;
}
class TreeRowsView;

// Sent to the pane (the viewer's grandparent) to save the side's content.
inline constexpr int kSaveContentCommand = 33430;

enum XmlJsonMenuCommand : int {
    kXmlJsonExpandAll = 1000,
    kXmlJsonCollapseAll = 1001,
    kXmlJsonCopyCellText = 1002,
    kXmlJsonSave = 1003,
};

class CXmlJsonViewer : public wxPanel {
public:
    CXmlJsonViewer(wxWindow* parent, int id, gui::Prompts& prompts);
    ~CXmlJsonViewer() override;

    void LoadXml(std::string_view headerText, const TransactionMessage& message, bool stillStreaming);
    void LoadJson(std::string_view headerText, const TransactionMessage& message, bool stillStreaming);
    void Clear();
    void ApplyTheme();

    // The context menu's commands; the cell text is the right-clicked one.
    void RunCommand(int command, const std::string& cellText = {});
    void SetFilterText(const std::string& text);

    bool ExpandAllFlag() const { return expandAll_; }
    const std::vector<XmlJsonRow>& Rows() const { return rows_; }
    // The rows the filter keeps, in order.
    std::vector<XmlJsonRow> ShownRows() const;
    TreeRowsView& Tree() const { return *tree_; }

private:
    void Load(XmlJsonTreeNode root);
    void Repopulate();
    void OnFilterChanged(wxCommandEvent& event);
    void OnContextMenu(wxDataViewEvent& event);

    gui::Prompts& prompts_;
    wxTextCtrl* filter_ = nullptr;
    std::unique_ptr<TreeRowsView> tree_;
    std::vector<XmlJsonRow> rows_;
    std::vector<bool> keep_;
    bool expandAll_ = false;
    bool suppressFilter_ = false;
};

}  // namespace corvane
