#pragma once

// The tool button as it is reached without the mouse. The bar makes its buttons for the mouse
// alone: they take no focus, Enter does nothing on them, and assistive technology hears the
// button's own shortcut, which the bar's button does not have (the shortcut is its action's).

#include <QString>

class QToolButton;

namespace tolvane {

// Has assistive technology read every button that a tool bar makes for its action as a push
// button pressed with its action's shortcut. Called before the bar makes its buttons: an
// interface is made once for each object, when it is first asked for.
void installToolButtonAccess();
// Makes `button` a stop of the window's Tab order, with a focus mark that stands out from the
// bar, where Space and Enter do what a click does,
// and gives assistive technology its `name` (its action's shortcut comes through
// installToolButtonAccess()). Nothing of it shows: no caption, no tooltip.
void makeReachable(QToolButton &button, const QString &name);

} // namespace tolvane
