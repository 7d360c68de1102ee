#pragma once

// The stop of a live play, asked from one thread (a window's button, a signal's watcher) and
// heeded by the thread that sounds it: a flag it polls between blocks, and a wait that it sleeps
// in and that a stop cuts short at once, so that the sound stops within a block of the ask,
// never after a whole sleep.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tolvane::sound {

class LiveStop {
public:
    // Safe from any thread, any number of times.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped.store(true, std::memory_order_release);
        }
        m_woken.notify_all();
    }
    bool stopped() const { return m_stopped.load(std::memory_order_acquire); }
    // Sleeps `seconds`, or less when the play is stopped meanwhile; true when it is stopped.
    bool waitFor(double seconds)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_woken.wait_for(lock, std::chrono::duration<double>(seconds),
            [this] { return m_stopped.load(std::memory_order_acquire); });
    }

private:
    std::atomic<bool> m_stopped { false };
    std::mutex m_mutex;
    std::condition_variable m_woken;
};

} // namespace tolvane::sound
