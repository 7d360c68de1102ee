// Writes the melodies that the desktop test (desktop_test.sh) chooses in the window, into the
// folder named by its one argument:
//   song.mld   one loop: a start and an end marker in its one track
//   other.mld  no tracks; it ends normally too
//   bad.mld    begins with "MELO", not "melo": a structure error
//   big.mld    song.mld's loop around 1 MiB of notes, for a copy past a file size limit
//   tune.mld   one loop around eight notes of 0.4 s each, which sound when the patched copy
//              plays (the play test, play_test.sh)
//   notes.txt  not a melody, for the dialog's filter to leave out

#include "MldBuilder.h"
#include "TestFiles.h"

#include <cstdio>
#include <exception>
#include <filesystem>

using namespace tolvane::test;

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder(argv[1]);
        writeFile((folder / "song.mld").string(),
            MldBuilder().noteExtension(1).track(concat({ loopStart(), loopEnd(0x30) })).build());
        writeFile((folder / "other.mld").string(), MldBuilder().build());
        writeFile((folder / "bad.mld").string(), MldBuilder().tag("MELO").noteExtension(1).build());
        Bytes notes;
        const Bytes note = noteEvent(1);
        for (int index = 0; index < 256 * 1024; ++index)
            notes.insert(notes.end(), note.begin(), note.end());
        writeFile((folder / "big.mld").string(),
            MldBuilder()
                .noteExtension(1)
                .track(concat({ loopStart(), notes, loopEnd(0x30) }))
                .build());
        // FF C3 7D: a tick of 0.01 s. A note: delta, voice in bits 7-6 and pitch in bits 5-0,
        // gate.
        Bytes tune = shortEvent(0xC3, 125);
        const Bytes start = loopStart();
        tune.insert(tune.end(), start.begin(), start.end());
        for (const std::uint8_t pitch : { 20, 24, 27, 32, 27, 24, 20, 15 }) {
            const Bytes played { 40, pitch, 30 };
            tune.insert(tune.end(), played.begin(), played.end());
        }
        writeFile((folder / "tune.mld").string(),
            MldBuilder().track(concat({ tune, loopEnd(40), shortEvent(0xDF, 0, 10) })).build());
        writeFile((folder / "notes.txt").string(), std::string("not a melody\n"));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
