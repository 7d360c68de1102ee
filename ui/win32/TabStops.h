#pragma once

// Tab and Shift+Tab between Memo1 and the tool bar's buttons, as between the controls of a
// dialog box: Memo1, each enabled button in turn, and Memo1 again.
// The form is no dialog box, and a multi-line edit control takes Tab as a character of its
// own; a tool bar is no tab stop by itself either. Here the tool bar takes the keyboard and
// shows its button hot while it has it (the mark of its focus), and Space or Enter on it does
// what a click does: the button's WM_COMMAND goes to the form.

#include "WindowsApi.h"

namespace tolvane {

// Subclasses both controls, for as long as they exist.
void makeTabStops(HWND memo, HWND toolBar);

} // namespace tolvane
