// The real tolvane.exe at a display scale: the Wine prefix of each run of these tests has its
// own LogPixels (96, 120, 144, 168 or 192, set by with-display.sh from TOLVANE_WINE_LOGPIXELS),
// and the window's sizes, font and picture are read back from the running program and the
// screen.
// Every size of the window is given at 96 DPI (100 %); at another DPI it is that size times
// the scale, within 2 pixels.

#include "ParamName.h"
#include "ScreenPicture.h"
#include "TestFiles.h"
#include "WindowDriver.h"
#include "WindowsFiles.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The window's sizes, in pixels at 96 DPI.
constexpr int formWidth = 243;
constexpr int formHeight = 159;
constexpr int toolBarHeight = 29;
constexpr int statusBarHeight = 19;
constexpr int fontHeight = 12;
constexpr int pictureSize = 16;
// How many lines of a log Memo1 shows in the window at 96 DPI: its 12-pixel font in
// what the bars and the frame leave of the 159 pixels.
constexpr int linesAt96 = 6;

UINT prefixDpi()
{
    const char *value = std::getenv("TOLVANE_WINE_LOGPIXELS");
    return value ? static_cast<UINT>(std::atoi(value)) : 96;
}

int atDpi(int size, UINT dpi) { return ::MulDiv(size, static_cast<int>(dpi), 96); }

// The picture of ui/icons drawn for that size of the button's 16 x 16.
std::string pictureFor(UINT dpi)
{
    const int size = atDpi(pictureSize, dpi);
    if (size == pictureSize)
        return "exclamation.png";
    return "hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/tolvane.png";
}

// The second button's Play picture, as pictureFor().
std::string playPictureFor(UINT dpi)
{
    const int size = atDpi(pictureSize, dpi);
    if (size == pictureSize)
        return "play.png";
    return "hicolor/" + std::to_string(size) + "x" + std::to_string(size)
        + "/actions/tolvane-play.png";
}

int heightOf(HWND window)
{
    RECT rect {};
    ::GetWindowRect(window, &rect);
    return rect.bottom - rect.top;
}

// The window's sizes at 96 DPI, scaled to `dpi`, as it shows them.
void expectSizesAt(RunningProgram &program, UINT dpi)
{
    RECT outer {};
    ::GetWindowRect(program.form(), &outer);
    EXPECT_NEAR(outer.right - outer.left, atDpi(formWidth, dpi), 2) << "the outer width";
    EXPECT_NEAR(outer.bottom - outer.top, atDpi(formHeight, dpi), 2) << "the outer height";
    EXPECT_NEAR(heightOf(program.toolBar()), atDpi(toolBarHeight, dpi), 2)
        << "the tool bar's height";
    EXPECT_NEAR(heightOf(program.statusBar()), atDpi(statusBarHeight, dpi), 2)
        << "the status bar's height";
    // One line of Memo1 to the next: its font's height.
    EXPECT_NEAR(program.memoLinePitch(), atDpi(fontHeight, dpi), 2) << "the font's height";

    // The button shows the picture drawn for this size, pixel for pixel.
    const std::string picture = pictureFor(dpi);
    const Picture source = iconPicture(picture);
    ASSERT_EQ(source.width, atDpi(pictureSize, dpi)) << picture;
    const Picture shown = screenPixels(program.toolButtonRect());
    EXPECT_TRUE(findPicture(shown, source, ::GetSysColor(COLOR_BTNFACE)).has_value())
        << "the button does not show " << picture;
    // The Play button, enabled by the run, its picture drawn for this size too, and as large
    // as the first.
    const std::string play = playPictureFor(dpi);
    const RECT playRect = program.toolButtonRect(1);
    const RECT firstRect = program.toolButtonRect();
    EXPECT_EQ(playRect.right - playRect.left, firstRect.right - firstRect.left);
    EXPECT_EQ(playRect.bottom - playRect.top, firstRect.bottom - firstRect.top);
    EXPECT_TRUE(findPicture(screenPixels(playRect), iconPicture(play), ::GetSysColor(COLOR_BTNFACE))
                    .has_value())
        << "the Play button does not show " << play;
}

class WindowScale : public testing::Test {
protected:
    // The test reads the window in the screen's own pixels, as the program draws them: a
    // program that is not DPI aware would be shown every place and size scaled back to 96.
    static void SetUpTestSuite()
    {
        if (!::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
            ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }

    // The program in a folder of its own, showing the log of a dropped melody, with the
    // pointer away from the button.
    RunningProgram &startWithALog()
    {
        m_program = std::make_unique<RunningProgram>(copyProgram(TOLVANE_EXE, m_programFolder));
        writeFile(m_songs + "song.mld", loopMelody());
        m_program->dropFiles({ m_songs + "song.mld" });
        EXPECT_TRUE(m_program->waitForRunEnd());
        xdotool({ "mousemove", "0", "0" });
        return *m_program;
    }

    static std::string folder(const std::string &name)
    {
        std::filesystem::create_directory(pathOf(name));
        return name + "\\";
    }

    TempDir m_dir;
    std::string m_programFolder = folder(m_dir.file("program"));
    std::string m_songs = folder(m_dir.file("songs"));
    std::unique_ptr<RunningProgram> m_program;
};

TEST_F(WindowScale, SizesFontAndPictureAreTheDesignsTimesTheScale)
{
    // The display's DPI is the prefix's.
    HDC screen = ::GetDC(nullptr);
    ASSERT_EQ(::GetDeviceCaps(screen, LOGPIXELSY), static_cast<int>(prefixDpi()));
    ::ReleaseDC(nullptr, screen);
    RunningProgram &program = startWithALog();

    expectSizesAt(program, prefixDpi());
    // The place is a place on the screen, not a size: it stays.
    RECT outer {};
    ::GetWindowRect(program.form(), &outer);
    EXPECT_EQ(outer.left, 387);
    EXPECT_EQ(outer.top, 261);
}

TEST_F(WindowScale, DroppedLogShowsAsManyLinesAsAt96)
{
    RunningProgram &program = startWithALog();

    EXPECT_EQ(program.memoVisibleLines(), linesAt96);
}

// The DPI of the monitor that the window moves to from one of `from`: each scale goes to
// another, a larger one and a smaller one among them.
UINT otherScale(UINT from)
{
    switch (from) {
    case 96:
        return 192;
    case 120:
        return 168;
    case 144:
        return 96;
    case 168:
        return 120;
    default:
        return 144;
    }
}

// A move to a monitor of another scale, as WM_DPICHANGED tells it: from 96 to 192, from 120
// to 168, from 144 to 96, from 168 to 120, from 192 to 144.
TEST_F(WindowScale, MoveToAnotherScaleTakesTheSuggestedSizeAndRebuildsFontsAndPictures)
{
    const UINT from = prefixDpi();
    const UINT to = otherScale(from);
    RunningProgram &program = startWithALog();
    RECT before {};
    ::GetWindowRect(program.form(), &before);
    const RECT suggested { before.left + 10, before.top + 20,
        before.left + 10 + atDpi(formWidth, to), before.top + 20 + atDpi(formHeight, to) };

    program.changeDpi(to, suggested);

    RECT after {};
    ::GetWindowRect(program.form(), &after);
    EXPECT_EQ(after.left, suggested.left);
    EXPECT_EQ(after.top, suggested.top);
    EXPECT_EQ(after.right, suggested.right);
    EXPECT_EQ(after.bottom, suggested.bottom);
    ::UpdateWindow(program.form());
    expectSizesAt(program, to);
}

// The lines of a picture of the button between one of its edges and the picture it shows,
// each measured across the picture's width or height (the middle of the side, clear of the
// corners): the lowest contrast of its pixels against the bar's face.
struct SideOfTheMark {
    const char *name;
    std::vector<double> lineContrasts; // from the button's edge inwards
};

std::vector<SideOfTheMark> sidesOfTheMark(
    const Picture &button, POINT picture, int shownSize, std::uint32_t face)
{
    auto line = [&](bool across, int at) {
        double lowest = 21.0;
        for (int along = 0; along < shownSize; ++along) {
            const std::uint32_t pixel
                = across ? button.at(picture.x + along, at) : button.at(at, picture.y + along);
            lowest = std::min(lowest, contrastRatio(pixel, face));
        }
        return lowest;
    };
    std::vector<SideOfTheMark> sides { { "top", {} }, { "bottom", {} }, { "left", {} },
        { "right", {} } };
    for (int y = 0; y < picture.y; ++y)
        sides[0].lineContrasts.push_back(line(true, y));
    for (int y = button.height - 1; y >= picture.y + shownSize; --y)
        sides[1].lineContrasts.push_back(line(true, y));
    for (int x = 0; x < picture.x; ++x)
        sides[2].lineContrasts.push_back(line(false, x));
    for (int x = button.width - 1; x >= picture.x + shownSize; --x)
        sides[3].lineContrasts.push_back(line(false, x));
    return sides;
}

// WCAG 2's least contrast for what shows a control's state, its focus among them (1.4.11).
constexpr double focusMarkContrast = 3.0;

// With the keyboard on the tool bar the button shows a frame around its picture that stands
// out from the bar's face by 3:1 on every side, in lines as thick as 1 pixel at 96 DPI is at
// this scale.
TEST_F(WindowScale, FocusMarkStandsOutFromTheBarByThreeToOne)
{
    const UINT dpi = prefixDpi();
    RunningProgram &program = startWithALog();
    const RECT buttonRect = program.toolButtonRect();
    const Picture unfocused = screenPixels(buttonRect);
    const std::uint32_t face = pixelOf(::GetSysColor(COLOR_BTNFACE));
    const int shownSize = atDpi(pictureSize, dpi);
    const std::optional<POINT> picture
        = findPicture(unfocused, iconPicture(pictureFor(dpi)), ::GetSysColor(COLOR_BTNFACE));
    ASSERT_TRUE(picture.has_value()) << "the button shows no picture";

    program.pressKeys({ "Tab" });
    waitFor([&] { return program.focus() == program.toolBar(); }, "the keyboard on the tool bar");
    waitFor([&] { return screenPixels(buttonRect).pixels != unfocused.pixels; },
        "the button to show its focus");
    ::Sleep(200); // the rest of the bar's paint

    const Picture focused = screenPixels(buttonRect);
    for (const SideOfTheMark &side : sidesOfTheMark(focused, *picture, shownSize, face)) {
        const double best = side.lineContrasts.empty()
            ? 1.0
            : *std::max_element(side.lineContrasts.begin(), side.lineContrasts.end());
        const auto thick = std::count_if(side.lineContrasts.begin(), side.lineContrasts.end(),
            [](double contrast) { return contrast >= focusMarkContrast; });
        std::printf("focus mark at %u DPI, %s: contrast %.2f:1 against the bar, %d line(s)\n", dpi,
            side.name, best, static_cast<int>(thick));
        EXPECT_GE(best, focusMarkContrast) << "the " << side.name << " of the focus mark";
        EXPECT_GE(thick, atDpi(1, dpi)) << "the " << side.name << " of the focus mark";
    }
}

} // namespace
