// The window of the Windows package, run where the package was unpacked: scripts/test-windows.sh
// unpacks tolvane-VERSION-win64.zip into a fresh folder and runs this program with the
// folder's name in TOLVANE_PACKAGE_FOLDER. A melody chosen through the tool button, and one
// named on the program's command line, is patched, and the run log is written in that folder,
// beside the unpacked program.

#include "Encoding.h"
#include "FileSystem.h"
#include "TestFiles.h"
#include "WindowDriver.h"
#include "WindowsFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tolvane::test;

namespace {

class Package : public testing::Test {
protected:
    void SetUp() override
    {
        const char *folder = std::getenv("TOLVANE_PACKAGE_FOLDER");
        ASSERT_NE(folder, nullptr) << "TOLVANE_PACKAGE_FOLDER names the unpacked package's folder";
        m_packageFolder = std::string(folder) + "\\";
        writeFile(m_song, loopMelody());
    }

    // The run ended with the melody patched and its log shown, the log beside the program.
    void expectPatchedAndShown(const RunningProgram &program)
    {
        const std::string log = readFile(m_packageFolder + "tolvane.log");
        // The text area shows the log's lines (Shift-JIS in the file, CR LF) as Unicode.
        EXPECT_EQ(toCp932(program.memoText() + "\r\n"), log);
        EXPECT_NE(log.find("LOOP-CNT:1\r\n"), std::string::npos) << log;
        EXPECT_EQ(readBytes(m_songs.file("song_lp.mld")), patchedLoopMelody(0x05));
    }

    std::string m_packageFolder;
    TempDir m_songs;
    std::string m_song = m_songs.file("song.mld");
};

TEST_F(Package, WindowRunsAMelodyFromTheUnpackedFolder)
{
    RunningProgram program(m_packageFolder + "tolvane.exe");
    program.run(m_song);

    ASSERT_TRUE(program.waitForRunEnd());
    expectPatchedAndShown(program);
}

TEST_F(Package, WindowRunsAMelodyNamedOnItsCommandLine)
{
    RunningProgram program(m_packageFolder + "tolvane.exe", SW_SHOWNORMAL, { m_song });

    waitFor([&] { return tolvane::fileExists(m_songs.file("song_lp.mld")); }, "the run");
    ASSERT_TRUE(program.waitForRunEnd());
    expectPatchedAndShown(program);
}

} // namespace
