#include "SoundEnd.h"

#include "MidiChannels.h"
#include "PlaySequence.h"
#include "TrackSweep.h"

#include <algorithm>
#include <array>

namespace tolvane::sound {

namespace {

    // A note's gate is one byte of ticks.
    constexpr std::uint64_t longestGate = 0xFF;
    constexpr unsigned slots = midi::channels * 128;

    // The tick the last note ends at, of those that sound past `endTick` when the tracks play
    // straight on to it (as they do after the play's last jump back, when that is longer ago
    // than any gate); `endTick` when none does. Each slot's end is its last strike's.
    std::uint64_t lastGateEnd(const MemoryStream &melody, std::uint16_t noteExtension,
        std::uint64_t endTick, const std::vector<std::pair<std::uint64_t, std::uint32_t>> &places)
    {
        // Below this a note ends by endTick, whatever its gate.
        const std::uint64_t windowStart = endTick > longestGate ? endTick - longestGate : 0;
        std::array<std::uint64_t, slots> ends {};
        const std::uint8_t *bytes = melody.data();
        // Each note's slot by its octave bits and second byte, as the play works it out.
        std::array<std::uint16_t, 4 << 8> noteSlots {};
        for (std::size_t i = 0; i < places.size(); ++i) {
            const auto track = static_cast<unsigned>(i + 1);
            if (track > midi::tracksWithChannels)
                break; // left out (see leftOut)
            for (unsigned index = 0; index < noteSlots.size(); ++index)
                noteSlots[index] = MidiChannels::noteSlot(track,
                    static_cast<std::uint8_t>(index & 0xFF), static_cast<std::uint8_t>(index >> 8));
            std::uint64_t position = places[i].first;
            const std::uint32_t runningEnd = places[i].second;
            const std::uint64_t quickEnd = quickEndOf(melody, runningEnd);
            TrackTicks ticks;
            const auto strike = [&](unsigned second, unsigned extension, unsigned gate) {
                if (ticks.tick < windowStart)
                    return;
                const std::uint16_t slot = noteSlots[(extension & 3) << 8 | second];
                if (slot != MidiChannels::noSlot)
                    ends[slot] = ticks.tick + gate;
            };
            MldEvent event {};
            for (;;) {
                // Below quickEnd every byte an event's head needs is in the file and the track:
                // read without the checks of its end, as the play reads most events.
                if (position < quickEnd) {
                    position += eventAt(bytes + position, noteExtension, true, event);
                    const bool shortEvent = event.form == EventForm::ShortExtended;
                    ticks.pass(event.delta, shortEvent && event.status == mld::highDeltaStatus,
                        event.data);
                    if (shortEvent && event.status == mld::endOfTrackStatus)
                        break;
                } else if (!readNext(melody, noteExtension, runningEnd, position, ticks, event)) {
                    break;
                }
                if (event.form == EventForm::Note)
                    strike(event.second, event.extension, event.status);
            }
        }
        return std::max(endTick, *std::max_element(ends.begin(), ends.end()));
    }

    // soundsUntilSeconds, with `lastGate(endTick)` giving lastGateEnd's figure.
    template <typename LastGate>
    std::optional<double> soundsUntil(MemoryStream &melody, const LoopReport &report,
        const MelodyClock &clock,
        const std::vector<std::pair<std::uint64_t, std::uint32_t>> &places,
        const LastGate &lastGate)
    {
        const MelodyTiming &timing = report.timing;
        if (!report.end.complete() || timing.playsForever() || !timing.playSeconds)
            return std::nullopt;
        // The play's steps, for where its last jump goes back to and the bodies it plays again.
        PlayStepper stepper(report);
        bool jumps = false;
        std::uint64_t straightFrom = 0;
        for (;;) {
            const PlayStep step = stepper.next();
            if (step.kind == PlayStepKind::Jump) {
                jumps = true;
                straightFrom = report.rows[report.loops[step.loop].startRow].tick;
            } else if (step.kind == PlayStepKind::EndingLoop)
                return timing.playSeconds;
            else if (step.kind == PlayStepKind::TooManySteps)
                return std::nullopt;
            else if (step.kind == PlayStepKind::End)
                break;
        }
        // Without a jump back nothing is carried over one: the tracks play straight through.
        const std::uint64_t endTick = timing.lengthTick;
        if (!jumps || endTick - straightFrom > longestGate) {
            const std::uint64_t last = lastGate(endTick);
            if (last == endTick)
                return timing.playSeconds;
            // Timed as the play times a note's end, by the play's own clock: its tick's time,
            // then the bodies played again. That holds past the ticks whose time is known too
            // (no tempo event, or one of tempo 0 at the end), where the clock keeps the time of
            // its last stretch, and a melody with no tempo event need not be played for this.
            PlayClock time(clock);
            time.bodies = stepper.bodies();
            return std::max(*timing.playSeconds, time.at(last));
        }
        // A jump back so near the end that a note from before it may still sound there: played.
        const TimedReport timed { report, clock };
        PlayTracks tracks;
        for (std::size_t i = 0; i < places.size(); ++i)
            tracks.trackEvents(static_cast<unsigned>(i + 1), places[i].first, places[i].second);
        PlaySequence sequence(melody, timed, tracks);
        return sequence.playThrough();
    }

} // namespace

void LastStrikes::trackStart(unsigned track)
{
    for (unsigned index = 0; index < m_slots.size(); ++index) {
        const std::uint16_t slot = track > midi::tracksWithChannels
            ? MidiChannels::noSlot // left out (see leftOut)
            : MidiChannels::noteSlot(track, static_cast<std::uint8_t>(index & 0xFF),
                static_cast<std::uint8_t>(index >> 8));
        m_slots[index] = slot == MidiChannels::noSlot ? unkept : slot;
    }
}

std::uint64_t LastStrikes::lastGateEnd(std::uint64_t endTick) const
{
    // Each slot's last strike, wherever it lies: one before the last gate's length of ticks
    // ends by endTick.
    return std::max(endTick, *std::max_element(m_ends.begin(), m_ends.begin() + slots));
}

std::optional<double> soundsUntilSeconds(MemoryStream &melody, const LoopReport &report,
    const MelodyClock &clock, const std::vector<std::pair<std::uint64_t, std::uint32_t>> &places)
{
    return soundsUntil(melody, report, clock, places, [&](std::uint64_t endTick) {
        return lastGateEnd(melody, report.noteExtension, endTick, places);
    });
}

std::optional<double> soundsUntilSeconds(MemoryStream &melody, const LoopReport &report,
    const MelodyClock &clock, const std::vector<std::pair<std::uint64_t, std::uint32_t>> &places,
    const LastStrikes &strikes)
{
    return soundsUntil(melody, report, clock, places,
        [&](std::uint64_t endTick) { return strikes.lastGateEnd(endTick); });
}

} // namespace tolvane::sound
