// The window of the Windows package, run where the package was unpacked: scripts/test-windows.sh
// unpacks tolvane-VERSION-win64.zip into a fresh folder and runs this program with the
// folder's name in TOLVANE_PACKAGE_FOLDER. A melody chosen through the tool button is
// patched, and the run log is written in that folder, beside the unpacked program.

#include "Encoding.h"
#include "TestFiles.h"
#include "WindowDriver.h"
#include "WindowsFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tolvane::test;

TEST(Package, WindowRunsAMelodyFromTheUnpackedFolder)
{
    const char *folder = std::getenv("TOLVANE_PACKAGE_FOLDER");
    ASSERT_NE(folder, nullptr) << "TOLVANE_PACKAGE_FOLDER names the unpacked package's folder";
    const std::string packageFolder = std::string(folder) + "\\";
    TempDir songs;
    const std::string song = songs.file("song.mld");
    writeFile(song, loopMelody());

    RunningProgram program(packageFolder + "tolvane.exe");
    program.run(song);

    ASSERT_TRUE(program.waitForRunEnd());
    const std::string log = readFile(packageFolder + "tolvane.log");
    // The text area shows the log's lines (Shift-JIS in the file, CR LF) as Unicode.
    EXPECT_EQ(toCp932(program.memoText() + "\r\n"), log);
    EXPECT_NE(log.find("LOOP-CNT:1\r\n"), std::string::npos) << log;
    EXPECT_EQ(readBytes(songs.file("song_lp.mld")), patchedLoopMelody(0x05));
}
