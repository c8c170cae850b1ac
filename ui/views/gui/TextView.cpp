#include "ui/views/gui/TextView.h"

#include <wx/stc/stc.h>

#include <limits>

#include "platform/gui/WindowKit.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

int LexerFor(EditorLanguage language) {
    switch (language) {
        case EditorLanguage::Html: return wxSTC_LEX_HTML;
        case EditorLanguage::Xml: return wxSTC_LEX_XML;
        case EditorLanguage::Css: return wxSTC_LEX_CSS;
        case EditorLanguage::JavaScript:
        case EditorLanguage::Json: return wxSTC_LEX_CPP;
        case EditorLanguage::Ini: return wxSTC_LEX_PROPERTIES;
        case EditorLanguage::Text: break;
    }
    return wxSTC_LEX_NULL;
}

}  // namespace

wxStyledTextCtrl* CreateReadOnlyTextView(wxWindow* parent, int id) {
    auto* view = new wxStyledTextCtrl(parent, id);
    view->SetCodePage(wxSTC_CP_UTF8);
    view->SetMarginWidth(1, 0);
    view->SetReadOnly(true);
    view->SetUseHorizontalScrollBar(true);
    ApplyTextViewTheme(view);
    return view;
}

void SetTextViewBytes(wxStyledTextCtrl* view, std::string_view bytes, EditorLanguage language, bool wrapOff) {
    view->SetReadOnly(false);
    view->ClearAll();
    view->SetLexer(LexerFor(language));
    // Scintilla counts in int; a longer text is shown up to what it holds.
    const size_t shown = std::min(bytes.size(), static_cast<size_t>(std::numeric_limits<int>::max()));
    if (shown > 0) view->AppendTextRaw(bytes.data(), static_cast<int>(shown));
    view->SetWrapMode(wrapOff ? wxSTC_WRAP_NONE : wxSTC_WRAP_WORD);
    view->EmptyUndoBuffer();
    view->SetReadOnly(true);
    view->GotoPos(0);
}

void ApplyTextViewTheme(wxStyledTextCtrl* view) {
    const wxColour back = gui::ToColour(GetAppBackColor());
    const wxColour text = gui::ToColour(GetAppTextColor());
    view->StyleSetBackground(wxSTC_STYLE_DEFAULT, back);
    view->StyleSetForeground(wxSTC_STYLE_DEFAULT, text);
    view->StyleClearAll();
    view->SetCaretForeground(text);
    view->Refresh();
}

}  // namespace corvane
