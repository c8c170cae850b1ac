#pragma once
// What the tool dialogs share beyond the shell's pane base.

#include <functional>

#include "ui/views/panes/PaneBaseDlg.h"

class wxButton;
class wxSizer;

namespace corvane {

// The OK and Cancel row of a top-level tool dialog, at the right under
// `sizer`: OK runs `onOk`, Cancel ends a modal run. Returns the OK button.
wxButton* AddOkCancelRow(CThemedDialog* dialog, wxSizer* sizer, std::function<void()> onOk);

}  // namespace corvane
