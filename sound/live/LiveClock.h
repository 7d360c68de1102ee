#pragma once

// The live play's clock (Windows only): every time is counted from one origin on the
// performance counter (QueryPerformanceCounter), and every wait is for an absolute time from
// it, so that no wait's error is carried into the next and a long play keeps time. It waits
// on a waitable timer of high resolution where the system has one (Windows 10 1803 and
// later), else on a plain one with the system's timer at 1 ms (timeBeginPeriod); it wakes a
// little early and takes the last millisecond or two on the counter itself.

#include "WindowsHandle.h"

#include <functional>

namespace tolvane::sound {

class LiveClock {
public:
    // Raises std::system_error when no timer can be made.
    LiveClock();
    ~LiveClock();
    LiveClock(const LiveClock &) = delete;
    LiveClock &operator=(const LiveClock &) = delete;

    // The origin: now.
    void start();
    // Seconds since the origin.
    double now() const;
    long long originCounts() const { return m_origin; }
    // The counter's time `counts` (a QueryPerformanceCounter value) in seconds since the origin.
    double secondsAt(long long counts) const;
    bool highResolution() const { return m_highResolution; }

    // Waits until `seconds` after the origin. It looks at `stopped` at least every
    // `mostWaitSeconds`, and gives up as soon as it says so: false then, true on time.
    static constexpr double mostWaitSeconds = 0.02;
    bool waitUntil(double seconds, const std::function<bool()> &stopped);

private:
    void sleepFor(double seconds);

    Handle m_timer;
    bool m_highResolution = false;
    bool m_periodSet = false;
    long long m_frequency = 1;
    long long m_origin = 0;
};

} // namespace tolvane::sound
