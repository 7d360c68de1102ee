#include "FormScale.h"

#include "WideText.h"
#include "WindowTexts.h"

namespace tolvane {

namespace {

    // Both fonts are 12 pixels high at 96 DPI: the characters' height, without the leading.
    constexpr int fontPixels = 12;
    // The tool button's picture and the window's small icon are 16 x 16 at 96 DPI, its large
    // icon (the task bar's) 32 x 32.
    constexpr int pictureSize = 16;
    constexpr int largeIconSize = 32;

    // The face name is Shift-JIS bytes, as the form stores it.
    HFONT createFont(const char *name, BYTE pitchAndFamily, UINT dpi)
    {
        return ::CreateFontW(-scaledSize(fontPixels, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
            SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
            pitchAndFamily, shiftJisToWide(name).c_str());
    }

    // The icon's image of that size; the system picks the nearest and scales it only for a
    // size that was not drawn.
    HICON loadIcon(HINSTANCE instance, int size, WORD icon = iconResource)
    {
        return static_cast<HICON>(
            ::LoadImageW(instance, MAKEINTRESOURCEW(icon), IMAGE_ICON, size, size, 0));
    }

} // namespace

UINT windowDpi(HWND window)
{
    using GetDpiForWindowFunction = UINT(WINAPI *)(HWND);
    static const auto getDpiForWindow
        = reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void *>(
            ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow) {
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : defaultDpi;
}

ScaledResources::ScaledResources(HINSTANCE instance, UINT dpi)
    : formFont(createFont(windowTexts::formFontName, DEFAULT_PITCH | FF_DONTCARE, dpi))
    , memoFont(createFont(windowTexts::memoFontName, FIXED_PITCH | FF_MODERN, dpi))
    , smallIcon(loadIcon(instance, scaledSize(pictureSize, dpi)))
    , largeIcon(loadIcon(instance, scaledSize(largeIconSize, dpi)))
{
    const int size = scaledSize(pictureSize, dpi);
    ImageList1 = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 3, 0);
    if (ImageList1 && smallIcon)
        ImageList_AddIcon(ImageList1, smallIcon);
    // The list holds copies: the second button's icons go once added.
    for (const WORD icon : { playIconResource, stopIconResource }) {
        if (const HICON picture = loadIcon(instance, size, icon)) {
            if (ImageList1)
                ImageList_AddIcon(ImageList1, picture);
            ::DestroyIcon(picture);
        }
    }
}

ScaledResources::~ScaledResources()
{
    if (ImageList1)
        ImageList_Destroy(ImageList1);
    for (HICON icon : { smallIcon, largeIcon }) {
        if (icon)
            ::DestroyIcon(icon);
    }
    for (HFONT font : { formFont, memoFont }) {
        if (font)
            ::DeleteObject(font);
    }
}

} // namespace tolvane
