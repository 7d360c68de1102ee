#pragma once

// A second pass over one track's events, read straight from the melody's bytes in memory after a
// walk has found where the tracks lie (MldVisitor::trackEvents): the check of the seams and the
// picture each sweep the tracks so, with the place and the event in locals of their own loop,
// and most events, notes, read by a quicker path.

#include "LoopReportTime.h"
#include "MemoryStream.h"
#include "MldReader.h"

#include <algorithm>
#include <cstdint>

namespace tolvane::sound {

// A track's next event, its tick passed: false at the track's running end, and at its
// end-of-track event, after which players read no further. The caller keeps the place and
// the event in locals of its own loop: read back from memory, each waited on its stores.
inline bool readNext(const MemoryStream &melody, std::uint16_t noteExtension,
    std::uint32_t runningEnd, std::uint64_t &position, TrackTicks &ticks, MldEvent &event)
{
    if (position >= runningEnd
        || !readEventAt(melody.data(), melody.size(), noteExtension, position, event))
        return false;
    const bool shortEvent = event.form == EventForm::ShortExtended;
    ticks.pass(event.delta, shortEvent && event.status == mld::highDeltaStatus, event.data);
    return !(shortEvent && event.status == mld::endOfTrackStatus);
}

// Below this, a note's bytes (and its first further byte) are in the track and the file.
inline std::uint64_t quickEndOf(const MemoryStream &melody, std::uint32_t runningEnd)
{
    const std::uint64_t size = melody.size();
    return std::min<std::uint64_t>(
        runningEnd, size > mostEventAtBytes ? size - mostEventAtBytes : 0);
}

// Most events of a track are notes: the next one, read as readNext reads it, when it lies
// below `quickEnd` (where every byte it needs is in the file and in the track). False for
// any other event, which readNext reads; true with the note's fields in the caller's own
// locals, its tick passed.
inline bool quickNote(const std::uint8_t *bytes, std::uint64_t quickEnd,
    std::uint16_t noteExtension, std::uint64_t &position, TrackTicks &ticks, unsigned &second,
    unsigned &extension, unsigned &gate)
{
    if (position >= quickEnd || bytes[position + 1] == mld::extendedEvent)
        return false;
    const std::uint8_t *head = bytes + position;
    second = head[1];
    gate = head[2];
    extension = noteExtension > 0 ? head[mld::eventHeadSize] : 0;
    ticks.pass(head[0], false, 0);
    position += mld::eventHeadSize + noteExtension;
    return true;
}

} // namespace tolvane::sound
