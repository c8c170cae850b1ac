#pragma once
// The editor's find dialog: a search text, match case and whole word, up or
// down. One find dialog is shown at a time in the whole program; the grids'
// find shares that place.

#include <functional>
#include <string>

#include "ui/toolkit/gui/ThemedDialog.h"

class wxStaticText;
class wxTextCtrl;

namespace corvane {

namespace gui {
class FlatButton;
}

inline constexpr int kFindTextDialogId = 151;
inline constexpr int kFindLabelId = 1014;
inline constexpr int kFindTextId = 1018;
inline constexpr int kFindMatchCaseId = 1020;
inline constexpr int kFindWholeWordId = 1021;
inline constexpr int kFindUpId = 1016;
inline constexpr int kFindDownId = 1017;
inline constexpr int kFindNextButtonId = 1019;

class CFindTextDlg : public CThemedDialog {
public:
    // Asked to search with the dialog's settings.
    using FindHandler = std::function<void(const std::string& text, bool matchCase, bool wholeWord, bool down)>;
    // Asked when the dialog hides, so the owner can take the focus back.
    using HideHandler = std::function<void()>;

    CFindTextDlg(FindHandler find, HideHandler hidden);
    ~CFindTextDlg() override;

    // Creates the top-level window over `owner`.
    bool Create(wxWindow* owner);
    // Shows the dialog as the one current find dialog (hiding any other),
    // with `selection` as its search text when that is not empty.
    void ShowFind(const std::string& selection);
    void HideFind();
    // Searches with the dialog's settings; an empty text shows the dialog instead.
    void FindNext();

    std::string SearchText() const;
    void SetSearchText(const std::string& text);
    bool MatchCase() const;
    bool WholeWord() const;
    bool SearchDown() const;
    void SetOptions(bool matchCase, bool wholeWord, bool down);
    bool IsShownNow() const;

    void ApplyTheme() override;

    // The find dialog shown last, or null.
    static CFindTextDlg* Current();

private:
    void Build();

    FindHandler find_;
    HideHandler hidden_;
    wxStaticText* label_ = nullptr;
    wxTextCtrl* text_ = nullptr;
    gui::FlatButton* matchCase_ = nullptr;
    gui::FlatButton* wholeWord_ = nullptr;
    gui::FlatButton* up_ = nullptr;
    gui::FlatButton* down_ = nullptr;
    gui::FlatButton* next_ = nullptr;
    gui::FlatButton* cancel_ = nullptr;
};

}  // namespace corvane
