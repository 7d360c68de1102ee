#pragma once

// The tool button's focus mark. A flat bar shows its focus only as the hot look of a button,
// whose edge stands out from the bar's face too little to be seen well (under Wine 2.8:1); the
// form draws a frame over the button while the bar has the keyboard, in a colour that stands
// out from the button face by at least 3:1, as thick as one pixel at 96 DPI is at the
// window's scale.

#include "WindowsApi.h"

#include <commctrl.h>

namespace tolvane {

// The contrast ratio of two colours, (L1 + 0.05) / (L2 + 0.05) from their relative luminances
// in sRGB, L1 the lighter: 1 to 21.
double contrastRatio(COLORREF colour, COLORREF other);

// The frame's colour on `face`: the buttons' text colour where it stands out by 3:1 (it does in
// every ordinary and high-contrast scheme), otherwise black or white, whichever stands out more.
COLORREF focusMarkColour(COLORREF face, COLORREF text);

// The tool bar's NM_CUSTOMDRAW, at `dpi`: the bar draws its buttons itself, and the form draws
// the frame over the one with the focus. The result is the one to return for the notification.
LRESULT drawToolBarFocus(const NMTBCUSTOMDRAW &draw, UINT dpi);

} // namespace tolvane
