#include "ui/toolkit/gui/SyntaxEditControl.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stc/stc.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/gui/WindowKit.h"
#include "ui/resources/Resources.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/gui/FindTextDlg.h"

namespace corvane {

wxDEFINE_EVENT(EVT_EDITOR_OPTIONS_CHANGED, wxCommandEvent);

namespace {

constexpr int kLineNumberMargin = 0;
constexpr int kFoldMargin = 1;
constexpr int kFoldMarginWidth = 16;
constexpr int kFoldMarginMask = 0xFE000000;
constexpr int kFontSize = 10;

// The caption menu 135 gives a command.
wxString MenuLabel(int command) {
    static const std::vector<resources::MenuItemResource> menu = resources::FindMenu(kEditorContextMenu);
    for (const auto& item : menu)
        if (item.command == command) return wxString::FromUTF8(item.caption);
    return wxString::Format("%d", command);
}

wxFont EditorFont() {
    return wxFont(wxFontInfo(kFontSize).Family(wxFONTFAMILY_TELETYPE).FaceName("Monospace"));
}

}  // namespace

CSyntaxEditControl::CSyntaxEditControl(IProfileStore* profile, bool readOnly)
    : profile_(profile ? profile : AppTheme::Instance().Profile()),
      readOnly_(readOnly),
      colors_(GetEditorThemeColors(GetAppTheme())) {}

// The find dialog's window is a child of this one and goes with it.
CSyntaxEditControl::~CSyntaxEditControl() = default;

CSyntaxEditControl* CSyntaxEditControl::CreateControl(wxWindow* parent, int id, bool readOnly,
                                                      IProfileStore* profile) {
    if (!parent) return nullptr;
    auto* control = new CSyntaxEditControl(profile, readOnly);
    if (!control->Build(parent, id)) {
        delete control;
        return nullptr;
    }
    return control;
}

CSyntaxEditControl* CSyntaxEditControl::CreateInPlaceOf(wxWindow* dialog, int placeholderId, bool readOnly,
                                                        IProfileStore* profile) {
    if (!dialog) return nullptr;
    wxWindow* placeholder = dialog->FindWindow(placeholderId);
    if (!placeholder || placeholder == dialog) return nullptr;
    wxWindow* parent = placeholder->GetParent();
    const wxRect rect = placeholder->GetRect();
    wxSizer* sizer = placeholder->GetContainingSizer();
    CSyntaxEditControl* control = CreateControl(parent, placeholderId, readOnly, profile);
    if (!control) return nullptr;
    if (sizer) sizer->Replace(placeholder, control, true);
    placeholder->Destroy();
    control->ShowLineNumbers(false);
    control->ShowFoldMargin(false);
    control->SetSize(rect);
    return control;
}

bool CSyntaxEditControl::Build(wxWindow* parent, int id) {
    if (!Create(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN | wxNO_BORDER))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);  // the editor covers everything
    vbar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    hbar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
    vbar_->Hide();
    hbar_->Hide();
    editor_ = new wxStyledTextCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    // The editor keeps its scroll state in our bars instead of its own.
    editor_->SetVScrollBar(vbar_);
    editor_->SetHScrollBar(hbar_);
    editor_->SetLexer(kLexerNull);
    editor_->SetCodePage(wxSTC_CP_UTF8);
    editor_->SetWrapVisualFlags(wxSTC_WRAPVISUALFLAG_END);
    editor_->SetScrollWidth(1);
    editor_->SetScrollWidthTracking(true);
    editor_->UsePopUp(wxSTC_POPUP_NEVER);
    if (!readOnly_) {
        editor_->SetCaretWidth(2);
        editor_->SetCaretStyle(wxSTC_CARETSTYLE_LINE);
    }
    const EditorSettings settings =
        profile_ ? LoadEditorSettings(*profile_, GetId()) : EditorSettings{};
    wrap_ = EditorWrapState(settings.wrap);
    SetWordWrap(settings.wrap);
    ShowLineNumbers(settings.lineNumbers);
    ShowFoldMargin(settings.foldMargin);
    const wxFont font = EditorFont();
    editor_->StyleSetFont(wxSTC_STYLE_DEFAULT, font);
    editor_->StyleSetFont(wxSTC_STYLE_LINENUMBER, font);

    editor_->Bind(wxEVT_CONTEXT_MENU, &CSyntaxEditControl::OnContextMenu, this);
    editor_->Bind(wxEVT_KEY_DOWN, &CSyntaxEditControl::OnKeyDown, this);
    editor_->Bind(wxEVT_STC_MARGINCLICK, &CSyntaxEditControl::OnMarginClick, this);
    editor_->Bind(wxEVT_STC_UPDATEUI, [this](wxStyledTextEvent& event) {
        UpdateScrollBarVisibility();
        event.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { RecalcLayout(); });
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { wxPaintDC dc(this); });
    for (wxScrollBar* bar : {vbar_, hbar_}) {
        for (const auto& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                                 wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                                 wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
            bar->Bind(type, &CSyntaxEditControl::OnScrollBar, this);
    }

    ApplyTheme();
    RecalcLayout();
    editor_->SetReadOnly(readOnly_);
    return true;
}

void CSyntaxEditControl::ApplyTheme() {
    if (!editor_) return;
    const int theme = GetAppTheme();
    colors_ = GetEditorThemeColors(theme);
    const wxColour back = gui::ToColour(colors_.background);
    const wxColour text = gui::ToColour(colors_.text);
    editor_->StyleSetForeground(wxSTC_STYLE_DEFAULT, text);
    editor_->StyleSetBackground(wxSTC_STYLE_DEFAULT, back);
    editor_->StyleClearAll();
    editor_->SetIndentationGuides(wxSTC_IV_LOOKBOTH);
    editor_->SetFoldMarginColour(true, back);
    editor_->SetFoldMarginHiColour(true, back);
    editor_->SetSelBackground(true, gui::ToColour(colors_.selection));
    editor_->SetCaretForeground(text);
    SetBackgroundColour(back);
    for (wxScrollBar* bar : {vbar_, hbar_}) {
        bar->SetBackgroundColour(back);
        bar->Refresh();
    }
    SetLanguage(language_);
    UpdateLineNumberWidth();
    Refresh();
}

void CSyntaxEditControl::SetLanguage(int language) {
    language_ = language;
    if (!editor_) return;
    const EditorLexerSetup setup = GetEditorLanguage(language);
    editor_->SetLexer(setup.lexer);
    for (int i = 0; i < static_cast<int>(setup.keywords.size()); ++i) editor_->SetKeyWords(i, setup.keywords[i]);
    ApplyFoldSettings();
    ApplyStyles();
    editor_->Colourise(0, -1);
}

void CSyntaxEditControl::ApplyFoldSettings() {
    for (const auto& [name, value] : GetEditorFoldProperties()) editor_->SetProperty(name, value);
    editor_->SetMarginType(kFoldMargin, wxSTC_MARGIN_SYMBOL);
    editor_->SetMarginMask(kFoldMargin, kFoldMarginMask);
    editor_->SetMarginSensitive(kFoldMargin, true);
    const struct {
        int marker;
        int symbol;
    } markers[] = {
        {wxSTC_MARKNUM_FOLDEROPEN, wxSTC_MARK_BOXMINUS},
        {wxSTC_MARKNUM_FOLDER, wxSTC_MARK_BOXPLUS},
        {wxSTC_MARKNUM_FOLDERSUB, wxSTC_MARK_VLINE},
        {wxSTC_MARKNUM_FOLDERTAIL, wxSTC_MARK_LCORNER},
        {wxSTC_MARKNUM_FOLDEREND, wxSTC_MARK_BOXPLUSCONNECTED},
        {wxSTC_MARKNUM_FOLDEROPENMID, wxSTC_MARK_BOXMINUSCONNECTED},
        {wxSTC_MARKNUM_FOLDERMIDTAIL, wxSTC_MARK_TCORNER},
    };
    const wxColour fore = gui::ToColour(colors_.background);
    const wxColour back = gui::ToColour(colors_.marker);
    for (const auto& m : markers) editor_->MarkerDefine(m.marker, m.symbol, fore, back);
    editor_->SetFoldFlags(wxSTC_FOLDFLAG_LINEAFTER_CONTRACTED);
}

void CSyntaxEditControl::ApplyStyles() {
    const auto styles = GetEditorStyles(language_, GetAppTheme());
    for (int s = 0; s < kEditorStyleCount; ++s) {
        editor_->StyleSetForeground(s, gui::ToColour(styles[s].fore));
        editor_->StyleSetBackground(s, gui::ToColour(styles[s].back));
    }
}

void CSyntaxEditControl::SetText(std::string_view text, int language, bool noWrap, bool hideHexItem) {
    hideHexItem_ = hideHexItem;
    if (!editor_) return;
    const bool readOnly = editor_->GetReadOnly();
    editor_->SetReadOnly(false);
    SetLanguage(language);
    editor_->ClearAll();
    editor_->AddTextRaw(text.data(), static_cast<int>(text.size()));
    if (noWrap != wrap_.ForcedOff()) {
        wrap_.SetTextNoWrap(noWrap);
        editor_->SetWrapMode(wrap_.Wrapping() ? wxSTC_WRAP_CHAR : wxSTC_WRAP_NONE);
    }
    UpdateLineNumberWidth();
    editor_->SetReadOnly(readOnly);
    editor_->GotoPos(0);
    editor_->EmptyUndoBuffer();
}

void CSyntaxEditControl::ClearText() {
    if (!editor_) return;
    const bool forced = wrap_.ForcedOff();
    SetText({}, kEditorLanguagePlain, forced, hideHexItem_);
    editor_->SetScrollWidth(1);
    editor_->SetScrollWidthTracking(true);
}

std::string CSyntaxEditControl::GetText() const {
    if (!editor_) return {};
    const wxCharBuffer raw = editor_->GetTextRaw();
    const char* data = raw.data();
    if (!data) return {};
    const size_t length = std::min(raw.length(), static_cast<size_t>(editor_->GetLength()));
    std::string text(data, length);
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

void CSyntaxEditControl::SetWordWrap(bool on) {
    wrap_.SetWordWrap(on);
    if (editor_) editor_->SetWrapMode(on ? wxSTC_WRAP_CHAR : wxSTC_WRAP_NONE);
    if (profile_) (void)StoreEditorSetting(*profile_, "WrapMode", GetId(), on);
}

void CSyntaxEditControl::ShowLineNumbers(bool on) {
    lineNumbers_ = on;
    if (editor_) {
        editor_->SetMarginWidth(kLineNumberMargin, on ? 1 : 0);
        UpdateLineNumberWidth();
    }
    if (profile_) (void)StoreEditorSetting(*profile_, "LineNumbers", GetId(), on);
}

void CSyntaxEditControl::ShowFoldMargin(bool on) {
    foldMargin_ = on;
    if (editor_) editor_->SetMarginWidth(kFoldMargin, on ? FromDIP(kFoldMarginWidth) : 0);
    if (profile_) (void)StoreEditorSetting(*profile_, "FoldMargin", GetId(), on);
}

bool CSyntaxEditControl::HexViewSetting(IProfileStore* profile, int id) {
    // As the constructor chooses the store.
    IProfileStore* store = profile ? profile : AppTheme::Instance().Profile();
    return store ? LoadEditorSettings(*store, id).hexView : true;
}

bool CSyntaxEditControl::IsHexViewEnabled() const {
    return profile_ ? LoadEditorSettings(*profile_, GetId()).hexView : true;
}

void CSyntaxEditControl::UpdateLineNumberWidth() {
    if (!editor_ || editor_->GetMarginWidth(kLineNumberMargin) == 0) return;
    const std::string sample = LineNumberWidthText(editor_->GetLineCount());
    editor_->SetMarginWidth(kLineNumberMargin, editor_->TextWidth(wxSTC_STYLE_LINENUMBER, sample));
}

void CSyntaxEditControl::RecalcLayout() {
    if (!editor_) return;
    const wxSize client = GetClientSize();
    int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    if (bar <= 0) bar = vbar_->GetBestSize().x;
    const bool v = vbar_->IsShown();
    const bool h = hbar_->IsShown();
    const int editorWidth = std::max(0, client.x - (v ? bar : 0));
    const int editorHeight = std::max(0, client.y - (h ? bar : 0));
    if (v) vbar_->SetSize(client.x - bar, 0, bar, h ? client.y - bar : client.y);
    if (h) hbar_->SetSize(0, client.y - bar, client.x, bar);
    editor_->SetSize(0, 0, editorWidth, editorHeight);
}

void CSyntaxEditControl::UpdateScrollBarVisibility() {
    bool changed = false;
    for (wxScrollBar* bar : {vbar_, hbar_}) {
        const bool wanted = bar->GetThumbSize() > 0 && bar->GetRange() > bar->GetThumbSize();
        if (wanted != bar->IsShown()) {
            bar->Show(wanted);
            changed = true;
        }
    }
    // Laid out after the editor has finished its own update.
    if (changed) CallAfter([this] { RecalcLayout(); });
}

void CSyntaxEditControl::OnScrollBar(wxScrollEvent& event) {
    // The bars are ours; the editor scrolls itself from their events.
    wxScrollEvent copy(event);
    editor_->GetEventHandler()->ProcessEvent(copy);
}

void CSyntaxEditControl::SetOwnerCommand(bool on, wxWindow* owner) {
    ownerCommand_ = on;
    owner_ = owner;
}

EditorMenuState CSyntaxEditControl::MenuState() const {
    EditorMenuState state;
    if (editor_) {
        state.hasSelection = editor_->GetSelectionStart() != editor_->GetSelectionEnd();
        state.readOnly = editor_->GetReadOnly();
    }
    state.wrapping = wrap_.Wrapping();
    state.wrapForcedOff = wrap_.ForcedOff();
    state.hexView = IsHexViewEnabled();
    state.hideHexItem = hideHexItem_;
    state.hasOwnerCommand = ownerCommand_;
    return state;
}

wxMenu* CSyntaxEditControl::BuildContextMenu() const {
    auto* menu = new wxMenu;
    for (const EditorMenuItem& item : BuildEditorContextMenu(MenuState())) {
        const bool checkable = item.id == kCmdWordWrap || item.id == kCmdHexView;
        if (item.id == kCmdWordWrap || item.id == kCmdOwnerCommand) menu->AppendSeparator();
        const int menuId = gui::MenuIdOfCommand(item.id);
        wxMenuItem* added = checkable ? menu->AppendCheckItem(menuId, MenuLabel(item.id))
                                      : menu->Append(menuId, MenuLabel(item.id));
        if (checkable) added->Check(item.checked);
        added->Enable(item.enabled);
    }
    return menu;
}

void CSyntaxEditControl::OnContextMenu(wxContextMenuEvent& event) {
    std::unique_ptr<wxMenu> menu(BuildContextMenu());
    wxPoint at = event.GetPosition();
    at = at == wxDefaultPosition ? wxDefaultPosition : editor_->ScreenToClient(at);
    std::vector<int> commands;
    for (const EditorMenuItem& item : BuildEditorContextMenu(MenuState())) commands.push_back(item.id);
    const int chosen = menuPopup_ ? menuPopup_(*menu) : editor_->GetPopupMenuSelectionFromUser(*menu, at);
    if (chosen != wxID_NONE) OnEditorCommand(gui::CommandOfMenuId(chosen, commands));
}

void CSyntaxEditControl::OnEditorCommand(int command) {
    if (!editor_) return;
    switch (command) {
        case kCmdCopy: editor_->Copy(); break;
        case kCmdPaste: editor_->Paste(); break;
        case kCmdSelectAll: editor_->SelectAll(); break;
        case kCmdWordWrap:
            // The item is greyed while the shown text forces wrapping off.
            if (!wrap_.ForcedOff()) SetWordWrap(editor_->GetWrapMode() != wxSTC_WRAP_CHAR);
            break;
        case kCmdLineNumbers: ShowLineNumbers(!lineNumbers_); break;
        case kCmdCodeFolding: ShowFoldMargin(!foldMargin_); break;
        case kCmdHexView: ToggleHexView(); break;
        case kCmdFind: ShowFind(); break;
        case kCmdFindNext:
            if (find_ && !find_->SearchText().empty())
                find_->FindNext();
            else
                ShowFind();
            break;
        case kCmdOwnerCommand: {
            wxWindow* target = owner_ ? owner_ : GetParent();
            if (!target) break;
            wxCommandEvent forwarded(wxEVT_MENU, gui::MenuIdOfCommand(kCmdOwnerCommand));
            forwarded.SetInt(kCmdOwnerCommand);
            forwarded.SetEventObject(this);
            target->GetEventHandler()->ProcessEvent(forwarded);
            break;
        }
        default: break;
    }
}

void CSyntaxEditControl::ToggleHexView() {
    const bool on = !IsHexViewEnabled();
    if (profile_) (void)StoreEditorSetting(*profile_, "HexView", GetId(), on);
    UpdateLineNumberWidth();
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!top) top = wxGetTopLevelParent(this);
    if (!top) return;
    wxCommandEvent changed(EVT_EDITOR_OPTIONS_CHANGED, WM_EDITOR_OPTIONS_CHANGED);
    changed.SetEventObject(this);
    changed.SetInt(on ? 1 : 0);
    top->GetEventHandler()->AddPendingEvent(changed);
}

bool CSyntaxEditControl::HandleAcceleratorKey(bool ctrl, int keyCode) {
    for (const EditorAccelerator& a : GetEditorAccelerators()) {
        const int key = a.key == kKeyF3 ? WXK_F3 : a.key;
        if (a.ctrl == ctrl && key == keyCode) {
            OnEditorCommand(a.command);
            return true;
        }
    }
    return false;
}

void CSyntaxEditControl::OnKeyDown(wxKeyEvent& event) {
    const bool ctrl = event.GetModifiers() == wxMOD_CONTROL;
    const bool plain = event.GetModifiers() == wxMOD_NONE;
    if ((ctrl || plain) && HandleAcceleratorKey(ctrl, event.GetKeyCode())) return;
    event.Skip();
}

CSyntaxEditControl* FocusedSyntaxEditor() {
    for (wxWindow* window = wxWindow::FindFocus(); window; window = window->GetParent()) {
        if (auto* editor = dynamic_cast<CSyntaxEditControl*>(window)) return editor;
        if (window->IsTopLevel()) break;
    }
    return nullptr;
}

void CSyntaxEditControl::OnMarginClick(wxStyledTextEvent& event) {
    if (event.GetMargin() == kFoldMargin) editor_->ToggleFold(editor_->LineFromPosition(event.GetPosition()));
}

void CSyntaxEditControl::ShowFind() {
    if (!editor_) return;
    if (!find_) {
        find_ = new CFindTextDlg(
            [this](const std::string& text, bool matchCase, bool wholeWord, bool down) {
                FindNext(text, matchCase, wholeWord, down);
            },
            [this] {
                if (editor_) editor_->SetFocus();
            });
        if (!find_->Create(this)) {
            delete find_;
            find_ = nullptr;
            return;
        }
    }
    find_->ShowFind(editor_->GetSelectedText().utf8_string());
}

bool CSyntaxEditControl::FindNext(const std::string& text, bool matchCase, bool wholeWord, bool down) {
    if (!editor_ || text.empty()) return false;
    const long long length = editor_->GetLength();
    const long long selectionStart = editor_->GetSelectionStart();
    const EditorFindRange range =
        GetEditorFindRange(down, editor_->GetCurrentPos(), selectionStart, length);
    if (range.start < 0 || range.start > length) return false;
    int end = 0;
    const int found = editor_->FindText(static_cast<int>(range.start), static_cast<int>(range.end),
                                        wxString::FromUTF8(text), EditorFindFlags(matchCase, wholeWord), &end);
    if (found < 0) return false;
    editor_->SetFocus();
    editor_->GotoPos(found);
    editor_->SetSelection(found, end);
    return true;
}

}  // namespace corvane
