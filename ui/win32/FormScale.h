#pragma once

// The form's sizes are pixels at 96 DPI (100 %). The window draws them at the DPI
// of the monitor it is on: it learns that DPI when it is made, and again from WM_DPICHANGED
// when it moves to a monitor of another scale (the program is per-monitor DPI aware, see
// tolvane.manifest, so the system does not stretch it as a picture).

#include "WindowsApi.h"

#include <commctrl.h>

namespace tolvane {

constexpr UINT defaultDpi = USER_DEFAULT_SCREEN_DPI;

// The icon, resource 1 (tolvane.rc): the tool button's picture and the window's, one image
// drawn for each size.
constexpr WORD iconResource = 1;
// The second tool button's pictures, icons 2 and 3: Play, and Stop while it plays.
constexpr WORD playIconResource = 2;
constexpr WORD stopIconResource = 3;

// The DPI the window draws at: GetDpiForWindow where the system has it (Windows 10 1607 and
// later); on an older system, which scales for one DPI, the screen's.
UINT windowDpi(HWND window);

// A size at 96 DPI, at `dpi`, rounded as Windows rounds sizes.
inline int scaledSize(int size, UINT dpi)
{
    return ::MulDiv(size, static_cast<int>(dpi), static_cast<int>(defaultDpi));
}

// What the form draws with at one DPI, each made for it: the form's and Memo1's fonts,
// ImageList1 with the tool button's picture, and the window's icons for its title bar and the
// task bar, each picture the icon's own image of that size. The object owns them all.
class ScaledResources {
public:
    ScaledResources(HINSTANCE instance, UINT dpi);
    ~ScaledResources();
    ScaledResources(const ScaledResources &) = delete;
    ScaledResources &operator=(const ScaledResources &) = delete;

    HFONT formFont = nullptr;
    HFONT memoFont = nullptr;
    HIMAGELIST ImageList1 = nullptr;
    HICON smallIcon = nullptr;
    HICON largeIcon = nullptr;
};

} // namespace tolvane
