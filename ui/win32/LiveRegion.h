#pragma once

// A control whose text changes away from the keyboard's focus, made known to assistive
// technology: a screen reader reads a live region when it changes, without the focus going
// there. UI Automation takes the live setting from an annotation on the window (IAccPropServices);
// MSAA clients hear the name change.

#include "WindowsApi.h"

namespace tolvane {

// Marks `window`'s client object as a polite live region (it is read once the reader is done
// with what it says). False where the system keeps no annotations; the events still go out.
bool makeLiveRegion(HWND window);
// Takes the annotation away again, before the window is destroyed.
void removeLiveRegion(HWND window);
// The window's text changed: EVENT_OBJECT_NAMECHANGE, and EVENT_OBJECT_LIVEREGIONCHANGED for
// UI Automation (Windows 8 and later; no older system listens for it).
void announceLiveChange(HWND window);

} // namespace tolvane
