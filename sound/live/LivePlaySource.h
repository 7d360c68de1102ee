#pragma once

// A live play's segments (LivePlay.h) as the messages a MIDI output is sent, on one clock from
// the first segment's start: each segment after the silence before it, from its channels'
// state, and every channel silenced between two segments. The fade of a loop for ever scales
// each channel's volume (controller 7), as a MIDI device has no level of its own to turn down:
// a channel's volume message is sent scaled by the play's level at its time, and every channel
// whose volume is known is sent its volume again, scaled, every 50 ms of the fade.

#include "LiveEvents.h"
#include "LivePlay.h"
#include "LiveMessages.h"

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

namespace tolvane::sound {

class LivePlaySource final : public LiveSource {
public:
    // `play` has no problem, and outlives the source.
    explicit LivePlaySource(LivePlay &play);

    bool next(LiveMessage &message) override;
    double endSeconds() const override { return m_end; }

    // The play's time at the clock's `seconds`, for the status line: in a segment its place
    // there, in the silence before one the segment's start.
    double playSecondsAt(double seconds) const;

    static constexpr double fadeStepSeconds = 0.05;

private:
    // A segment on the clock: where it sounds from and, when it ends, where it ends.
    struct Placed {
        double clockStart;
        std::optional<double> clockEnd;
    };
    bool openSegment();
    void queueSilence(double seconds);
    void queueFadeSteps(double untilSeconds);
    void queue(double seconds, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    double level(double clockSeconds) const;

    LivePlay &m_play;
    std::vector<Placed> m_placed;
    std::size_t m_segment = 0; // the segment whose events come next
    std::unique_ptr<LiveEvents> m_events;
    std::deque<LiveMessage> m_queued; // sent before the segment's next event
    std::optional<SoundEvent> m_held; // that next event, read ahead
    std::array<std::optional<std::uint8_t>, midi::channels> m_volumes {}; // as the play set them
    double m_nextFadeStep = 0.0;
    double m_end = 0.0;
};

} // namespace tolvane::sound
