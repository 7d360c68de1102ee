#pragma once

// The seam check: for every loop that the play jumps back from, why its second pass would
// sound otherwise than its first, read from the melody before anyone listens. Each channel's
// settings (program, volume, pan, pitch bend, bend range, modulation, and track 1's master
// volume and pan, which set every channel's volume and pan) are taken where the body first
// begins and where the play jumps back; a setting that differs is found only where the second
// pass hears it: a note of its channel sounds in the body before the body sets it again. A note
// that still sounds at the jump is found too: the jump of a loop for ever cuts it short, and at
// one of a loop that ends it rings on over the next pass's start.
//
// The settings are those the play sends (MidiChannels' mapping, the values a MIDI file of the
// play holds), in the play's order: tick by tick, track 1 first at one tick. So a setting of
// track 2 at the loop start's own tick belongs to the body, as the jump plays it again, and
// one at the loop end's tick comes after the jump.

#include "LoopCounts.h"
#include "LoopReport.h"
#include "LoopReportTime.h"
#include "MemoryStream.h"
#include "MldReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::sound {

enum class SeamSetting : std::uint8_t {
    Program, // with its bank: the General MIDI program sent
    Volume,
    Pan,
    Bend, // 0 to 16383
    BendRange, // semitones
    Modulation,
    MasterVolume, // a channel's volume, last set by track 1's master volume
    MasterPan,
};

// "program", "volume", "pan", "bend", "bendRange", "modulation", "masterVolume", "masterPan".
const char *seamSettingName(SeamSetting setting);

struct SeamDifference {
    unsigned channel; // 0 to 15
    SeamSetting what;
    // Where the body first begins; nothing when the play has set none by then (a player's own).
    std::optional<int> start;
    int end; // at the jump
};

struct HeldNote {
    unsigned channel; // 0 to 15
    std::uint8_t key; // the MIDI key
    std::uint64_t tick; // where it began to sound
    std::uint64_t remainingTicks; // of its gate, after the jump's tick
};

struct LoopSeam {
    std::vector<SeamDifference> differs; // by channel, then setting (a master one as its own)
    std::vector<HeldNote> held; // by channel, then key
    bool clean() const { return differs.empty() && held.empty(); }
};

// One for each of LoopReport::loops: nothing for a loop that the play does not jump back from.
using LoopSeams = std::vector<std::optional<LoopSeam>>;

// Where each track's events lie, seen in the report's walk (reportLoopsTimed with it,
// LoopReporter.h): a visitor with no step per event, so that the walk costs what it did.
class SeamTracks : public MldVisitor {
public:
    void trackEvents(unsigned, std::uint64_t eventsStart, std::uint32_t runningEnd)
    {
        m_places.emplace_back(eventsStart, runningEnd);
    }
    // Each track's events' start and running end, track 1 first.
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> &places() const { return m_places; }

private:
    std::vector<std::pair<std::uint64_t, std::uint32_t>> m_places;
};

// The seams of `report`'s loops, from `melody`'s bytes, which it was reported from, with
// `places` of that walk. Every loop's seam is nothing when the walk stopped at a structure
// error. Only the tracks' events up to the last jump are read, and none when no loop jumps.
LoopSeams checkSeams(const MemoryStream &melody, const LoopReport &report,
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> &places);

// The loop report of `melody` (as reportLoops makes it) and its loops' seams, in one walk; with
// the report's clock and where each track's events lie, for a user that reads the tracks again.
struct SeamReport {
    LoopReport report;
    LoopSeams seams;
    MelodyClock clock;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> places; // as SeamTracks::places
};
SeamReport reportLoopsWithSeams(MemoryStream &melody, const LoopCountTable &loopCounts);
// The same, with each key's last strike seen in that walk, for where the sound ends
// (soundsUntilSeconds, SoundEnd.h) without a read of the tracks.
class LastStrikes;
SeamReport reportLoopsWithSeams(
    MemoryStream &melody, const LoopCountTable &loopCounts, LastStrikes &strikes);

// Any loop's seam finds something.
bool anySeamFinding(const LoopSeams &seams);

// A finding of the check in words, as --list's warnings give it, at the loop's end, where the
// play jumps back: "loop 0 (id 0): channel 3 comes back with program 24, not 9: its second
// pass sounds otherwise than its first".
struct SeamFinding {
    std::size_t loop; // index into LoopReport::loops
    unsigned track;
    std::uint32_t offset;
    std::string text;
};

// Every finding of `seams`, loop by loop: its differences, then its held notes.
std::vector<SeamFinding> seamFindings(const LoopReport &report, const LoopSeams &seams);

} // namespace tolvane::sound
