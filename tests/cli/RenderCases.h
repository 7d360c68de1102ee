#pragma once

// Melodies for the tests of tolvane-cli --render, and the small SoundFont they render with
// (Debian's timgm6mb-soundfont).

#include "MldBuilder.h"

#include <string>

namespace tolvane::test {

inline const std::string testSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// FF C3 7D: timebase 48, tempo 125: a tick is 0.01 s.
inline Bytes centisecondTempo() { return shortEvent(0xC3, 125); }

// A note: voice 0, pitch `pitch`, a gate of `gate` ticks, `delta` ticks after the event before.
inline Bytes melodyNote(std::uint8_t delta, std::uint8_t pitch, std::uint8_t gate)
{
    return Bytes { delta, pitch, gate };
}

// `minutes` of notes, one every 0.2 s, four voices at once: a render that takes seconds.
inline Bytes minutesOfNotes(int minutes)
{
    Bytes events = centisecondTempo();
    for (int i = 0; i < minutes * 300; ++i) {
        for (std::uint8_t voice = 0; voice < 4; ++voice)
            events = concat({ events,
                Bytes { static_cast<std::uint8_t>(voice == 0 ? 20 : 0),
                    static_cast<std::uint8_t>(voice << 6 | (12 + (i + 3 * voice) % 24)), 18 } });
    }
    return MldBuilder().track(concat({ events, shortEvent(0xDF, 0, 20) })).build();
}

// After 0.1 s a loop for ever (count field 0: the .lpd line 1 makes it so for markers) of 0.2 s.
inline Bytes foreverLoopMelody(bool markers = false)
{
    const Bytes start = markers ? loopStart(10) : shortEvent(0xDD, 0x00, 10);
    return MldBuilder()
        .track(concat({ centisecondTempo(), melodyNote(0, 12, 8), start, melodyNote(0, 16, 10),
            melodyNote(5, 19, 10), markers ? loopEnd(15) : shortEvent(0xDD, 0x01, 15),
            shortEvent(0xDF, 0, 10) }))
        .build();
}

} // namespace tolvane::test
