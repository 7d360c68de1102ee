#pragma once

// A melody read once for its play: its loop-count file and then its bytes, read as a run reads
// them, walked once for the timed loop report and, in the same walk, for where its tracks'
// events lie. Every output of the play (the MIDI file, the render) plays from one of these, and
// none reads or walks the melody again, however many plays it makes of it.

#include "LoopCounts.h"
#include "LoopReportTime.h"
#include "MelodyInfo.h"
#include "MemoryStream.h"
#include "PlaySequence.h"
#include "SoundEnd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::sound {

class TimedMelody {
public:
    // Reads `melodyName` (a full name) and its loop-count file. Raises std::system_error naming
    // a file that cannot be read, std::bad_alloc.
    explicit TimedMelody(const std::string &melodyName);
    // A melody's bytes in memory, with its loop counts; named "" (no file).
    TimedMelody(const std::vector<std::uint8_t> &bytes, const LoopCountTable &loopCounts);
    // Its plays hold on to its parts: it stays where it was made.
    TimedMelody(const TimedMelody &) = delete;
    TimedMelody &operator=(const TimedMelody &) = delete;

    const std::string &name() const { return m_name; }
    // The walk reached the melody's end without a structure error; else report().end says
    // where it stopped, and no play of it sounds.
    bool complete() const { return m_walk.timed.report.end.complete(); }
    const LoopReport &report() const { return m_walk.timed.report; }
    const TimedReport &timed() const { return m_walk.timed; }
    const PlayTracks &tracks() const { return m_walk.tracks; }
    // Its title, copyright and date, as its header stores them.
    const MelodyInfo &info() const { return m_info; }

    // A play of the melody. Each play moves the melody's position as it reads: one at a time.
    PlaySequence play(PlayOptions options)
    {
        return PlaySequence(m_melody, timed(), tracks(), options);
    }
    // Where the sound of its play ends (SoundEnd.h), mostly without a play; nothing for a play
    // with no end. Moves the melody's position as a play does.
    std::optional<double> soundsUntilSeconds()
    {
        return sound::soundsUntilSeconds(m_melody, report(), timed().clock, tracks().places());
    }

private:
    struct Walk {
        TimedReport timed;
        PlayTracks tracks;
    };
    TimedMelody(const LoopCountTable &loopCounts, const std::string &melodyName);
    static MemoryStream loaded(const std::string &melodyName);
    static Walk walked(MemoryStream &melody, const LoopCountTable &loopCounts);

    std::string m_name;
    MemoryStream m_melody;
    Walk m_walk;
    MelodyInfo m_info;
};

} // namespace tolvane::sound
