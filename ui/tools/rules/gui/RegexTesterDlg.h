#pragma once
// The regular-expression tester: a pattern tried on a text of the selected
// transaction or on typed text, with the result and the replaced text. The
// search waits for a short pause in typing and runs within the rules' regex
// budgets.

#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <optional>
#include <string>

#include "ui/toolkit/gui/ThemedDialog.h"
#include "ui/tools/rules/RegexTesterModel.h"
#include "ui/tools/rules/gui/TextEditors.h"

namespace corvane {

class CRegexTesterDlg : public CThemedDialog {
public:
    // `transaction`: the selected transaction's texts, or nothing.
    explicit CRegexTesterDlg(std::optional<TesterTransactionTexts> transaction = std::nullopt);

    bool Create(wxWindow* parent);

    // Set before showing, read after OK.
    int SourceIndex = 0;
    std::string SearchPattern;
    std::string ReplacementPattern;

    // Runs a waiting search at once.
    void RunPendingSearch();
    void OnOk();

    wxChoice* SourceChoice() const { return source_; }
    wxTextCtrl* PatternBox() const { return pattern_; }
    wxTextCtrl* ReplacementBox() const { return replacement_; }
    CSyntaxEditControl* InputEditor() const { return input_; }
    CSyntaxEditControl* OutputEditor() const { return output_; }
    wxStaticText* ResultLabel() const { return result_; }
    bool Found() const { return found_; }
    bool SearchWaiting() const { return timer_.IsRunning(); }

    void ApplyTheme() override;

private:
    void OnSourceChanged();
    void ScheduleSearch();
    void RunSearch();
    TesterText CurrentText() const;
    void ColourResult();

    std::optional<TesterTransactionTexts> transaction_;
    wxChoice* source_ = nullptr;
    wxTextCtrl* pattern_ = nullptr;
    wxTextCtrl* replacement_ = nullptr;
    CSyntaxEditControl* input_ = nullptr;
    CSyntaxEditControl* output_ = nullptr;
    wxStaticText* result_ = nullptr;
    wxTimer timer_;
    bool found_ = false;
};

}  // namespace corvane
