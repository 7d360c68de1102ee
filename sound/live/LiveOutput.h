#pragma once

// Where a live play's MIDI messages go as they fall due: the system's MIDI output
// (WinmmOutput), or a test's record of what came when. The player times them; an output only
// sends, and must not wait long: a message that waits makes the next one late.

#include "MidiMapping.h"

#include <cstdint>

namespace tolvane::sound {

// A channel message packed as the system's short MIDI message: the status in bits 0-7, the
// first data byte in bits 8-15, the second in 16-23.
constexpr std::uint32_t shortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    return static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(data1) << 8
        | static_cast<std::uint32_t>(data2) << 16;
}

class LiveOutput {
public:
    virtual ~LiveOutput() = default;
    virtual void send(std::uint32_t message) = 0;
};

namespace midi {

    constexpr std::uint8_t allSoundOff = 120;
    constexpr std::uint8_t resetAllControllers = 121;
    constexpr std::uint8_t allNotesOff = 123;

} // namespace midi

// The play stopped or ended: on every channel, every sound off, every note off and every
// controller back to its default, so that nothing rings on and the next play starts clean.
inline void silence(LiveOutput &output)
{
    for (unsigned channel = 0; channel < midi::channels; ++channel) {
        const auto status = static_cast<std::uint8_t>(midi::controlChange | channel);
        output.send(shortMessage(status, midi::allSoundOff, 0));
        output.send(shortMessage(status, midi::allNotesOff, 0));
        output.send(shortMessage(status, midi::resetAllControllers, 0));
    }
}

} // namespace tolvane::sound
