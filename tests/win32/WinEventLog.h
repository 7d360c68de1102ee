#pragma once

// The events that the program raises for assistive technology (NotifyWinEvent), as a screen
// reader sees them: an out-of-context WinEvent hook on the program's process. Such a hook is
// called from the message loop of the thread that set it, and under Wine a program raising
// events while that thread took no messages was seen to be held up (typing into its dialog
// timed out); so the hook lives on a thread of its own that does nothing but take them.

#include "WindowsApi.h"

#include <mutex>
#include <string>
#include <thread>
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
    // Every event of `kinds` that the process `process` raises from now on.
    WinEventLog(DWORD process, std::vector<DWORD> kinds);
    ~WinEventLog();
    WinEventLog(const WinEventLog &) = delete;
    WinEventLog &operator=(const WinEventLog &) = delete;

    // The events so far, oldest first.
    std::vector<WinEvent> events() const;
    // The last event of that kind on `window`; false when there was none.
    bool last(DWORD event, HWND window, WinEvent *found = nullptr) const;
    // How many events of that kind `window` had.
    int count(DWORD event, HWND window) const;
    // Waits until an event of that kind came for `window`; throws, naming it, when none comes.
    void waitFor(DWORD event, HWND window, const std::string &what) const;

private:
    static void CALLBACK record(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
        LONG child, DWORD thread, DWORD time);
    void takeMessages(DWORD process, const std::vector<DWORD> &kinds);

    mutable std::mutex m_mutex;
    std::vector<WinEvent> m_events;
    DWORD m_threadId = 0;
    bool m_hooked = false;
    std::thread m_thread;
};

} // namespace tolvane::test
