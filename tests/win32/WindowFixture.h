#pragma once

// The fixture of the window's cases: a fresh folder per case, the program copied into
// program\ and the melodies in songs\, and the program started from there.

#include "MldBuilder.h"
#include "TestFiles.h"
#include "WindowDriver.h"
#include "WindowsFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane::test {

inline std::string makeFolder(const std::string &name)
{
    if (!std::filesystem::create_directory(pathOf(name)))
        throw std::runtime_error("cannot create " + name);
    return name + "\\";
}

// A melody that plays: a tempo (a tick of 10 ms), a note, and a loop between the markers.
inline Bytes playableMelody()
{
    return MldBuilder()
        .track(concat({ shortEvent(0xC3, 125), loopStart(), Bytes { 0, 0x0A, 20 }, loopEnd(20),
            shortEvent(0xDF, 0, 5) }))
        .build();
}

class Window : public testing::Test {
protected:
    std::string songs(const std::string &name = {}) const { return m_songs + name; }
    std::string beside(const std::string &name) const { return m_programFolder + name; }

    // A melody with one loop and its loop count 3.
    std::string loopSong(const std::string &name)
    {
        writeFile(songs(name + ".mld"), loopMelody());
        writeFile(songs(name + ".lpd"), std::string("3\r\n"));
        return songs(name + ".mld");
    }

    // A run that saves a patched copy of `melody`, as songs\NAME.mld.
    void runPlayable(
        RunningProgram &program, const std::string &name, const Bytes &melody = playableMelody())
    {
        writeFile(songs(name + ".mld"), melody);
        program.run(songs(name + ".mld"));
        ASSERT_TRUE(program.waitForRunEnd());
        ASSERT_TRUE(std::filesystem::exists(pathOf(songs(name + "_lp.mld"))));
    }

    RunningProgram &start(const std::string &programName = "tolvane.exe")
    {
        m_program = std::make_unique<RunningProgram>(
            copyProgram(TOLVANE_EXE, m_programFolder, programName));
        return *m_program;
    }

    // Started with `fileNames` on its command line, in `workingFolder` when one is given.
    RunningProgram &startWith(
        const std::vector<std::string> &fileNames, const std::string &workingFolder = {})
    {
        m_program = std::make_unique<RunningProgram>(
            copyProgram(TOLVANE_EXE, m_programFolder), SW_SHOWNORMAL, fileNames, workingFolder);
        return *m_program;
    }

    // The program copied into a folder of that name in program\ instead, and started.
    RunningProgram &startIn(const std::string &folderName)
    {
        m_programFolder = makeFolder(m_programFolder + folderName);
        return start();
    }

    TempDir m_dir;
    std::string m_programFolder = makeFolder(m_dir.file("program"));
    std::string m_songs = makeFolder(m_dir.file("songs"));
    std::unique_ptr<RunningProgram> m_program;
};

} // namespace tolvane::test
