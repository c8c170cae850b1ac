#pragma once
// The plain text editors of the rule windows. They stand where the toolkit's
// syntax editor goes; this one factory is what changes when it does.

#include <wx/stc/stc.h>

#include <string>

namespace corvane {

// A plain-text editor; word wrap on when asked.
wxStyledTextCtrl* CreateRuleTextEditor(wxWindow* parent, int id, bool wordWrap);

std::string EditorText(const wxStyledTextCtrl* editor);
void SetEditorText(wxStyledTextCtrl* editor, const std::string& text);
// The theme's colours on every style of the editor.
void ThemeRuleTextEditor(wxStyledTextCtrl* editor, const wxColour& text, const wxColour& back);

}  // namespace corvane
