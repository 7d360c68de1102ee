// tolvane_make_tune: writes a tune for the benchmark of --render: four tracks of four voices,
// each voice with a program of its own and a note every quarter second, 16 notes sounding at
// once, for SECONDS seconds (timebase 48, tempo 120: a tick is 1/96 s).
//
//   tolvane_make_tune OUTPUT SECONDS

#include "BenchMelodies.h"
#include "MldBuilder.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    const long seconds = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "Usage: tolvane_make_tune OUTPUT SECONDS\n");
        return 2;
    }
    constexpr unsigned tracks = 4;
    constexpr unsigned voices = 4;
    constexpr std::uint8_t step = 24; // ticks: a quarter second
    constexpr std::uint8_t programStatus = 0xE0; // FF E0: a voice's program, bits 5-0
    const long steps = seconds * 4;
    tolvane::test::MldBuilder builder;
    builder.noteExtension(1);
    for (unsigned t = 0; t < tracks; ++t) {
        tolvane::test::Bytes events;
        if (t == 0)
            events = tolvane::test::shortEvent(0xC3, 120);
        for (std::uint8_t voice = 0; voice < voices; ++voice) {
            const auto program = static_cast<std::uint8_t>((t * voices + voice) * 3 % 64);
            const tolvane::test::Bytes choose = tolvane::test::shortEvent(
                programStatus, static_cast<std::uint8_t>(voice << 6 | program));
            events.insert(events.end(), choose.begin(), choose.end());
        }
        for (long i = 0; i < steps; ++i) {
            for (std::uint8_t voice = 0; voice < voices; ++voice) {
                const auto pitch = static_cast<std::uint8_t>((i * 5 + voice * 7 + t * 3) % 36 + 6);
                const std::uint8_t delta = voice == 0 && i > 0 ? step : 0;
                // voice and pitch, a gate of nearly the step, velocity bits 40, no octave shift
                events.insert(events.end(),
                    { delta, static_cast<std::uint8_t>(voice << 6 | pitch), step - 2, 40 << 2 });
            }
        }
        const tolvane::test::Bytes end = tolvane::test::shortEvent(0xDF, 0, step);
        events.insert(events.end(), end.begin(), end.end());
        builder.track(events);
    }
    const tolvane::test::Bytes melody = builder.build();
    return tolvane::bench::writeMelody("tolvane_make_tune", argv[1], melody) ? 0 : 1;
}
