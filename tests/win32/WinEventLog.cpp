#include "WinEventLog.h"

#include "WindowDriver.h"

#include <map>
#include <stdexcept>

namespace tolvane::test {

namespace {

    // The logs by their hooks: the hook's procedure has no parameter of its own.
    std::map<HWINEVENTHOOK, std::vector<WinEvent> *> &logs()
    {
        static std::map<HWINEVENTHOOK, std::vector<WinEvent> *> byHook;
        return byHook;
    }

} // namespace

WinEventLog::WinEventLog(DWORD process, DWORD first, DWORD last)
{
    m_hook = ::SetWinEventHook(first, last, nullptr, record, process, 0, WINEVENT_OUTOFCONTEXT);
    if (!m_hook)
        throw std::runtime_error("cannot hook the program's WinEvents");
    logs()[m_hook] = &m_events;
}

WinEventLog::~WinEventLog()
{
    ::UnhookWinEvent(m_hook);
    logs().erase(m_hook);
}

void CALLBACK WinEventLog::record(
    HWINEVENTHOOK hook, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD)
{
    const auto found = logs().find(hook);
    if (found != logs().end())
        found->second->push_back(WinEvent { event, window, object, child });
}

void WinEventLog::takeWaiting()
{
    // An out-of-context hook is called from this thread's message loop.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

const std::vector<WinEvent> &WinEventLog::events()
{
    takeWaiting();
    return m_events;
}

bool WinEventLog::last(DWORD event, HWND window, WinEvent *found)
{
    takeWaiting();
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (it->event == event && it->window == window) {
            if (found)
                *found = *it;
            return true;
        }
    }
    return false;
}

int WinEventLog::count(DWORD event, HWND window)
{
    takeWaiting();
    int counted = 0;
    for (const WinEvent &seen : m_events)
        counted += seen.event == event && seen.window == window;
    return counted;
}

void WinEventLog::clear()
{
    takeWaiting();
    m_events.clear();
}

void WinEventLog::waitFor(DWORD event, HWND window, const std::string &what)
{
    test::waitFor([&] { return last(event, window); }, what);
}

} // namespace tolvane::test
