/*
 * Turns the counts of events that the MIDI leaves out into a map keyed by readable names, and maps
 * a voice's bank and program bits to a General MIDI program. A LeftOutCounter gathers the counts
 * by numeric kind during one walk of the melody; names are made only afterwards, for kinds that
 * occurred.
 */
#include "MidiMapping.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tolvane::sound {

namespace {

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
    // An extended kind is 0x100 | status, so its low byte is the status: 0x1E6 gives "FF E6", five
    // characters and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "FF %02X", static_cast<unsigned>(kind) & 0xFFu);
    return text;
}

std::map<std::string, std::uint64_t> LeftOutCounter::counts() const
{
    std::map<std::string, std::uint64_t> named;
    for (std::size_t kind = 1; kind < m_counts.size(); ++kind) {
        if (m_counts[kind] > 0)
            named[leftOutName(static_cast<LeftOut>(kind))] = m_counts[kind];
    }
    return named;
}

std::map<std::string, std::uint64_t> countNotCarried(MemoryStream &melody)
{
    LeftOutCounter counter;
    // The walk moves the stream, and its position is not put back afterwards.
    melody.seek(0);
    readMelody(melody, counter);
    return counter.counts();
}

std::uint8_t midiProgram(std::uint8_t bank, std::uint8_t program)
{
    bank &= mld::valueMask;
    program &= mld::valueMask;
    // The mask ignores bank bit 0, so banks 0 and 1 share the table: program 3 gives 24 in either.
    // Program 6 and up falls through.
    if ((bank & lowBankMask) == 0 && program < lowBankPrograms.size())
        return lowBankPrograms[program];
    // The mask keeps the result within a MIDI data byte, 0 to 127, dropping higher bank bits.
    return static_cast<std::uint8_t>((program | (bank << mld::voiceShift)) & programMask);
}

} // namespace tolvane::sound
