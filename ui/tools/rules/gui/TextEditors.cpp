#include "ui/tools/rules/gui/TextEditors.h"

namespace corvane {

wxStyledTextCtrl* CreateRuleTextEditor(wxWindow* parent, int id, bool wordWrap) {
    auto* editor = new wxStyledTextCtrl(parent, id);
    editor->SetLexer(wxSTC_LEX_NULL);
    editor->SetMarginWidth(0, 0);
    editor->SetMarginWidth(1, 0);
    editor->SetMarginWidth(2, 0);
    editor->SetWrapMode(wordWrap ? wxSTC_WRAP_WORD : wxSTC_WRAP_NONE);
    editor->SetEOLMode(wxSTC_EOL_CRLF);
    editor->SetCodePage(wxSTC_CP_UTF8);
    return editor;
}

std::string EditorText(const wxStyledTextCtrl* editor) { return editor->GetText().utf8_string(); }

void SetEditorText(wxStyledTextCtrl* editor, const std::string& text) {
    const bool readOnly = editor->GetReadOnly();
    editor->SetReadOnly(false);
    editor->SetText(wxString::FromUTF8(text));
    editor->SetReadOnly(readOnly);
}

void ThemeRuleTextEditor(wxStyledTextCtrl* editor, const wxColour& text, const wxColour& back) {
    editor->StyleSetForeground(wxSTC_STYLE_DEFAULT, text);
    editor->StyleSetBackground(wxSTC_STYLE_DEFAULT, back);
    editor->StyleClearAll();
    editor->SetCaretForeground(text);
}

}  // namespace corvane
