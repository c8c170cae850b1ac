#pragma once
// The text editors of the rule windows: the toolkit's syntax editor in plain
// text, with the two text operations the rule windows use.

#include <string>

#include "ui/toolkit/gui/SyntaxEditControl.h"

namespace corvane {

// A plain-text editor without line numbers or fold margin; word wrap on when
// asked.
CSyntaxEditControl* CreateRuleTextEditor(wxWindow* parent, int id, bool wordWrap, bool readOnly = false);

std::string RuleEditorText(const CSyntaxEditControl* editor);
// Shows `text` in the editor's language; a read-only editor takes it too.
void SetRuleEditorText(CSyntaxEditControl* editor, const std::string& text);

}  // namespace corvane
