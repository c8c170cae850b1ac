#pragma once
// The profiles dialog (list, New, Clone, Rename, Delete, Close) and the name dialog
// it asks names with. Both are thin windows over ProfilesDialogPresenter.

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <functional>
#include <optional>
#include <string>

#include "ui/toolkit/gui/ThemedDialog.h"
#include "ui/tools/rules/ProfilesDialogPresenter.h"

namespace corvane {

class CProfileNameDlg : public CThemedDialog {
public:
    bool Create(wxWindow* parent, const std::string& title, const std::string& initialName);
    wxTextCtrl* NameBox() const { return name_; }
    // The trimmed name, once OK was pressed.
    const std::optional<std::string>& Result() const { return result_; }
    void OnOk();
    void ApplyTheme() override;

private:
    wxTextCtrl* name_ = nullptr;
    std::optional<std::string> result_;
    bool limiting_ = false;
};

class CRulesProfilesDlg : public CThemedDialog {
public:
    CRulesProfilesDlg(RulesStore& store, RulePaneHost& host);
    bool Create(wxWindow* parent);

    // How names are asked: a modal CProfileNameDlg unless replaced.
    void SetNameAsker(ProfilesDialogPresenter::NameAsker ask) { ask_ = std::move(ask); }

    wxListBox* List() const { return list_; }
    wxButton* NewButton() const { return new_; }
    wxButton* CloneButton() const { return clone_; }
    wxButton* RenameButton() const { return rename_; }
    wxButton* DeleteButton() const { return delete_; }
    wxButton* CloseButton() const { return close_; }
    ProfilesDialogPresenter& Presenter() { return presenter_; }

    void OnNew();
    void OnClone();
    void OnRename();
    void OnDelete();
    void ApplyTheme() override;

private:
    void ShowList();
    void UpdateButtons();
    std::optional<std::string> AskName(std::string_view title, std::string_view initial);

    ProfilesDialogPresenter presenter_;
    ProfilesDialogPresenter::NameAsker ask_;
    wxListBox* list_ = nullptr;
    wxButton* new_ = nullptr;
    wxButton* clone_ = nullptr;
    wxButton* rename_ = nullptr;
    wxButton* delete_ = nullptr;
    wxButton* close_ = nullptr;
};

}  // namespace corvane
