// tolvane-cli.exe --play heard at the system's MIDI output, under Wine: the tests' own MIDI
// mapper stands in for the system's (tests/win32/with-midi-mapper.sh) and records each message
// with the time it came. The record is held against the MIDI file that --midi writes of the
// same melody and options: the same messages, each within 2 ms of its time (the notes that end
// with the play are ended by the silence that comes then). Then Ctrl+C on the
// console while a loop for ever plays: the status line shows, the sound stops within 100 ms,
// the line is wiped and the exit status is 130.

#include "CliRunner.h"
#include "ConsoleScreen.h"
#include "LiveOutput.h"
#include "LoopNumbering.h"
#include "MidiRecord.h"
#include "SmfReading.h"
#include "SoundMelodies.h"
#include "TestFiles.h"
#include "WideText.h"
#include "WindowsApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr double mostLateness = 0.002;

const Bytes start0 = loopPoint(loopByte(0, 0, loopKindStart));

// Ticks of 10 ms, two tracks, a tempo change in the loop for ever and a bend: 3 passes are
// 0.86 s and 54 messages.
Bytes songMelody()
{
    return MldBuilder()
        .track(concat(
            { centiseconds, note(0, 0, 10, 20), start0, note(5, 1, 12, 4), note(3, 0, 14, 30),
                voiceEvent(0xE2, 1, 40, 7), tempoEvent(3, 200, 1), note(1, 1, 15, 9),
                note(9, 0, 17, 2), loopPoint(loopByte(0, 0, loopKindEnd), 10), trackEnd(5) }))
        .track(concat({ note(1, 2, 20, 8), note(6, 3, 22, 5), note(7, 2, 24, 30), trackEnd(60) }))
        .build();
}

// An intro of 0.2 s, then a loop for ever of four notes, 0.8 s a pass.
Bytes slowLoopMelody()
{
    return MldBuilder()
        .track(
            concat({ centiseconds, note(0, 0, 10, 20), loopPoint(loopByte(0, 0, loopKindStart), 20),
                note(0, 1, 12, 20), note(20, 0, 14, 20), note(20, 1, 15, 20), note(20, 0, 17, 20),
                loopPoint(loopByte(0, 0, loopKindEnd), 20), trackEnd(5) }))
        .build();
}

std::string hex(std::uint32_t message)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(message));
    return text;
}

class CliLivePlay : public testing::Test {
protected:
    void SetUp() override
    {
        if (!midiMapperInPlace())
            GTEST_SKIP() << "needs the tests' MIDI mapper (with-midi-mapper.sh, under Wine)";
    }
};

// The messages of one play, one after another as the mapper had them: every message of the
// --midi file before the play's end, then only the silence, the output's reset and its close. Held
// to 2 ms, each message after the first, on the counter; a machine shared with other builds can
// hold any thread off for longer, so a play the machine disturbed is played again, up to five
// times, and every play's figures are printed. A clock whose errors add up, or a wait on the
// system's coarse timer, fails every play.
TEST_F(CliLivePlay, SendsTheMidiFilesMessagesEachWithin2MsOfItsTime)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), songMelody());
    const CliResult midi = box.run({ "--midi", "--passes", "3", "song.mld" });
    ASSERT_EQ(midi.status, 0) << midi.err;
    const std::vector<SmfMessage> expected = readSmfMessages(readFile(box.file("song.mid")));
    ASSERT_GT(expected.size(), 40u);

    constexpr int attempts = 5;
    bool onTime = false;
    for (int attempt = 1; attempt <= attempts && !onTime; ++attempt) {
        const MidiRecordFile recordFile;
        const CliResult played = box.run({ "--play", "--passes", "3", "--fade", "0", "song.mld" });
        ASSERT_EQ(played.status, 0) << played.err;
        EXPECT_EQ(played.err, ""); // in a file there is no status line
        const MidiRecord record = recordFile.read();

        ASSERT_EQ(record.count(MidiRecordEntry::Kind::Open), 1u);
        ASSERT_EQ(record.entries.front().kind, MidiRecordEntry::Kind::Open);
        ASSERT_GE(record.entries.size(), 3u);
        EXPECT_EQ(record.entries.end()[-2].kind, MidiRecordEntry::Kind::Reset);
        EXPECT_EQ(record.entries.back().kind, MidiRecordEntry::Kind::Close);
        // The file's messages up to the play's end; the notes that it ends there, at the last
        // pass's end, are ended by the silence that comes at that time.
        const double end = expected.back().seconds;
        std::size_t before = 0;
        while (before < expected.size() && expected[before].seconds < end - 1e-6)
            ++before;
        for (std::size_t i = before; i < expected.size(); ++i)
            ASSERT_EQ(expected[i].status & 0xF0, 0x80) << "message " << i << " is no note's end";
        const std::vector<MidiRecordEntry> sent = record.messages();
        ASSERT_GE(sent.size(), before + 48);
        for (std::size_t i = 0; i < before; ++i)
            ASSERT_EQ(hex(sent[i].message),
                hex(sound::shortMessage(expected[i].status, expected[i].data1, expected[i].data2)))
                << "message " << i;
        for (std::size_t i = before; i < sent.size(); ++i)
            EXPECT_TRUE(isSilence(sent[i].message))
                << "message " << i << ": " << hex(sent[i].message);

        // The clock's origin is where the messages are least late: none is ever early.
        std::vector<double> lateness;
        for (std::size_t i = 0; i < before; ++i)
            lateness.push_back(record.seconds(sent[i].counts) - expected[i].seconds);
        lateness.push_back(record.seconds(sent[before].counts) - end); // the silence
        const double origin = *std::min_element(lateness.begin(), lateness.end());
        for (double &late : lateness)
            late -= origin;
        std::sort(lateness.begin(), lateness.end());
        std::printf("play %d: %zu messages, half within %.3f ms, the latest %.3f ms\n", attempt,
            lateness.size(), lateness[lateness.size() / 2] * 1e3, lateness.back() * 1e3);
        onTime = lateness.back() <= mostLateness;
    }
    EXPECT_TRUE(onTime) << "no play of " << attempts << " had every message within 2 ms";
    EXPECT_FALSE(box.exists("tolvane.log"));
    EXPECT_FALSE(box.exists("song_lp.mld"));
}

BOOL WINAPI keepRunning(DWORD) { return TRUE; }

long long counterNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// A loop for ever plays on until Ctrl+C, which this program sends to its own console, where
// tolvane-cli.exe writes its status line.
TEST_F(CliLivePlay, CtrlCStopsTheSoundWithin100MsWipesTheStatusLineAndIs130)
{
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    ASSERT_TRUE(SetConsoleCtrlHandler(keepRunning, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE)); // Ctrl+C reaches the program's handlers
    CliSandbox box;
    writeFile(box.file("slow.mld"), slowLoopMelody());
    const MidiRecordFile recordFile;
    CliOptions options;
    options.stderrConsole = true;
    const CliSandbox::Started started = box.launch({ "--play", "slow.mld" }, options);

    // Well into the loop's second pass.
    std::string shown;
    const std::regex statusLine(R"(0:01\.\d( / \d:\d\d\.\d)?  loop 0 pass 2)");
    bool playing = false;
    for (int waited = 0; waited < 300 && !playing; ++waited) {
        if (WaitForSingleObject(started.process, 100) == WAIT_OBJECT_0)
            break;
        const MidiRecord record = recordFile.read();
        const std::vector<MidiRecordEntry> sent = record.messages();
        playing = !sent.empty() && record.seconds(counterNow() - sent.front().counts) > 1.3;
    }
    if (playing)
        shown = consoleText();
    const long long interrupted = counterNow();
    const BOOL sent = playing && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    // A play that Ctrl+C did not stop goes on for ever: it is ended here, and fails below.
    if (!sent || WaitForSingleObject(started.process, 5000) == WAIT_TIMEOUT)
        TerminateProcess(started.process, 99);
    const CliResult result = box.wait(started);
    const std::string after = consoleText();
    FreeConsole();

    ASSERT_TRUE(playing) << "the play did not go on for 1.3 s: status " << result.status << " "
                         << result.err;
    ASSERT_TRUE(sent) << GetLastError();
    EXPECT_EQ(result.status, 130) << result.err;
    // The status line, alone on its row.
    std::istringstream rows(shown);
    std::string row;
    bool statusShown = false;
    while (std::getline(rows, row))
        statusShown = statusShown || std::regex_match(row, statusLine);
    EXPECT_TRUE(statusShown) << shown;
    EXPECT_EQ(after.find_first_not_of('\n'), std::string::npos)
        << "the status line is wiped, and nothing else is said: " << after;

    // The press silenced the output within 100 ms: the silence is the last of the record, and
    // the first of it comes after the press.
    const MidiRecord record = recordFile.read();
    const std::vector<MidiRecordEntry> messages = record.messages();
    const auto silence = std::find_if(messages.begin(), messages.end(),
        [](const MidiRecordEntry &entry) { return isSilence(entry.message); });
    ASSERT_NE(silence, messages.end()) << "nothing silenced the output";
    EXPECT_GT(silence->counts, interrupted);
    EXPECT_LT(record.seconds(silence->counts - interrupted), 0.1);
    EXPECT_GE(messages.end() - silence, 48);
    for (auto message = silence; message != messages.end(); ++message)
        EXPECT_TRUE(isSilence(message->message)) << hex(message->message);
    ASSERT_FALSE(record.entries.empty());
    EXPECT_EQ(record.entries.back().kind, MidiRecordEntry::Kind::Close);
}

} // namespace
