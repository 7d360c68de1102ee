// tolvane.exe's icon as the system takes an image from it: the window asks for the button's
// picture and its small icon at 16 x 16 times the display's scale, and for its large icon at
// 32 x 32 times the scale (ui/win32/FormScale.cpp); at each scale that desktops offer, the
// image the system picks for that size must be the picture drawn for it (ui/icons), pixel for
// pixel, not a larger or smaller one scaled. The second button's pictures, Play and Stop, are
// icons of their own, drawn for the same sizes. The icons are read from the built program as
// resources, with no window and no display.

#include "ParamName.h"
#include "ScreenPicture.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The icons' resources in tolvane.rc: the program's (and the first button's), Play, Stop.
constexpr WORD iconResource = 1;
constexpr WORD playIconResource = 2;
constexpr WORD stopIconResource = 3;

struct IconRow {
    std::string label;
    int size;
    WORD resource = iconResource;
};

// The picture of ui/icons drawn for `size`, of the icon `resource`.
std::string drawnPicture(int size, WORD resource)
{
    const std::string side = std::to_string(size) + "x" + std::to_string(size);
    switch (resource) {
    case playIconResource:
        return size == 16 ? "play.png" : "hicolor/" + side + "/actions/tolvane-play.png";
    case stopIconResource:
        return size == 16 ? "stop.png" : "hicolor/" + side + "/actions/tolvane-stop.png";
    default:
        return size == 16 ? "exclamation.png" : "hicolor/" + side + "/apps/tolvane.png";
    }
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
Picture iconImage(HMODULE module, WORD resource, int size)
{
    Picture picture;
    auto *icon = static_cast<HICON>(
        ::LoadImageW(module, MAKEINTRESOURCEW(resource), IMAGE_ICON, size, size, 0));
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
    const WORD resource = GetParam().resource;
    ProgramResources program;
    ASSERT_NE(program.module(), nullptr) << TOLVANE_EXE;
    const std::string name = drawnPicture(size, resource);
    const Picture drawn = iconPicture(name);
    ASSERT_EQ(drawn.width, size) << name;

    const Picture image = iconImage(program.module(), resource, size);

    ASSERT_EQ(image.width, size);
    ASSERT_EQ(image.height, size);
    int differing = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            differing += image.at(x, y) != drawn.at(x, y);
    }
    EXPECT_EQ(differing, 0) << "pixels of the " << size << " x " << size
                            << " image unlike the picture drawn for it, " << name;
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

// The second button's pictures at every scale the window takes (16 x 16 times 100 % to 300 %).
std::vector<IconRow> buttonPictureRows()
{
    std::vector<IconRow> rows;
    for (const auto &[name, resource] :
        { std::pair { "play", playIconResource }, std::pair { "stop", stopIconResource } }) {
        for (int size : { 16, 20, 24, 28, 32, 36, 40, 48 }) {
            rows.push_back(IconRow {
                std::string(name) + "_is_drawn_for_" + std::to_string(size), size, resource });
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    SecondButton, ProgramIcon, testing::ValuesIn(buttonPictureRows()), ByLabel());

} // namespace
