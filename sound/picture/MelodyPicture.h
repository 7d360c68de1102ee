#pragma once

// A melody drawn for a person, as SVG: a time axis on the report's clock with the tempo
// changes, one lane per MIDI channel that sounds (labelled with its track, voice and General
// MIDI programs), every note as a bar at its key's height, each loop as a shaded region with
// its passes and an arrow for its jump back, and each warning of the loop report marked where
// it happens. The melody's own timeline is drawn once: its loops are regions, not unrolled.
//
// For scripts, every note carries data-channel (1 to 16, as the MIDI file's), data-key,
// data-start and data-end, every loop region data-track, data-id, data-start, data-end and
// data-passes (a number, or "forever"); the times are seconds, or ticks where the melody has
// no known time (data-unit on the root says which).

#include "LoopCounts.h"
#include "MemoryStream.h"
#include "MldReader.h"

#include <cstddef>
#include <string>

namespace tolvane::sound {

struct PictureOptions {
    // Past this many notes, each lane's notes are merged into runs (bars that cover the notes
    // that come within about two pixels of each other), so that the file stays small.
    std::size_t mostNotes = 20000;
};

struct MelodyPicture {
    std::string svg;
    WalkEnd end; // where the walk stopped: the picture shows what was read up to there
    std::size_t notes = 0; // the notes drawn, alone or in runs
    std::size_t runs = 0; // 0 when every note is drawn alone
    std::size_t lanes = 0;
    std::size_t loops = 0;
    bool inTicks = false; // no time is known: the axis counts ticks
};

// Draws `melody` (walked from its start, its bytes unchanged), with `loopCounts` standing for
// its loop-count file; `title` (UTF-8) heads the picture. Raises std::bad_alloc.
MelodyPicture drawMelody(MemoryStream &melody, const LoopCountTable &loopCounts,
    const std::string &title, const PictureOptions &options = {});

} // namespace tolvane::sound
