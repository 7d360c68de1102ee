// tolvane_make_song: writes a melody that sounds, for the benchmark of --midi: four tracks of
// notes of many keys, one after the other, each with a further byte (E = 1), after a tempo
// event, about MEGABYTES MiB in all. Its MIDI file is about as large as the melody. With
// "looped", track 1's notes are one loop of two passes, whose end is the melody's last tick:
// the seam check of --list then reads every track to its end.
//
//   tolvane_make_song OUTPUT MEGABYTES [looped]

#include "BenchMelodies.h"
#include "MldBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char *argv[])
{
    const bool looped = argc == 4 && std::string(argv[3]) == "looped";
    const long megabytes = argc == 3 || looped ? std::strtol(argv[2], nullptr, 10) : 0;
    if (megabytes <= 0) {
        std::fprintf(stderr, "Usage: tolvane_make_song OUTPUT MEGABYTES [looped]\n");
        return 2;
    }
    constexpr std::uint8_t loopPointStatus = 0xDD;
    constexpr std::uint8_t loopStartByte = 0x00; // id 0, a start
    constexpr std::uint8_t loopEndByte = 0x05; // id 0, count field 1, an end
    constexpr unsigned tracks = 4;
    constexpr std::size_t noteSize = 4;
    const std::size_t notesPerTrack
        = static_cast<std::size_t>(megabytes) * 1024 * 1024 / tracks / noteSize;
    tolvane::test::MldBuilder builder;
    builder.noteExtension(1);
    for (unsigned t = 0; t < tracks; ++t) {
        tolvane::test::Bytes events;
        if (t == 0)
            events = tolvane::test::shortEvent(0xC3, 120); // timebase 48, tempo 120
        if (t == 0 && looped) {
            const tolvane::test::Bytes start
                = tolvane::test::shortEvent(loopPointStatus, loopStartByte);
            events.insert(events.end(), start.begin(), start.end());
        }
        events.reserve(events.size() + notesPerTrack * noteSize);
        for (std::size_t i = 0; i < notesPerTrack; ++i) {
            const auto voice = static_cast<std::uint8_t>(i % 4);
            const auto pitch = static_cast<std::uint8_t>((i * 7 + t * 5) % 48);
            // delta 2, voice and pitch, gate 3, velocity bits 40 and no octave shift
            events.insert(
                events.end(), { 2, static_cast<std::uint8_t>(voice << 6 | pitch), 3, 40 << 2 });
        }
        if (t == 0 && looped) {
            const tolvane::test::Bytes end
                = tolvane::test::shortEvent(loopPointStatus, loopEndByte, 2);
            events.insert(events.end(), end.begin(), end.end());
        }
        builder.track(events);
    }
    const tolvane::test::Bytes melody = builder.build();
    return tolvane::bench::writeMelody("tolvane_make_song", argv[1], melody) ? 0 : 1;
}
