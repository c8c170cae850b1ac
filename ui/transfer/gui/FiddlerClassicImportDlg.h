#pragma once
// The Fiddler Classic import wizard: the located and added sources with what
// each brings, the default filter rules option, the status line, Add files,
// Import and Cancel (also Escape). A thin view over FiddlerImportWizardModel;
// boxes and pickers go through gui::Prompts, the commit through the frame's
// start callback.

#include <memory>

#include "platform/gui/Prompts.h"
#include "ui/toolkit/gui/ThemedDialog.h"
#include "ui/transfer/FiddlerImportWizardModel.h"

class wxCheckBox;
class wxListCtrl;
class wxStaticText;

namespace corvane {

namespace gui {
class FlatButton;
}

inline constexpr int kFiddlerImportDialogId = 323;
inline constexpr int kFiddlerImportStatusId = 1251;
inline constexpr int kFiddlerImportSourceListId = 1252;
inline constexpr int kFiddlerImportImportId = 1257;
inline constexpr int kFiddlerImportAddFilesId = 1268;
inline constexpr int kFiddlerImportDefaultFilterId = 1269;
inline constexpr int kFiddlerImportCancelId = 1270;

class CFiddlerClassicImportDlg : public CThemedDialog {
public:
    // `platform` locates the installation (the real system when null).
    CFiddlerClassicImportDlg(gui::Prompts& prompts, ImportDestinationSnapshot snapshot,
                             std::shared_ptr<const RulesCatalog> catalog, FiddlerImportWizardModel::StartApply start,
                             FiddlerClassicLocatorPlatform* platform = nullptr);

    bool Create(wxWindow* parent);
    void ApplyTheme() override;

    // The controls' handlers, as the buttons and the check box call them.
    void OnAddFiles();
    void OnDefaultFilterRulesClicked();
    void OnImport();
    // The frame's report once the commit has finished: the parts that
    // succeeded and the outcome (low byte of `bits`); the outcome box
    // follows on the next turn of the loop, then the dialog closes.
    void OnApplyFinished(uint32_t count, uint32_t bits);
    // Closing the window: refused while the import is being applied.
    bool OnCancel();

    const FiddlerImportWizardModel& model() const { return model_; }
    wxListCtrl* sourceList() const { return list_; }
    wxCheckBox* defaultFilterRules() const { return check_; }
    gui::FlatButton* importButton() const { return import_; }
    gui::FlatButton* cancelButton() const { return cancel_; }
    wxStaticText* statusText() const { return status_; }

private:
    void Refresh();
    void ShowOutcome();
    void EndWith(int code);

    gui::Prompts& prompts_;
    FiddlerImportWizardModel model_;
    FiddlerImportWizardModel::StartApply start_;
    FiddlerClassicLocatorPlatform* platform_;
    wxListCtrl* list_ = nullptr;
    wxCheckBox* check_ = nullptr;
    wxStaticText* status_ = nullptr;
    gui::FlatButton* add_ = nullptr;
    gui::FlatButton* import_ = nullptr;
    gui::FlatButton* cancel_ = nullptr;
};

}  // namespace corvane
