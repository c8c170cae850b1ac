#pragma once
// The content and raw tabs' read-only text view. The text arrives as bytes,
// so a body that is not valid UTF-8 still shows. One factory makes it, so
// the toolkit's syntax editor can take its place in one line.

#include <string_view>

#include "ui/toolkit/AppHelpers.h"

class wxWindow;
class wxStyledTextCtrl;

namespace corvane {

wxStyledTextCtrl* CreateReadOnlyTextView(wxWindow* parent, int id);
// Replaces the whole text; wrapping follows wrapOff.
void SetTextViewBytes(wxStyledTextCtrl* view, std::string_view bytes, EditorLanguage language, bool wrapOff);
void ApplyTextViewTheme(wxStyledTextCtrl* view);

}  // namespace corvane
