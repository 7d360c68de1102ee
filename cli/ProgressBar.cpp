/*
 * Draws a render's progress as one line of standard error, redrawn in place. update() drops calls
 * that come too early, too soon after the last drawing or with nothing new, fits name and bar to
 * the terminal and remembers what it drew. finish() blanks that stretch and forgets it, so that a
 * later update() draws afresh. An m_percent of -1 marks that no line shows.
 */
#include "ProgressBar.h"

#include "TerminalText.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tolvane::cli {

namespace {

    constexpr auto showAfter = std::chrono::seconds(1);
    constexpr auto redrawEvery = std::chrono::milliseconds(100);
    constexpr std::size_t barWidth = 30;
    constexpr std::size_t narrowestBar = 10; // on a terminal too narrow for it, no bar
    constexpr std::size_t frameWidth = 8; // around the bar: " [", "] " and "100%"

    // Characters of UTF-8 text (a name in a UTF-8 locale): bytes that start one.
    bool startsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }
    std::size_t charactersOf(const std::string &text)
    {
        return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), startsCharacter));
    }
    // The last `count` characters of `text`.
    std::string lastCharacters(const std::string &text, std::size_t count)
    {
        // Steps back over whole characters, so that a shortened name does not begin in the middle
        // of a multi-byte one.
        std::size_t at = text.size();
        for (std::size_t kept = 0; at > 0 && kept < count;) {
            --at;
            if (startsCharacter(text[at]))
                ++kept;
        }
        return text.substr(at);
    }

    std::size_t terminalColumns()
    {
        // Asked at each drawing, so a resized window is followed; 80 stands in when no width is
        // told.
        struct winsize size { };
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            return size.ws_col;
        return 80;
    }

} // namespace

ProgressBar::ProgressBar()
    : m_terminal(::isatty(STDERR_FILENO) == 1)
    , m_start(std::chrono::steady_clock::now())
{
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(const std::string &label, double share)
{
    if (!m_terminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    const int percent = static_cast<int>(std::clamp(share, 0.0, 1.0) * 100);
    // The redraw limit counts only while a line shows, so the first drawing after the opening
    // second, or after finish(), is not held back.
    if (now - m_start < showAfter || (percent == m_percent && label == m_label)
        || (m_percent >= 0 && now - m_drawn < redrawEvery))
        return;
    // The name gives way on a narrow terminal, then the bar shrinks: the line must never wrap,
    // or \r redraws a part.
    const std::size_t columns = terminalColumns() - 1;
    // At 80 columns 79 are usable and the bar gets its full 30; at 30 columns, 29 - 8 leaves 21.
    // The comparison keeps the unsigned subtraction from wrapping round.
    const std::size_t bar = std::min(barWidth, columns > frameWidth ? columns - frameWidth : 0);
    if (bar < narrowestBar)
        return;
    // 42 percent of a bar of 30 fills 12 places. The number below is padded to four characters, so
    // the bar does not shift as it grows.
    const std::size_t filled = static_cast<std::size_t>(percent) * bar / 100;
    const std::string tail = " [" + std::string(filled, '#') + std::string(bar - filled, '-') + "] "
        + (percent < 10         ? "  "
                : percent < 100 ? " "
                                : "")
        + std::to_string(percent) + "%";
    std::string name = label;
    // With 79 columns and a tail of 38, a name of more than 41 characters becomes "..." and its
    // last 38. Where not even one character would fit after the dots, the name is left out.
    if (charactersOf(name) + tail.size() > columns)
        name = tail.size() + 3 < columns ? "..." + lastCharacters(name, columns - tail.size() - 3)
                                         : "";
    const std::string line = name + tail;
    const std::size_t width = charactersOf(line);
    writeText(stderr, "\r" + line + std::string(m_width > width ? m_width - width : 0, ' '));
    std::fflush(stderr);
    m_width = std::max(m_width, width);
    m_percent = percent;
    m_label = label;
    m_drawn = now;
}

void ProgressBar::finish()
{
    if (m_percent < 0)
        return;
    writeText(stderr, "\r" + std::string(m_width, ' ') + "\r");
    std::fflush(stderr);
    m_percent = -1;
    m_width = 0;
}

} // namespace tolvane::cli
