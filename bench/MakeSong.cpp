// tolvane_make_song: writes a melody that sounds, for the benchmark of --midi: four tracks of
// notes of many keys, one after the other, each with a further byte (E = 1), after a tempo
// event, about MEGABYTES MiB in all. Its MIDI file is about as large as the melody.
//
//   tolvane_make_song OUTPUT MEGABYTES

#include "BenchMelodies.h"
#include "MldBuilder.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    const long megabytes = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (megabytes <= 0) {
        std::fprintf(stderr, "Usage: tolvane_make_song OUTPUT MEGABYTES\n");
        return 2;
    }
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
        events.reserve(events.size() + notesPerTrack * noteSize);
        for (std::size_t i = 0; i < notesPerTrack; ++i) {
            const auto voice = static_cast<std::uint8_t>(i % 4);
            const auto pitch = static_cast<std::uint8_t>((i * 7 + t * 5) % 48);
            // delta 2, voice and pitch, gate 3, velocity bits 40 and no octave shift
            events.insert(
                events.end(), { 2, static_cast<std::uint8_t>(voice << 6 | pitch), 3, 40 << 2 });
        }
        builder.track(events);
    }
    const tolvane::test::Bytes melody = builder.build();
    return tolvane::bench::writeMelody("tolvane_make_song", argv[1], melody) ? 0 : 1;
}
