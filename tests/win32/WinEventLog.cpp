/*
 * Records the WinEvents that one process raises, on a thread that sets the hooks and then runs a
 * message loop. The constructor waits until that thread has reported whether its hooks stand. From
 * then on the callback appends to a list under the mutex, and the queries read the list under the
 * same mutex from the caller's thread. The destructor posts WM_QUIT, which ends the loop, and
 * joins the thread once it has removed its hooks.
 */
#include "WinEventLog.h"

#include "WindowDriver.h"

#include <condition_variable>
#include <stdexcept>

namespace tolvane::test {

namespace {

    // The log of the hook thread: the hook's procedure has no parameter of its own.
    thread_local WinEventLog *threadLog = nullptr;

} // namespace

WinEventLog::WinEventLog(DWORD process, std::vector<DWORD> kinds)
{
    std::condition_variable ready;
    bool started = false;
    m_thread = std::thread([&, process, kinds] {
        MSG message;
        // The thread's message queue, before anyone posts to it.
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        threadLog = this;
        std::vector<HWINEVENTHOOK> hooks;
        for (const DWORD kind : kinds) {
            // A hook that fails is left out of the list, so the count below falls short of the
            // kinds and the constructor throws.
            if (HWINEVENTHOOK hook
                = ::SetWinEventHook(kind, kind, nullptr, record, process, 0, WINEVENT_OUTOFCONTEXT))
                hooks.push_back(hook);
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_threadId = ::GetCurrentThreadId();
            m_hooked = hooks.size() == kinds.size();
            started = true;
        }
        ready.notify_one();
        // Out-of-context events are delivered while this thread takes messages; without the loop,
        // record would not be called. WM_QUIT makes GetMessageW return 0, an error -1, and both
        // end the loop.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // A hook can be removed only by the thread that set it.
        for (HWINEVENTHOOK hook : hooks)
            ::UnhookWinEvent(hook);
    });
    std::unique_lock<std::mutex> lock(m_mutex);
    ready.wait(lock, [&] { return started; });
    if (!m_hooked) {
        // The destructor does not run for a constructor that throws, so the thread is ended here;
        // destroying it unjoined would call std::terminate. The lock goes first because record may
        // still want the mutex before WM_QUIT is taken.
        lock.unlock();
        ::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
        throw std::runtime_error("cannot hook the program's WinEvents");
    }
}

WinEventLog::~WinEventLog()
{
    ::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    m_thread.join();
}

void CALLBACK WinEventLog::record(
    HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD)
{
    if (!threadLog)
        return;
    const std::lock_guard<std::mutex> lock(threadLog->m_mutex);
    threadLog->m_events.push_back(WinEvent { event, window, object, child });
}

std::vector<WinEvent> WinEventLog::events() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

bool WinEventLog::last(DWORD event, HWND window, WinEvent *found) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (it->event == event && it->window == window) {
            if (found)
                *found = *it;
            return true;
        }
    }
    return false;
}

int WinEventLog::count(DWORD event, HWND window) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    int counted = 0;
    for (const WinEvent &seen : m_events)
        counted += seen.event == event && seen.window == window;
    return counted;
}

void WinEventLog::waitFor(DWORD event, HWND window, const std::string &what) const
{
    // Each poll takes and drops the lock inside last, so events can arrive between polls. An event
    // already in the log ends the wait at once, even if it came before the action being tested.
    test::waitFor([&] { return last(event, window); }, what);
}

} // namespace tolvane::test
