// tolvane_make_melody: writes a melody for the benchmarks, so that they need no sample files.
//
//   tolvane_make_melody OUTPUT MEGABYTES [NOTE_EXTENSION [LOOPS]]
//
// The melody has a "titl" info sub-chunk, a "note" sub-chunk when NOTE_EXTENSION is given
// (without one, E stays 0), and four tracks of mixed events, about MEGABYTES MiB in all.
// LOOPS loops (a start marker, a round of events, an end marker) are spread over the tracks.

#include "BenchMelodies.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using tolvane::bench::Bytes;

constexpr unsigned trackCount = 4;
constexpr std::size_t mebibyte = 1024 * 1024;

bool parseCount(const char *text, unsigned long long &value)
{
    char *end = nullptr;
    value = std::strtoull(text, &end, 10);
    return *text != '\0' && *end == '\0';
}

Bytes trackEvents(std::size_t size, std::uint16_t noteExtension, unsigned long long loops)
{
    using tolvane::bench::mixedRound;
    Bytes track;
    for (unsigned long long i = 0; i < loops; ++i) {
        Bytes start = tolvane::test::loopStart();
        track.insert(track.end(), start.begin(), start.end());
        for (auto kind : mixedRound)
            tolvane::bench::appendEvent(track, kind, noteExtension);
        Bytes end = tolvane::test::loopEnd();
        track.insert(track.end(), end.begin(), end.end());
    }
    if (track.size() < size) {
        Bytes rest = tolvane::bench::mixedTrack(size - track.size(), noteExtension);
        track.insert(track.end(), rest.begin(), rest.end());
    }
    return track;
}

} // namespace

int main(int argc, char *argv[])
{
    unsigned long long megabytes = 0;
    unsigned long long noteExtension = 0;
    unsigned long long loops = 0;
    const bool withNote = argc >= 4;
    if (argc < 3 || argc > 5 || !parseCount(argv[2], megabytes)
        || (withNote && (!parseCount(argv[3], noteExtension) || noteExtension > 0xFFFF))
        || (argc == 5 && !parseCount(argv[4], loops))) {
        std::fprintf(
            stderr, "Usage: tolvane_make_melody OUTPUT MEGABYTES [NOTE_EXTENSION [LOOPS]]\n");
        return 2;
    }

    tolvane::test::MldBuilder builder;
    builder.info("titl", Bytes { 'b', 'e', 'n', 'c', 'h' });
    const auto extension = static_cast<std::uint16_t>(noteExtension);
    if (withNote)
        builder.noteExtension(extension);
    const std::size_t trackSize = static_cast<std::size_t>(megabytes) * mebibyte / trackCount;
    for (unsigned t = 0; t < trackCount; ++t) {
        const unsigned long long trackLoops = loops / trackCount + (t < loops % trackCount ? 1 : 0);
        builder.track(trackEvents(trackSize, extension, trackLoops));
    }
    const Bytes melody = builder.build();

    return tolvane::bench::writeMelody("tolvane_make_melody", argv[1], melody) ? 0 : 1;
}
