#pragma once

// A render's progress on a terminal (POSIX): once the render has taken a second, one line of
// standard error shows what renders (the file's name, or for several FILEs the files done of
// all), a bar and the share done of it all, redrawn in place as it grows, wiped before each line
// that is printed and when the render ends. Nothing at all when standard error is not a terminal
// (a pipe, a file, a script's log).

#include <chrono>
#include <string>

namespace tolvane::cli {

class ProgressBar {
public:
    ProgressBar();
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    // What renders ("song.wav", "3/64 files") and the share done, from 0 to 1.
    void update(const std::string &label, double share);
    // Wipes the line, if it shows, before the next thing is written.
    void finish();

private:
    std::string m_label; // shown
    bool m_terminal = false;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_drawn;
    int m_percent = -1; // shown; -1: nothing shown
    std::size_t m_width = 0; // of the line shown
};

} // namespace tolvane::cli
