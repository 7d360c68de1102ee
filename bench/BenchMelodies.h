#pragma once

// Melodies for the benchmarks, built from the same pieces as the tests' melodies: runs of
// one kind of event, and a mixed track as a ringtone carries it.

#include "MldBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace tolvane::bench {

using test::Bytes;

enum class EventKind {
    Note, // delta, note byte, velocity, then E extension bytes
    ShortExtended, // delta, 0xFF, status below 0xF0, one data byte
    LongExtended, // delta, 0xFF, status 0xF0 or above, 16-bit length, data
};

// Long extended events carry this much data: a short system-exclusive message.
constexpr std::size_t longEventDataSize = 8;

// A status byte of 0xE7 with data 2 is looked at in full by the marker test and left alone.
constexpr std::uint8_t bendRangeStatus = 0xE7;
constexpr std::uint8_t plainBendRange = 2;
constexpr std::uint8_t longStatus = 0xF1;

inline void appendEvent(Bytes &track, EventKind kind, std::uint16_t noteExtension)
{
    switch (kind) {
    case EventKind::Note: {
        Bytes note = test::noteEvent(noteExtension);
        track.insert(track.end(), note.begin(), note.end());
        break;
    }
    case EventKind::ShortExtended: {
        Bytes event = test::shortEvent(bendRangeStatus, plainBendRange);
        track.insert(track.end(), event.begin(), event.end());
        break;
    }
    case EventKind::LongExtended: {
        Bytes event = test::longEvent(longStatus, Bytes(longEventDataSize, 0x7F));
        track.insert(track.end(), event.begin(), event.end());
        break;
    }
    }
}

// `count` events of one kind.
inline Bytes eventRun(EventKind kind, std::size_t count, std::uint16_t noteExtension)
{
    Bytes track;
    for (std::size_t i = 0; i < count; ++i)
        appendEvent(track, kind, noteExtension);
    return track;
}

// One round of a mixed track: mostly notes, a controller change, now and then a long event.
constexpr EventKind mixedRound[] = {
    EventKind::Note,
    EventKind::Note,
    EventKind::Note,
    EventKind::ShortExtended,
    EventKind::Note,
    EventKind::Note,
    EventKind::Note,
    EventKind::LongExtended,
};

// A mixed track of about `size` bytes (never less).
inline Bytes mixedTrack(std::size_t size, std::uint16_t noteExtension)
{
    Bytes track;
    track.reserve(size + 64);
    while (track.size() < size)
        for (EventKind kind : mixedRound)
            appendEvent(track, kind, noteExtension);
    return track;
}

// Writes `melody` as the file `fileName`; false, after a line on stderr naming `program` and
// the file, when it cannot be written.
inline bool writeMelody(const char *program, const char *fileName, const Bytes &melody)
{
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out.write(
        reinterpret_cast<const char *>(melody.data()), static_cast<std::streamsize>(melody.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", program, fileName);
        return false;
    }
    return true;
}

} // namespace tolvane::bench
