#include "LiveMessages.h"

namespace tolvane::sound {

namespace {

    // The thread's priority for as long as it plays, and back to what it was after.
    class TimeCritical {
    public:
        TimeCritical()
            : m_before(::GetThreadPriority(::GetCurrentThread()))
        {
            ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        }
        ~TimeCritical()
        {
            if (m_before != THREAD_PRIORITY_ERROR_RETURN)
                ::SetThreadPriority(::GetCurrentThread(), m_before);
        }
        TimeCritical(const TimeCritical &) = delete;
        TimeCritical &operator=(const TimeCritical &) = delete;

    private:
        int m_before;
    };

    // Silences the output on every way out of the play, an exception's too.
    class SilenceAtEnd {
    public:
        explicit SilenceAtEnd(LiveOutput &output)
            : m_output(output)
        {
        }
        ~SilenceAtEnd()
        {
            try {
                silence(m_output);
            } catch (...) {
                // The play's own end or failure is what the caller hears of.
            }
        }
        SilenceAtEnd(const SilenceAtEnd &) = delete;
        SilenceAtEnd &operator=(const SilenceAtEnd &) = delete;

    private:
        LiveOutput &m_output;
    };

} // namespace

bool SequenceSource::next(LiveMessage &message)
{
    SoundEvent event;
    while (m_sequence.next(event)) {
        if (event.kind == SoundEventKind::Channel) {
            message.seconds = event.seconds;
            message.message = shortMessage(event.status, event.data1,
                midi::dataBytes(event.status) == 2 ? event.data2 : std::uint8_t { 0 });
            return true;
        }
        if (event.kind == SoundEventKind::End)
            m_endSeconds = event.seconds + m_tailSeconds;
    }
    return false;
}

LiveEnd playLive(
    LiveSource &source, LiveOutput &output, LiveClock &clock, const LivePlayCalls &calls)
{
    const TimeCritical priority;
    const SilenceAtEnd atEnd(output);
    clock.start();
    double nextProgress = 0.0;
    // Every look at the stop is also when the status line may move on.
    const auto stopped = [&]() {
        if (calls.progress) {
            const double now = clock.now();
            if (now >= nextProgress) {
                calls.progress(now);
                nextProgress = now + calls.progressSeconds;
            }
        }
        return calls.stopped && calls.stopped();
    };
    LiveMessage message;
    while (source.next(message)) {
        if (!clock.waitUntil(message.seconds, stopped))
            return LiveEnd::Stopped;
        output.send(message.message);
    }
    return clock.waitUntil(source.endSeconds(), stopped) ? LiveEnd::Ended : LiveEnd::Stopped;
}

} // namespace tolvane::sound
