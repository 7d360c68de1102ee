#include "LiveClock.h"

#include "WindowsError.h"
#include "Winmm.h"

#include <algorithm>

namespace tolvane::sound {

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION = 0x00000002;
#endif

    // How early a timer's wait ends, for the counter to take the rest: a plain timer at 1 ms
    // wakes up to a millisecond late, a timer of high resolution a fraction of one.
    constexpr double plainLead = 0.002;
    constexpr double highResolutionLead = 0.001;

    long long counter()
    {
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        return now.QuadPart;
    }

} // namespace

LiveClock::LiveClock()
{
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    m_frequency = frequency.QuadPart;
    m_timer.reset(::CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS));
    m_highResolution = m_timer.valid();
    if (!m_highResolution) {
        // An older system: the plain timer, with the system's timer interrupt at 1 ms for as
        // long as the clock lives.
        try {
            m_periodSet = winmm().timeBeginPeriod(1) == TIMERR_NOERROR;
        } catch (const std::system_error &) {
            // Without winmm the timer keeps the system's period: coarser, still on time on
            // average, as every wait is for an absolute time.
        }
        m_timer.reset(::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS));
        if (!m_timer.valid()) {
            const DWORD error = ::GetLastError();
            if (m_periodSet)
                winmm().timeEndPeriod(1);
            throw windowsError(error, "Cannot make the play's timer");
        }
    }
    start();
}

LiveClock::~LiveClock()
{
    if (m_periodSet)
        winmm().timeEndPeriod(1);
}

void LiveClock::start() { m_origin = counter(); }

double LiveClock::secondsAt(long long counts) const
{
    return static_cast<double>(counts - m_origin) / static_cast<double>(m_frequency);
}

double LiveClock::now() const { return secondsAt(counter()); }

void LiveClock::sleepFor(double seconds)
{
    // Relative due times are negative, in units of 100 ns; each is worked out afresh from the
    // counter, so a wait that ended late shortens the next.
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<long long>(seconds * 1e7);
    if (due.QuadPart >= 0)
        return;
    if (::SetWaitableTimer(m_timer.get(), &due, 0, nullptr, nullptr, FALSE))
        ::WaitForSingleObject(m_timer.get(), INFINITE);
}

bool LiveClock::waitUntil(double seconds, const std::function<bool()> &stopped)
{
    const double lead = m_highResolution ? highResolutionLead : plainLead;
    for (;;) {
        if (stopped && stopped())
            return false;
        const double left = seconds - now();
        if (left <= lead)
            break;
        sleepFor(std::min(left - lead, mostWaitSeconds));
    }
    // The last millisecond or two, on the counter: a yield here could give the processor away
    // for longer than that.
    while (now() < seconds)
        YieldProcessor();
    return true;
}

} // namespace tolvane::sound
