#pragma once

// What each MLD event becomes in MIDI: notes (voice, pitch, gate, velocity, octave shift),
// the channel events (program, volume, pan, pitch bend and its range, modulation), master
// volume and pan, and tempo. Loop points, FF DC, FF DE and FF DF shape the play itself. All
// else has no MIDI counterpart, or no two readers agree on one: it is left out and counted
// by kind.

#include "MemoryStream.h"
#include "MldReader.h"

#include <cstdint>
#include <map>
#include <string>

namespace tolvane::sound {

namespace midi {

    constexpr unsigned channels = 16;
    constexpr unsigned voicesPerTrack = 4; // channel = (track - 1) x 4 + voice
    constexpr unsigned tracksWithChannels = channels / voicesPerTrack;
    constexpr unsigned drumChannel = 9; // MIDI channel 10
    constexpr std::uint8_t noteOff = 0x80;
    constexpr std::uint8_t noteOn = 0x90;
    constexpr std::uint8_t controlChange = 0xB0;
    constexpr std::uint8_t programChange = 0xC0;
    constexpr std::uint8_t pitchBend = 0xE0;
    constexpr std::uint8_t modulationWheel = 1;
    constexpr std::uint8_t dataEntry = 6;
    constexpr std::uint8_t channelVolume = 7;
    constexpr std::uint8_t pan = 10;
    constexpr std::uint8_t dataEntryLsb = 38;
    constexpr std::uint8_t rpnLsb = 100;
    constexpr std::uint8_t rpnMsb = 101;
    constexpr std::uint8_t loopStartController = 111; // the loop start that players honour
    constexpr std::uint8_t largestValue = 127;
    constexpr std::uint16_t largestBend = 16383;

    // Data bytes after a channel message's status: 1 for program change and channel pressure.
    inline unsigned dataBytes(std::uint8_t status)
    {
        const std::uint8_t kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    }

} // namespace midi

// The kind of an event that is left out of the MIDI ("resource", "FF E6", "FF F1", "track 5
// or later"), or "" for one that is carried or that shapes the play. `event` is in track
// `event.track`, before that track's end-of-track event.
std::string notCarriedKind(const MldEvent &event);

// The events of every track up to its end-of-track event that are left out, counted by kind.
// The melody's walk must reach its end without a structure error for the counts to be whole.
std::map<std::string, std::uint64_t> countNotCarried(MemoryStream &melody);

// The MIDI note of a note event: 45 + pitch + octave shift (0, +12, -24, -12 for the shift
// bits 0 to 3), 35 + ... on the drum channel; kept within 0 to 127.
std::uint8_t midiKey(unsigned channel, std::uint8_t second, std::uint8_t octaveBits);

// A note's velocity: twice the velocity bits of its first further byte, at least 1; 126 when
// the melody's notes have no further byte (E = 0).
std::uint8_t midiVelocity(bool hasExtension, std::uint8_t extension);

// The General MIDI program of a voice's bank (FF E1) and program (FF E0) bits.
std::uint8_t midiProgram(std::uint8_t bank, std::uint8_t program);

} // namespace tolvane::sound
