#include "ui/tools/rules/gui/TextEditors.h"

#include "ui/toolkit/EditorModel.h"

namespace corvane {

CSyntaxEditControl* CreateRuleTextEditor(wxWindow* parent, int id, bool wordWrap, bool readOnly) {
    CSyntaxEditControl* editor = CSyntaxEditControl::CreateControl(parent, id, readOnly);
    if (!editor) return nullptr;
    editor->ShowLineNumbers(false);
    editor->ShowFoldMargin(false);
    editor->SetWordWrap(wordWrap);
    editor->SetLanguage(kEditorLanguagePlain);
    return editor;
}

std::string RuleEditorText(const CSyntaxEditControl* editor) { return editor->GetText(); }

void SetRuleEditorText(CSyntaxEditControl* editor, const std::string& text) {
    editor->SetText(text, editor->GetLanguage());
}

}  // namespace corvane
