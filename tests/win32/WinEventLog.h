#pragma once

// The events that the program raises for assistive technology (NotifyWinEvent), as a screen
// reader sees them: an out-of-context WinEvent hook on the program's process. The events come
// to this thread as messages, so every look at the log first takes the ones waiting.

#include "WindowsApi.h"

#include <functional>
#include <string>
#include <vector>

namespace tolvane::test {

struct WinEvent {
    DWORD event = 0;
    HWND window = nullptr;
    LONG object = 0;
    LONG child = 0;
};

class WinEventLog {
public:
    // Every event from `first` to `last` that the process `process` raises from now on.
    WinEventLog(DWORD process, DWORD first, DWORD last);
    ~WinEventLog();
    WinEventLog(const WinEventLog &) = delete;
    WinEventLog &operator=(const WinEventLog &) = delete;

    // The events so far, oldest first.
    const std::vector<WinEvent> &events();
    // The last event of that kind on `window`; false when there was none.
    bool last(DWORD event, HWND window, WinEvent *found = nullptr);
    // How many events of that kind `window` had.
    int count(DWORD event, HWND window);
    void clear();
    // Waits until an event of that kind came for `window`; throws, naming it, when none comes.
    void waitFor(DWORD event, HWND window, const std::string &what);

private:
    static void CALLBACK record(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
        LONG child, DWORD thread, DWORD time);
    void takeWaiting();

    HWINEVENTHOOK m_hook = nullptr;
    std::vector<WinEvent> m_events;
};

} // namespace tolvane::test
