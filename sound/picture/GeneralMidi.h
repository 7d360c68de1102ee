#pragma once

// The General MIDI level 1 names of the 128 programs and of the drum channel, as a picture
// labels the channels that the MIDI file sets to them.

#include <cstdint>

namespace tolvane::sound {

// "Acoustic Grand Piano" for 0 ... "Gunshot" for 127; values past 127 keep their low 7 bits.
const char *generalMidiProgramName(std::uint8_t program);

} // namespace tolvane::sound
