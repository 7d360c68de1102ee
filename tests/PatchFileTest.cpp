/*
 * Runs PatchFile on melodies built in memory and checks what it leaves on disk: the bytes of
 * song_lp.mld, the folder's contents and the run log. melody() writes the input and returns its
 * name for PatchFile, whose output lands beside that input. The log lies beside the test program
 * instead, so these tests share one log file and cannot run side by side. A save that fails shows
 * as a log that stops at its last step line, LOOP-CNT:1, without the normal end.
 */
#include "CleanRunLog.h"
#include "Messages.h"
#include "MldBuilder.h"
#include "RunLog.h"
#include "TestFiles.h"
#include "TolvaneU.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include "FileSizeLimit.h"

#include <sys/stat.h>
#endif

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Each case patches real files in a fresh folder and reads the real log beside the program.
class PatchFile : public testing::Test {
protected:
    std::string melody(const Bytes &bytes)
    {
        writeFile(m_dir.file("song.mld"), bytes);
        return m_dir.file("song.mld");
    }
    std::string output() const { return m_dir.file("song_lp.mld"); }
    static std::string logText() { return readFile(runLogFileName()); }
    // Needs a log with at least one line: value() throws when there is no log, and back() is
    // undefined on an empty list.
    static std::string lastLogLine() { return loadRunLog().value().back(); }

    CleanRunLog m_log;
    TempDir m_dir;
};

std::string crlfLines(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\r\n";
    return text;
}

const Bytes exampleTrack = concat({ loopStart(0x00), noteEvent(1), loopEnd(0x30) });
const Bytes example = MldBuilder().noteExtension(1).track(exampleTrack).build();
// The track's events are the last bytes of the file, so the file's size less theirs is the offset
// of the first event.
const std::size_t exampleEvents = example.size() - exampleTrack.size();

// Offsets 2 and 3 lie in the loop start, 10 and 11 in the loop end, which holds only while the
// start and the note take eight bytes together. The end byte goes with the logged loop count: 0x05
// for LOOP-CNT:1, 0x09 for LOOP-CNT:2.
Bytes patchedExample(std::uint8_t endByte)
{
    Bytes bytes = example;
    bytes[exampleEvents + 2] = 0xDD;
    bytes[exampleEvents + 3] = 0x00;
    bytes[exampleEvents + 10] = 0xDD;
    bytes[exampleEvents + 11] = endByte;
    return bytes;
}

TEST_F(PatchFile, WritesThePatchedCopyAndTheWholeLog)
{
    const std::string input = melody(example);
    TTolvane().PatchFile(input);

    EXPECT_EQ(logText(),
        crlfLines({ "--- HeaderChunk ---", "Tracks = 1", "--- HeaderChunk(Sub) ---", "GET[note]",
            "NoteEx = 1", "--- TrackChunk(1) ---", "Found CH1:BendRange(22)", "LOOP:START",
            "LOOP-ID:0", "Found CH1:BendRange(23)", "LOOP:END", "LOOP-ID:0", "LOOP-CNT:1",
            messages::normalEnd }));
    EXPECT_EQ(readBytes(output()), patchedExample(0x05));
    EXPECT_EQ(readBytes(input), example);
    EXPECT_EQ(m_dir.list(), (std::vector<std::string> { "song.mld", "song_lp.mld" }));
}

TEST_F(PatchFile, TakesLoopCountsFromTheLpdFile)
{
    writeFile(m_dir.file("song.lpd"), std::string("3\r\n"));
    TTolvane().PatchFile(melody(example));
    EXPECT_EQ(readBytes(output()), patchedExample(0x09));
    // The line end is part of the search, or a count such as 20 would match too.
    EXPECT_NE(logText().find("LOOP-CNT:2\r\n"), std::string::npos);
}

TEST_F(PatchFile, ReplacesAnEarlierOutput)
{
    writeFile(output(), std::string(1000, 'x'));
    TTolvane().PatchFile(melody(example));
    EXPECT_EQ(readBytes(output()), patchedExample(0x05));
}

TEST_F(PatchFile, StructureErrorEndsTheLogAndKeepsAnEarlierOutput)
{
    writeFile(output(), std::string("earlier output"));
    TTolvane().PatchFile(melody(MldBuilder().tag("MELO").build()));
    EXPECT_EQ(logText(), crlfLines({ "--- HeaderChunk ---", messages::structureError }));
    EXPECT_EQ(readFile(output()), "earlier output");
}

TEST_F(PatchFile, StructureErrorWritesNoOutput)
{
    TTolvane().PatchFile(melody(MldBuilder().track(loopStart()).trackCount(2).build()));
    EXPECT_EQ(lastLogLine(), messages::structureError);
    EXPECT_EQ(m_dir.list(), (std::vector<std::string> { "song.mld" }));
}

TEST_F(PatchFile, MissingMelodyRaisesNamingItBeforeAnythingIsLogged)
{
    const std::string name = m_dir.file("absent.mld");
    try {
        TTolvane().PatchFile(name);
        FAIL() << "no exception";
    } catch (const std::system_error &error) {
        EXPECT_NE(
            std::string(error.what()).find("Cannot open file \"" + name + "\""), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(loadRunLog().has_value());
    EXPECT_TRUE(m_dir.list().empty());
}

TEST_F(PatchFile, AFolderInTheOutputsPlaceStopsTheRunSilentlyAndLeavesNoFile)
{
    std::filesystem::create_directory(output());
    writeFile(m_dir.file("song_lp.mld/kept"), std::string("kept"));
    // An exception from this call would fail the test, so the log's last line is what tells that
    // the save failed.
    TTolvane().PatchFile(melody(example));
    EXPECT_EQ(lastLogLine(), "LOOP-CNT:1");
    EXPECT_EQ(m_dir.list(), (std::vector<std::string> { "song.mld", "song_lp.mld" }));
    EXPECT_EQ(readFile(m_dir.file("song_lp.mld/kept")), "kept");
}

// POSIX faults: links, a file-size limit, the creation mode. The Windows tests make their
// faults with sharing modes instead (WindowsSharingTest.cpp).
#ifndef _WIN32

TEST_F(PatchFile, ALinkInTheOutputsPlaceIsReplacedNotWrittenThrough)
{
    const std::string input = melody(example);
    // Writing through this link would overwrite the melody itself, which the first check below
    // would show. readBytes follows links, so comparing the output's bytes could not tell a link
    // from a file.
    std::filesystem::create_symlink(input, output());
    TTolvane().PatchFile(input);
    EXPECT_EQ(readBytes(input), example);
    EXPECT_FALSE(std::filesystem::is_symlink(output()));
    EXPECT_EQ(readBytes(output()), patchedExample(0x05));
    EXPECT_EQ(lastLogLine(), messages::normalEnd);
}

TEST_F(PatchFile, AFailedSaveLeavesNoPartialFileAndTheEarlierOutput)
{
    // Even at two bytes a note this makes 6000 bytes, over the 4096 set below. The input is as
    // long, so it has to be written before the limit starts.
    Bytes notes;
    for (int i = 0; i < 3000; ++i)
        notes = concat({ notes, noteEvent() });
    const std::string input
        = melody(MldBuilder().track(concat({ loopStart(), notes, loopEnd() })).build());
    writeFile(output(), std::string("earlier output"));
    {
        FileSizeLimit limit(4096);
        TTolvane().PatchFile(input);
    }
    EXPECT_EQ(lastLogLine(), "LOOP-CNT:1");
    EXPECT_EQ(readFile(output()), "earlier output");
    EXPECT_EQ(m_dir.list(), (std::vector<std::string> { "song.mld", "song_lp.mld" }));
}

TEST_F(PatchFile, OutputGetsTheModeOfAPlainNewFile)
{
    // The mask is fixed so that the expected mode does not depend on who runs the test: 0666 less
    // 022 is 0644. A temporary file made with mkstemp would have 0600.
    mode_t saved = umask(022);
    TTolvane().PatchFile(melody(example));
    umask(saved);
    EXPECT_EQ(std::filesystem::status(output()).permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
            | std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

#endif

} // namespace
