#pragma once

// What a live player sounds for one segment of a play (LivePlay.h): first every channel as the
// play has set it by the segment's start (its program, volume, pan, pitch bend and bend range,
// modulation; no notes: a note struck before the start stays unheard), then the play's own
// events from the start on, each timed from the segment's start, up to the segment's end. A
// player that starts at the segment's start from a fresh synthesizer or a reset device thus
// hears what a player of the whole play hears there, bar the notes already sounding.

#include "MidiMapping.h"
#include "PlaySequence.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tolvane::sound {

class LivePlay;
struct LiveSegment;

// One channel as the play has set it; nothing for a setting not sent yet (the player's own).
struct ChannelState {
    std::optional<std::uint8_t> program;
    std::optional<std::uint8_t> volume;
    std::optional<std::uint8_t> pan;
    std::optional<std::uint8_t> modulation;
    std::optional<std::uint8_t> bendRange; // semitones (registered parameter 0)
    std::optional<std::uint16_t> bend; // 0 to 16383, 8192 the middle
    bool operator==(const ChannelState &other) const;
};
using ChannelStates = std::array<ChannelState, midi::channels>;

// Every channel's state, followed through a play's channel events as they are sent.
class ChannelTracker {
public:
    void play(const SoundEvent &event);
    const ChannelStates &states() const { return m_states; }
    // The channel events that set a fresh channel as each is, all at `seconds`: by channel, its
    // program, volume, pan, modulation, bend range (as MidiChannels sends it) and bend.
    std::vector<SoundEvent> events(double seconds) const;

private:
    ChannelStates m_states {};
    // The registered parameter each channel's data entry sets (its controllers 101, 100).
    std::array<std::uint8_t, midi::channels> m_parameterMsb {};
    std::array<std::uint8_t, midi::channels> m_parameterLsb {};
};

class LiveEvents {
public:
    // The events of segment `segment` of `play`, from a play of its own of `play`'s melody: the
    // melody moves as they are read, so one LiveEvents at a time. Stays where it is made.
    LiveEvents(LivePlay &play, std::size_t segment);
    LiveEvents(const LiveEvents &) = delete;
    LiveEvents &operator=(const LiveEvents &) = delete;

    // The next event, its `seconds` from the segment's start (its passSeconds and inPass as the
    // play gave them); false at the segment's end, after the play's End, and at a problem.
    bool next(SoundEvent &event);
    // The play time that the segment's time 0 stands for.
    double startSeconds() const { return m_start; }
    // The channels as they were at the segment's start.
    const ChannelStates &startStates() const { return m_startStates; }

private:
    PlaySequence m_sequence;
    double m_start;
    std::optional<double> m_end;
    ChannelStates m_startStates {};
    std::vector<SoundEvent> m_pending; // the state, then the first event at or after the start
    std::size_t m_pendingNext = 0;
    bool m_done = false;
};

} // namespace tolvane::sound
