// Writes the seed corpus for the fuzz targets into the folder given: the melodies the tests
// build, each as a fuzz input (see splitFuzzInput), so fuzzing starts from valid files.

#include "PatchRun.h"
#include "SmallWorld.h"

#include <cstdio>
#include <fstream>

using namespace tolvane::test;

namespace {

Bytes manyLoops()
{
    Bytes events;
    for (int loop = 0; loop < 5; ++loop)
        events = concat({ events, loopStart(), noteEvent(), loopEnd() });
    return MldBuilder().track(events).build();
}

// Tempo events, an FF DC high byte, nested loop points, an end-of-track event and a second
// track: what the report's times are made of.
Bytes timedLoops()
{
    return MldBuilder()
        .track(concat({ shortEvent(0xC3, 125), shortEvent(0xDD, 0x00), noteEvent(),
            shortEvent(0xDC, 1), shortEvent(0xDD, 0x40, 4), shortEvent(0xCE, 60, 9),
            shortEvent(0xDD, 0x45, 7), shortEvent(0xDD, 0x09, 3), shortEvent(0xDF, 0, 2) }))
        .track(concat({ shortEvent(0xC7, 100, 30), loopStart(5), noteEvent(), loopEnd(6) }))
        .build();
}

// Notes under note extension 1, voices' events, a loop for ever (count field 0) around a
// nested loop, and a second track: what a MIDI file is made of.
Bytes soundingLoops()
{
    return MldBuilder()
        .noteExtension(1)
        .track(concat({ shortEvent(0xC3, 125), shortEvent(0xE0, 0x43), shortEvent(0xE2, 0x30),
            shortEvent(0xDD, 0x00), Bytes { 0, 0x05, 10, 0x81 }, shortEvent(0xDD, 0x40, 5),
            Bytes { 0, 0x46, 30, 0x7E }, shortEvent(0xE4, 0x28), shortEvent(0xDD, 0x49, 10),
            shortEvent(0xE7, 0x0C), shortEvent(0xDD, 0x01, 10), shortEvent(0xDF, 0, 4) }))
        .track(concat({ Bytes { 3, 0x89, 12, 0x42 }, shortEvent(0xEA, 0x50, 2),
            shortEvent(0xCB, 90, 9), longEvent(0xF1, { 1, 2 }), Bytes { 1, 0x7F, 0, 0 } }))
        .build();
}

bool writeSeed(const std::string &folder, const std::string &name, const Bytes &bytes)
{
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(
        reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const Bytes oneLoop = MldBuilder()
                              .noteExtension(1)
                              .track(concat({ loopStart(), noteEvent(1), loopEnd(0x30) }))
                              .build();
    const struct {
        const char *name;
        Bytes melody;
        std::optional<std::string> loopCounts;
    } seeds[] = {
        { "small-world", smallWorld(), smallWorldLoopCounts },
        { "small-world-no-counts", smallWorld(), std::nullopt },
        { "one-loop-hex-counts", oneLoop, std::string("$10\n 5\n0x11\nFFFFFFFF") },
        { "five-loops", manyLoops(), std::string("1\n2\n3\n4\n5\n") },
        { "timed-loops", timedLoops(), std::string("3\n1\n") },
        { "sounding-loops", soundingLoops(), std::nullopt },
        { "no-tracks", MldBuilder().info("copy", { 'c' }).build(), std::string() },
        // A Japanese title (日本), a copyright that is not Shift-JIS, a date cut by the header.
        { "header-texts",
            MldBuilder()
                .info("titl", { 0x93, 0xFA, 0x96, 0x7B })
                .info("copy", { 0x80, 'c', 0x82 })
                .rawInfo({ 'd', 'a', 't', 'e', 0, 9, '2', '0' })
                .track(loopStart())
                .build(),
            std::nullopt },
        { "wrapping-track-length",
            MldBuilder().track(loopStart(), 0xFFFFFFF8u).trackCount(3).build(), std::nullopt },
        { "short-header-length", MldBuilder().headerLength(0).track(loopEnd()).build(),
            std::nullopt },
        { "missing-track", MldBuilder().track(loopStart()).trackCount(2).build(), std::nullopt },
    };
    for (const auto &seed : seeds) {
        if (!writeSeed(argv[1], seed.name, joinFuzzInput(seed.melody, seed.loopCounts))) {
            std::fprintf(stderr, "cannot write %s/%s\n", argv[1], seed.name);
            return 1;
        }
    }
    return 0;
}
