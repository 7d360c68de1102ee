#pragma once

// Plays a live play's messages in real time (Windows only): each is sent to the output when
// its time comes on the clock, all times counted from the play's start. The player runs on the
// caller's thread until the play ends or is stopped, and then silences the output.

#include "LiveClock.h"
#include "LiveOutput.h"
#include "PlaySequence.h"

#include <cstdint>
#include <functional>

namespace tolvane::sound {

// A message at its time, in seconds from the play's start.
struct LiveMessage {
    double seconds = 0.0;
    std::uint32_t message = 0;
};

// What the player plays: messages in time order, none earlier than the one before it.
class LiveSource {
public:
    virtual ~LiveSource() = default;
    // The next message; false after the last.
    virtual bool next(LiveMessage &message) = 0;
    // Once next() is false: when the play ends, its last notes' ringing (a tail) included.
    virtual double endSeconds() const = 0;
};

// A play's channel messages, as a MIDI file of it holds them; the play ends at its End event,
// or `tailSeconds` after it. The sequence outlives the source.
class SequenceSource final : public LiveSource {
public:
    explicit SequenceSource(PlaySequence &sequence, double tailSeconds = 0.0)
        : m_sequence(sequence)
        , m_tailSeconds(tailSeconds)
    {
    }
    bool next(LiveMessage &message) override;
    double endSeconds() const override { return m_endSeconds; }

private:
    PlaySequence &m_sequence;
    double m_tailSeconds;
    double m_endSeconds = 0.0;
};

enum class LiveEnd {
    Ended, // every message was sent and the end came
    Stopped, // `stopped` said so first
};

struct LivePlayCalls {
    // Asked at least every LiveClock::mostWaitSeconds (20 ms) while the play waits, from the
    // player's thread; true stops it. None: it plays to its end.
    std::function<bool()> stopped;
    // The time on the clock, about every `progressSeconds` and once at the start, from the
    // player's thread: for a status line.
    std::function<void(double seconds)> progress;
    double progressSeconds = 0.1;
};

// Starts the clock and plays `source` to `output` until it ends or is stopped; then silence().
// The thread runs at a time-critical priority meanwhile, so that a loaded machine does not
// make the messages late. An exception from the source or the output goes on to the caller,
// after the silence.
LiveEnd playLive(
    LiveSource &source, LiveOutput &output, LiveClock &clock, const LivePlayCalls &calls = {});

} // namespace tolvane::sound
