// tolvane.exe while it plays, under Wine with the tests' own MIDI mapper in place of Wine's
// (with-midi-mapper.sh), which records what the window sends to the system's MIDI output. The
// Play button turns to Stop and the status bar follows the play's time and pass; pressing the
// button again, a new run, a drop or closing the window stops the play and silences the
// output, and the status bar shows again what it showed before.

#include "FileSystem.h"
#include "MidiRecord.h"
#include "ParamName.h"
#include "TestFiles.h"
#include "WindowDriver.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr int toolButton2Id = 2;
constexpr int playImage = 1;
constexpr int stopImage = 2;
const std::string playName = "再生 (Ctrl+P)";
const std::string stopName = "停止 (Ctrl+P)";

// An intro of 0.2 s, then a loop between the markers of four notes, 0.8 s a pass; with the
// loop-count line 1 (count field 0) it loops for ever.
Bytes slowLoopMelody()
{
    return MldBuilder()
        .track(concat({ shortEvent(0xC3, 125), Bytes { 0, 0x0A, 20 }, loopStart(20),
            Bytes { 0, 0x4C, 20 }, Bytes { 20, 0x0E, 20 }, Bytes { 20, 0x4F, 20 },
            Bytes { 20, 0x11, 20 }, loopEnd(20), shortEvent(0xDF, 0, 5) }))
        .build();
}

class WindowPlaying : public Window {
protected:
    void SetUp() override
    {
        if (!midiMapperInPlace())
            GTEST_SKIP() << "needs the tests' MIDI mapper (with-midi-mapper.sh, under Wine)";
    }

    // A run saves the slow loop's copy, and a press of Ctrl+P plays it: the button reads Stop,
    // and notes reach the output.
    RunningProgram &startPlaying()
    {
        RunningProgram &program = start();
        writeFile(songs("song.lpd"), std::string("1\r\n"));
        runPlayable(program, "song", slowLoopMelody());
        m_outcome = program.statusBarText();
        program.clickIntoMemo();
        program.pressKeys({ "ctrl+p" });
        waitFor([&] { return program.toolButtonText(toolButton2Id) == stopName; },
            "the Play button to read Stop");
        waitFor(
            [&] {
                const std::vector<MidiRecordEntry> sent = m_record.read().messages();
                return std::count_if(sent.begin(), sent.end(), [](const MidiRecordEntry &entry) {
                    return isNoteOn(entry.message);
                }) >= 2;
            },
            "notes at the MIDI output");
        return program;
    }

    // The one play was stopped: the output silenced and closed, and nothing played after.
    void expectStoppedAndSilent()
    {
        MidiRecord record;
        waitFor(
            [&] {
                record = m_record.read();
                return !record.entries.empty()
                    && record.entries.back().kind == MidiRecordEntry::Kind::Close;
            },
            "the MIDI output to close");
        EXPECT_EQ(record.count(MidiRecordEntry::Kind::Open), 1u);
        const std::vector<MidiRecordEntry> sent = record.messages();
        const auto silence = std::find_if(sent.begin(), sent.end(),
            [](const MidiRecordEntry &entry) { return isSilence(entry.message); });
        EXPECT_GE(sent.end() - silence, 48);
        EXPECT_TRUE(std::all_of(silence, sent.end(),
            [](const MidiRecordEntry &entry) { return isSilence(entry.message); }));
    }

    void expectPlayButton(RunningProgram &program)
    {
        EXPECT_EQ(program.toolButtonText(toolButton2Id), playName);
        EXPECT_EQ(program.toolButtonImage(toolButton2Id), playImage);
        EXPECT_TRUE(program.toolButtonEnabled(toolButton2Id));
    }

    MidiRecordFile m_record;
    std::string m_outcome;
};

TEST_F(WindowPlaying, ShowsStopAndThePlaysTimeThenStopsWhenPressedAgain)
{
    RunningProgram &program = startPlaying();
    const std::string log = program.memoText();
    const std::string copy = readFile(songs("song_lp.mld"));
    EXPECT_EQ(program.toolButtonImage(toolButton2Id), stopImage);
    EXPECT_TRUE(program.toolButtonEnabled(toolButton2Id));

    // The status bar follows the play into the loop's second pass, and the window goes on
    // taking keys meanwhile.
    const std::regex secondPass(R"(0:01\.\d( / \d:\d\d\.\d)?  loop 0 pass 2)");
    std::string status;
    for (int waited = 0; waited < 100 && !std::regex_match(status, secondPass); ++waited) {
        ::Sleep(50);
        status = program.statusBarText();
    }
    EXPECT_TRUE(std::regex_match(status, secondPass)) << status;
    DWORD_PTR answer = 0;
    EXPECT_NE(
        ::SendMessageTimeoutW(program.form(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &answer), 0);

    program.pressToolButton(1);

    waitFor([&] { return program.toolButtonText(toolButton2Id) == playName; },
        "the Stop button to read Play again");
    expectPlayButton(program);
    EXPECT_EQ(program.statusBarText(), m_outcome);
    expectStoppedAndSilent();
    EXPECT_TRUE(program.isRunning());
    // The play added nothing to the log, and changed no file.
    EXPECT_EQ(program.memoText(), log);
    EXPECT_EQ(readFile(songs("song_lp.mld")), copy);
}

enum class Stopper { Run, Drop, Close };

struct StopperRow {
    const char *label;
    friend void PrintTo(const StopperRow &row, std::ostream *os) { *os << row.label; }
    Stopper stopper;
};

class WindowPlayingStops : public WindowPlaying, public testing::WithParamInterface<StopperRow> { };

TEST_P(WindowPlayingStops, BeforeTheNextRunOrTheWindowsEnd)
{
    RunningProgram &program = startPlaying();
    writeFile(songs("other.mld"), playableMelody());

    switch (GetParam().stopper) {
    case Stopper::Run:
        program.run(songs("other.mld"));
        ASSERT_TRUE(program.waitForRunEnd());
        break;
    case Stopper::Drop:
        program.dropFiles({ songs("other.mld") });
        ASSERT_TRUE(program.waitForRunEnd());
        break;
    case Stopper::Close:
        // As a person closes it: alt+F4 through the window manager.
        ASSERT_TRUE(xdotool({ "key", "alt+F4" }));
        EXPECT_EQ(program.waitForExit(), 0u);
        break;
    }

    expectStoppedAndSilent();
    if (GetParam().stopper != Stopper::Close) {
        // The run went on as ever, and its own copy is the one to play.
        EXPECT_TRUE(fileExists(songs("other_lp.mld")));
        expectPlayButton(program);
        EXPECT_EQ(program.statusBarText(), "==正常終了==");
    }
}

INSTANTIATE_TEST_SUITE_P(Stoppers, WindowPlayingStops,
    testing::Values(StopperRow { "a_new_run", Stopper::Run },
        StopperRow { "a_drop", Stopper::Drop },
        StopperRow { "closing_the_window", Stopper::Close }),
    ByLabel());

} // namespace
