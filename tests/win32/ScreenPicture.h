#pragma once

// What the window shows, as pixels: the pictures of ui/icons, decoded from their PNG files
// with the Windows Imaging Component, and rectangles of the screen, read as another program
// reads them.

#include "WindowsApi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {

struct Picture {
    int width = 0;
    int height = 0;
    // 0xAARRGGBB, row after row from the top; alpha not premultiplied.
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// A picture of ui/icons (the source folder that the build names): "exclamation.png", or
// "hicolor/24x24/apps/tolvane.png".
Picture iconPicture(const std::string &name);

// The screen's pixels in `rect` (alpha 0xFF).
Picture screenPixels(const RECT &rect);

// The pixel of a colour of the system (GetSysColor), as a Picture holds it.
std::uint32_t pixelOf(COLORREF colour);

// How far two pixels' colours stand apart: the contrast ratio of their relative luminances in
// sRGB, (L1 + 0.05) / (L2 + 0.05) with L1 the lighter, as WCAG 2 measures it; 1 to 21.
double contrastRatio(std::uint32_t pixel, std::uint32_t other);

// The top left corner in `screen` where `picture` shows: every opaque pixel as it is, every
// translucent one as it shows over `background`, within a few levels of rounding. Nothing
// when it shows nowhere.
std::optional<POINT> findPicture(
    const Picture &screen, const Picture &picture, COLORREF background);

} // namespace tolvane::test
