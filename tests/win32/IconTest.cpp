// tolvane.exe's icon as the system takes an image from it: the window asks for the button's
// picture and its small icon at 16 x 16 times the display's scale, and for its large icon at
// 32 x 32 times the scale (ui/win32/FormScale.cpp); at each scale that desktops offer, the
// image the system picks for that size must be the picture drawn for it (ui/icons), pixel for
// pixel, not a larger or smaller one scaled. The icon is read from the built program as a
// resource, with no window and no display.

#include "ParamName.h"
#include "ScreenPicture.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The icon's resource in tolvane.rc.
constexpr WORD iconResource = 1;

struct IconRow {
    const char *label;
    int size;
};

// The picture of ui/icons drawn for `size`.
std::string drawnPicture(int size)
{
    if (size == 16)
        return "exclamation.png";
    return "hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/tolvane.png";
}

// The program as a file of resources only: nothing of it runs.
class ProgramResources {
public:
    ProgramResources()
        : m_module(
            ::LoadLibraryExW(widePath(TOLVANE_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
    {
    }
    ~ProgramResources()
    {
        if (m_module)
            ::FreeLibrary(m_module);
    }
    ProgramResources(const ProgramResources &) = delete;
    ProgramResources &operator=(const ProgramResources &) = delete;
    HMODULE module() const { return m_module; }

private:
    // The build names the program with forward slashes, which LoadLibraryExW does not take.
    static std::wstring widePath(const std::string &path)
    {
        std::wstring wide = toWide(path);
        for (wchar_t &character : wide) {
            if (character == L'/')
                character = L'\\';
        }
        return wide;
    }
    HMODULE m_module;
};

// The icon's colour image as the system made it for `size`: 0xAARRGGBB, top row first, alpha
// not premultiplied (as a 32-bit icon holds it).
Picture iconImage(HMODULE module, int size)
{
    Picture picture;
    auto *icon = static_cast<HICON>(
        ::LoadImageW(module, MAKEINTRESOURCEW(iconResource), IMAGE_ICON, size, size, 0));
    if (!icon)
        return picture;
    ICONINFO info {};
    if (::GetIconInfo(icon, &info)) {
        BITMAP bitmap {};
        ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        picture.width = bitmap.bmWidth;
        picture.height = bitmap.bmHeight;
        picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
        BITMAPINFO format {};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = picture.width;
        format.bmiHeader.biHeight = -picture.height; // top row first
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        HDC screen = ::GetDC(nullptr);
        ::GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(picture.height),
            picture.pixels.data(), &format, DIB_RGB_COLORS);
        ::ReleaseDC(nullptr, screen);
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
    }
    ::DestroyIcon(icon);
    return picture;
}

class ProgramIcon : public testing::TestWithParam<IconRow> { };

TEST_P(ProgramIcon, ImageForTheSizeIsThePictureDrawnForIt)
{
    const int size = GetParam().size;
    ProgramResources program;
    ASSERT_NE(program.module(), nullptr) << TOLVANE_EXE;
    const Picture drawn = iconPicture(drawnPicture(size));
    ASSERT_EQ(drawn.width, size) << drawnPicture(size);

    const Picture image = iconImage(program.module(), size);

    ASSERT_EQ(image.width, size);
    ASSERT_EQ(image.height, size);
    int differing = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            differing += image.at(x, y) != drawn.at(x, y);
    }
    EXPECT_EQ(differing, 0) << "pixels of the " << size << " x " << size
                            << " image unlike the picture drawn for it";
}

// The sizes are MulDiv(16 or 32, DPI, 96): 120 DPI is 125 %, 168 DPI 175 %, and so on.
INSTANTIATE_TEST_SUITE_P(Scales, ProgramIcon,
    testing::Values(IconRow { "picture_at_100_percent_is_16", 16 },
        IconRow { "picture_at_125_percent_is_20", 20 },
        IconRow { "picture_at_150_percent_is_24", 24 },
        IconRow { "picture_at_175_percent_is_28", 28 },
        IconRow { "picture_at_200_percent_and_large_icon_at_100_percent_are_32", 32 },
        IconRow { "picture_at_225_percent_is_36", 36 },
        IconRow { "picture_at_250_percent_and_large_icon_at_125_percent_are_40", 40 },
        IconRow { "picture_at_300_percent_and_large_icon_at_150_percent_are_48", 48 },
        IconRow { "large_icon_at_175_percent_is_56", 56 },
        IconRow { "large_icon_at_200_percent_is_64", 64 },
        IconRow { "large_icon_at_225_percent_is_72", 72 },
        IconRow { "large_icon_at_250_percent_is_80", 80 },
        IconRow { "large_icon_at_300_percent_is_96", 96 },
        IconRow { "explorers_largest_is_256", 256 }),
    ByLabel());

} // namespace
