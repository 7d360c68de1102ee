/*
 * Works out the MIDI key, velocity and program for a melody's values, each from its arguments
 * alone and kept within 0 to 127. It also names and counts the events that are left out:
 * countNotCarried has readMelody feed a LeftOutCounter, whose counts are then returned under the
 * names leftOutName gives.
 */
#include "MidiMapping.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tolvane::sound {

namespace {

    constexpr int melodicBase = 45; // pitch 0 is A2
    constexpr int drumBase = 35; // pitch 0 is the first drum of the General MIDI map
    constexpr std::array<int, 4> octaveShift = { 0, 12, -24, -12 };
    constexpr std::uint8_t velocityShift = 2;
    constexpr std::uint8_t fullVelocity = 126;
    constexpr std::uint8_t programMask = 0x7F;
    // Bank 0 or 1, programs 0 to 5: the phones' first six sounds, as General MIDI programs.
    constexpr std::uint8_t lowBankMask = 0x3E;
    constexpr std::array<std::uint8_t, 6> lowBankPrograms = { 0, 9, 16, 24, 13, 74 };

} // namespace

std::string leftOutName(LeftOut kind)
{
    switch (kind) {
    case LeftOut::Nothing:
        return "";
    case LeftOut::Resource:
        return "resource";
    case LeftOut::PastFourthTrack:
        return "track 5 or later";
    default:
        break;
    }
    // The low byte of the kind is printed as two hex digits, 0xE6 as "FF E6"; with its NUL that is
    // six of the eight characters.
    char text[8];
    std::snprintf(text, sizeof text, "FF %02X", static_cast<unsigned>(kind) & 0xFFu);
    return text;
}

std::map<std::string, std::uint64_t> LeftOutCounter::counts() const
{
    std::map<std::string, std::uint64_t> named;
    // Kind 0 is passed over, and a kind that was never met gets no entry.
    for (std::size_t kind = 1; kind < m_counts.size(); ++kind) {
        if (m_counts[kind] > 0)
            named[leftOutName(static_cast<LeftOut>(kind))] = m_counts[kind];
    }
    return named;
}

std::map<std::string, std::uint64_t> countNotCarried(MemoryStream &melody)
{
    LeftOutCounter counter;
    // The walk starts at the beginning wherever the stream stood, and the former position is not
    // restored.
    melody.seek(0);
    readMelody(melody, counter);
    return counter.counts();
}

std::uint8_t midiKey(unsigned channel, std::uint8_t second, std::uint8_t octaveBits)
{
    const int base = channel == midi::drumChannel ? drumBase : melodicBase;
    // Pitch 10 with octave bits 2 is 45 + 10 - 24 = 31 on a melodic channel and 35 + 10 - 24 = 21
    // on the drum channel.
    const int key = base + (second & mld::valueMask) + octaveShift[octaveBits & 3u];
    return static_cast<std::uint8_t>(std::clamp(key, 0, static_cast<int>(midi::largestValue)));
}

std::uint8_t midiVelocity(bool hasExtension, std::uint8_t extension)
{
    if (!hasExtension)
        return fullVelocity;
    // The two low bits are dropped: 200 gives 2 x 50 = 100. Anything below 4 gives 0 and is raised
    // to 1, because MIDI reads a note-on of velocity 0 as a note-off.
    const int velocity = 2 * (extension >> velocityShift);
    return static_cast<std::uint8_t>(std::clamp(velocity, 1, static_cast<int>(midi::largestValue)));
}

std::uint8_t midiProgram(std::uint8_t bank, std::uint8_t program)
{
    bank &= mld::valueMask;
    program &= mld::valueMask;
    // Bank 1 with program 1 gives 9 from the table. Bank 0 with program 6 is past its end and
    // stays 6 by the sum below, which is masked to the seven bits a program change can carry.
    if ((bank & lowBankMask) == 0 && program < lowBankPrograms.size())
        return lowBankPrograms[program];
    return static_cast<std::uint8_t>((program | (bank << mld::voiceShift)) & programMask);
}

} // namespace tolvane::sound
