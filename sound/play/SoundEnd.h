#pragma once

// Where a play's sound ends, for a user that does not play it (--list): the play's end, or, when
// a note still sounds there, the end of the last gate (PlaySequence::soundsUntilSeconds, which
// this equals). Mostly found without playing: when the play does not jump back, or its stretch
// after its last jump back is longer than any gate, only the notes struck in its last gate's
// length of ticks can sound past its end, each key's last strike giving its end, which one quick
// read of the tracks finds, or the report's own walk (LastStrikes, as --list walks); otherwise,
// by playing.

#include "LoopReportTime.h"
#include "MemoryStream.h"
#include "MidiChannels.h"
#include "MldReader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane::sound {

// What the quick read of soundsUntilSeconds takes from the tracks, seen in the report's walk
// (reportLoopsWithSeams with it, SeamCheck.h) instead of read again: each key's last strike, as
// the play keys its notes (MidiChannels::noteSlot), up to each track's end-of-track event, after
// which the play reads no further. The walk hands it every event with the tick it counted; its
// own step per note is a lookup and a store.
class LastStrikes {
public:
    void trackStart(unsigned track);
    // `event` at `tick`, with its note's first further byte when `extended` (the melody has
    // them; without one, a note's octave bits are 0).
    template <bool extended> void event(const MldEvent &event, std::uint64_t tick)
    {
        if (event.form == EventForm::Note) {
            const unsigned octave = extended ? (event.extension & 3) << 8 : 0;
            m_ends[m_slots[octave | event.second]] = tick + event.status;
        } else if (event.form == EventForm::ShortExtended && event.status == mld::endOfTrackStatus)
            m_slots.fill(unkept);
    }

    // The tick the last note ends at of those that sound past `endTick`, the play's end, when
    // the tracks play straight on to it; `endTick` when none does.
    std::uint64_t lastGateEnd(std::uint64_t endTick) const;

private:
    static constexpr unsigned slots = midi::channels * 128;
    // Where a note left out, or one after its track's end, is put: never read.
    static constexpr std::uint16_t unkept = slots;

    MidiChannels::NoteSlots m_slots {};
    std::array<std::uint64_t, slots + 1> m_ends {};
};

// `melody` holds the bytes that `report` and `clock` were reported from, and `places` are where
// each track's events lie in that walk (track 1 first). Nothing for a play with no end, or one that
// cannot be played. A loop for ever ends its notes at its last pass's end, and a loop of no length
// stops them: such a play's sound ends at its end.
std::optional<double> soundsUntilSeconds(MemoryStream &melody, const LoopReport &report,
    const MelodyClock &clock, const std::vector<std::pair<std::uint64_t, std::uint32_t>> &places);
// The same, with each key's last strike seen in the report's walk: the tracks are read again only
// when the play must be played.
std::optional<double> soundsUntilSeconds(MemoryStream &melody, const LoopReport &report,
    const MelodyClock &clock, const std::vector<std::pair<std::uint64_t, std::uint32_t>> &places,
    const LastStrikes &strikes);

} // namespace tolvane::sound
