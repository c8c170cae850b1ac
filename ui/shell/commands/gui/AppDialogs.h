#pragma once
// The application's small dialogs: the guided-introduction offer, the
// missed-features form, the About box, the three shared-log dialogs and the
// update popup. Each is a thin window; what happens with its answer is the
// caller's.

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/toolkit/gui/ThemedDialog.h"

class wxButton;
class wxStaticText;

namespace corvane {

class UiDispatcher;
namespace gui { class Prompts; }

enum AppDialogIds : int {
    kChatBookNow = 1167,
    kChatNoThanks = 1166,
    kEditDescription = 1193,
    kEditEmail = 1080,
    kShareLogCopy = 1194,
    kShareLogIdEdit = 1193,
    kAboutCloseText = 1091,
    kUpdatePopupDownload = 32781,
    kUpdatePopupClose = 32780,
};

// Ends a dialog shown modally, or hides one shown modeless (window tests).
void FinishDialog(wxDialog* dialog, int code);

// The offer of a free guided introduction: 1167 book now, 1166 no thanks.
class CChatDlg final : public CThemedDialog {
public:
    explicit CChatDlg(wxWindow* parent);
    void ApplyTheme() override;
    // Runs modally; 1167, 1166 or wxID_CANCEL.
    int Run();

private:
    wxButton* book_ = nullptr;
    wxButton* noThanks_ = nullptr;
};

// The missed-features form: OK only from ten characters of description on.
class CMissedFeatures final : public wxDialog {
public:
    explicit CMissedFeatures(wxWindow* parent);
    std::string Description() const;
    std::string Email() const;
    wxTextCtrl* DescriptionEdit() const { return description_; }
    wxTextCtrl* EmailEdit() const { return email_; }
    wxButton* OkButton() const { return ok_; }

private:
    void UpdateOk();
    wxTextCtrl* description_ = nullptr;
    wxTextCtrl* email_ = nullptr;
    wxButton* ok_ = nullptr;
};

// The About box: system colours, a background picture of our own, the
// version texts; dragged by any point of its body.
class CAboutDlg final : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent);
    // What a press, moves and a release do (tests send them as the mouse would).
    void BeginDrag(const wxPoint& screen);
    void DragTo(const wxPoint& screen);
    void EndDrag();

private:
    void OnPaint(wxPaintEvent& event);
    void Hook(wxWindow* window);
    bool dragging_ = false;
    wxPoint dragStart_;
    wxPoint windowStart_;
};

// Share logs: the explanation with Share and Cancel.
class CShareLogs final : public wxDialog {
public:
    explicit CShareLogs(wxWindow* parent);
};

// The difference of two compared files as text, for a system without a
// graphical compare program: the note names the program to install for a
// side-by-side view. Modeless; it destroys itself when closed.
class CCompareTextDlg final : public wxDialog {
public:
    CCompareTextDlg(wxWindow* parent, const std::string& difference, const std::string& note);
    wxTextCtrl* TextView() const { return text_; }

private:
    wxTextCtrl* text_ = nullptr;
};

// The ID of the shared logs; Copy puts it on the clipboard and closes.
class CShareLogsDone final : public wxDialog {
public:
    CShareLogsDone(wxWindow* parent, gui::Prompts& prompts, const std::string& id);
    void OnCopy();

private:
    gui::Prompts& prompts_;
    wxTextCtrl* edit_ = nullptr;
};

// Asks for the ID of logs to open.
class CShareLogsImport final : public wxDialog {
public:
    explicit CShareLogsImport(wxWindow* parent);
    std::string Id() const;
    wxTextCtrl* IdEdit() const { return edit_; }

private:
    wxTextCtrl* edit_ = nullptr;
};

// The update popup: 250 pixels wide and the text's height plus 101 high,
// fading in over 300 ms, kept for 30 s, with a download and a close item.
inline constexpr int kUpdatePopupWidth = 250;
inline constexpr int kUpdatePopupExtraHeight = 101;
inline constexpr uint32_t kUpdatePopupFadeMs = 300;
inline constexpr uint32_t kUpdatePopupShowMs = 30000;

// The command an item of the update popup runs: the download page (166)
// for the download item; 0 for the close item, which only closes it.
int UpdatePopupItemCommand(int item);

class CUpdatePopup final : public wxFrame {
public:
    // `onItem` gets 32781 (download) or 32780 (close) when an item is pressed.
    CUpdatePopup(wxWindow* owner, UiDispatcher& dispatcher, const std::string& text,
                 std::function<void(int item)> onItem);
    ~CUpdatePopup() override;
    int TextHeight() const { return textHeight_; }
    // The item a button of the popup stands for; 0 for any other window.
    int ItemOf(const wxWindow* button) const;
    void PressItem(int item);
    // Closes it now (destroyed by the toolkit later).
    void ClosePopup();

private:
    void Fade(int stepsLeft);
    UiDispatcher& dispatcher_;
    std::function<void(int)> onItem_;
    std::vector<std::pair<const wxWindow*, int>> items_;
    int textHeight_ = 0;
    uint64_t closeTimer_ = 0;
    uint64_t fadeTimer_ = 0;
    bool closing_ = false;
    std::shared_ptr<CUpdatePopup*> alive_;
};

}  // namespace corvane
