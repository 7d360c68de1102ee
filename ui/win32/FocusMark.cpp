#include "FocusMark.h"

#include "FormScale.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

    // WCAG 2's least contrast for what shows a control's state, its focus among them.
    constexpr double leastContrast = 3.0;
    // The frame's thickness at 96 DPI. It lies along the button's edge, over the hot look's
    // own: the bar draws the picture a few pixels in from the edge, which at every scale
    // leaves a line of the face between the two.
    constexpr int frameWidth = 1;

    double linear(BYTE value)
    {
        const double level = value / 255.0;
        return level <= 0.04045 ? level / 12.92 : std::pow((level + 0.055) / 1.055, 2.4);
    }

    double luminance(COLORREF colour)
    {
        return 0.2126 * linear(GetRValue(colour)) + 0.7152 * linear(GetGValue(colour))
            + 0.0722 * linear(GetBValue(colour));
    }

    bool showsTheFocus(const NMTBCUSTOMDRAW &draw)
    {
        const HWND toolBar = draw.nmcd.hdr.hwndFrom;
        if (::GetFocus() != toolBar)
            return false;
        const LRESULT index = ::SendMessageW(toolBar, TB_COMMANDTOINDEX, draw.nmcd.dwItemSpec, 0);
        return index >= 0 && index == ::SendMessageW(toolBar, TB_GETHOTITEM, 0, 0);
    }

    void drawFrame(HDC context, RECT rect, UINT dpi)
    {
        const int width = scaledSize(frameWidth, dpi);
        HBRUSH brush = ::CreateSolidBrush(
            focusMarkColour(::GetSysColor(COLOR_BTNFACE), ::GetSysColor(COLOR_BTNTEXT)));
        const RECT sides[] = {
            { rect.left, rect.top, rect.right, rect.top + width },
            { rect.left, rect.bottom - width, rect.right, rect.bottom },
            { rect.left, rect.top, rect.left + width, rect.bottom },
            { rect.right - width, rect.top, rect.right, rect.bottom },
        };
        for (const RECT &side : sides)
            ::FillRect(context, &side, brush);
        ::DeleteObject(brush);
    }

} // namespace

double contrastRatio(COLORREF colour, COLORREF other)
{
    const double first = luminance(colour);
    const double second = luminance(other);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

COLORREF focusMarkColour(COLORREF face, COLORREF text)
{
    if (contrastRatio(text, face) >= leastContrast)
        return text;
    const COLORREF black = RGB(0, 0, 0);
    const COLORREF white = RGB(255, 255, 255);
    return contrastRatio(black, face) >= contrastRatio(white, face) ? black : white;
}

LRESULT drawToolBarFocus(const NMTBCUSTOMDRAW &draw, UINT dpi)
{
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        return showsTheFocus(draw) ? CDRF_NOTIFYPOSTPAINT : CDRF_DODEFAULT;
    case CDDS_ITEMPOSTPAINT:
        drawFrame(draw.nmcd.hdc, draw.nmcd.rc, dpi);
        return CDRF_DODEFAULT;
    default:
        return CDRF_DODEFAULT;
    }
}

} // namespace tolvane
