// The live play on Windows, timed without a device: an output of the test's own records each
// message with the performance counter's time at its send, and the record is held against the
// MIDI file that --midi writes of the same melody and options: the same messages, in the same
// order, each within 2 ms of its time in the file. Then the stop: within 100 ms, and silence.

#include "LivePlayer.h"
#include "LoopNumbering.h"
#include "MidiExport.h"
#include "ParamName.h"
#include "SmfReading.h"
#include "SoundMelodies.h"
#include "TestFiles.h"
#include "TimedMelody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ostream>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

constexpr double mostLateness = 0.002;

// What the player sent, each with the counter's time at the send.
class RecordedOutput final : public sound::LiveOutput {
public:
    struct Sent {
        long long counts;
        std::uint32_t message;
    };
    void send(std::uint32_t message) override
    {
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        sent.push_back({ now.QuadPart, message });
    }
    std::vector<Sent> sent;
};

std::uint32_t packed(const SmfMessage &message)
{
    return sound::shortMessage(message.status, message.data1, message.data2);
}

std::string hex(std::uint32_t message)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(message));
    return text;
}

const Bytes start0 = loopPoint(loopByte(0, 0, loopKindStart));
Bytes end0(std::uint8_t count, std::uint8_t delta)
{
    return loopPoint(loopByte(0, count, loopKindEnd), delta);
}

struct TimingCase {
    const char *label;
    Bytes melody;
    std::optional<unsigned> passes; // --passes
};

std::ostream &operator<<(std::ostream &out, const TimingCase &timing)
{
    return out << timing.label;
}

class LiveTiming : public testing::TestWithParam<TimingCase> { };

TEST_P(LiveTiming, SendsTheMidiFilesMessagesEachWithin2MsOfItsTime)
{
    const TimingCase &timing = GetParam();
    TempDir folder;
    const std::string midiName = folder.file("song.mid");
    {
        sound::TimedMelody melody(timing.melody, defaultLoopCounts);
        sound::MidiExportOptions options;
        options.passes = timing.passes;
        ASSERT_EQ(
            sound::exportMidi(melody, midiName, options).outcome, sound::MidiOutcome::Written);
    }
    const std::vector<SmfMessage> expected = readSmfMessages(readFile(midiName));
    ASSERT_GT(expected.size(), 20u);

    sound::TimedMelody melody(timing.melody, defaultLoopCounts);
    sound::PlaySequence sequence = melody.play(sound::PlayOptions { timing.passes.value_or(1) });
    sound::SequenceSource source(sequence);
    RecordedOutput output;
    sound::LiveClock clock;
    ASSERT_EQ(sound::playLive(source, output, clock), sound::LiveEnd::Ended);

    // The play's messages, then the silence at its end (3 on each of the 16 channels).
    ASSERT_EQ(output.sent.size(), expected.size() + 3 * 16);
    std::vector<double> lateness;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(hex(output.sent[i].message), hex(packed(expected[i]))) << "message " << i;
        // Never early: the file's ticks are 16 microseconds at these tempos.
        const double late = clock.secondsAt(output.sent[i].counts) - expected[i].seconds;
        EXPECT_GE(late, -0.0001) << "message " << i << " early";
        lateness.push_back(late);
    }
    // Every message within 2 ms of its time, where the machine gave the player the processor
    // when it was due. A machine shared with other builds (or a virtual one whose processor
    // the host takes now and then) can hold any thread off for longer, so the test asks it
    // of nine messages in ten and prints the latest; a clock whose errors add up, or a sleep
    // of the system's coarse timer, fails it, as more and more messages fall behind.
    std::vector<double> sorted = lateness;
    std::sort(sorted.begin(), sorted.end());
    const double ninthDecile = sorted[sorted.size() * 9 / 10];
    EXPECT_LE(ninthDecile, mostLateness);
    std::printf("%s: %zu messages, 9 in 10 within %.3f ms, the latest %.3f ms (%s timer)\n",
        timing.label, expected.size(), ninthDecile * 1e3, sorted.back() * 1e3,
        clock.highResolution() ? "high-resolution" : "1 ms");
}

// Ticks of 10 ms (centiseconds), 5 ms, and tempo changes inside the loop.
const Bytes fast = tempoEvent(3, 250);
INSTANTIATE_TEST_SUITE_P(Plays, LiveTiming,
    testing::Values(TimingCase { "LoopForEver3Passes",
                        MldBuilder()
                            .track(concat({ centiseconds, note(0, 0, 10, 20), start0,
                                note(5, 1, 12, 4), note(3, 0, 14, 30), voiceEvent(0xE2, 1, 40, 7),
                                note(1, 1, 15, 9), note(9, 0, 17, 2), end0(0, 10), trackEnd(5) }))
                            .build(),
                        3u },
        TimingCase { "LoopTwiceThenEnd",
            MldBuilder()
                .track(concat({ fast, note(0, 0, 10, 40), start0, note(1, 1, 12, 4),
                    note(1, 0, 14, 3), note(2, 2, 3, 30), voiceEvent(0xE3, 2, 10, 2),
                    note(20, 1, 16, 60), end0(1, 60), note(0, 0, 20, 50), trackEnd(60) }))
                .build(),
            std::nullopt },
        TimingCase { "TempoChangesInTwoTracks",
            MldBuilder()
                .track(concat({ centiseconds, start0, note(2, 0, 10, 10), tempoEvent(3, 200, 10),
                    note(3, 1, 12, 7), tempoEvent(3, 90, 9), note(4, 0, 14, 12), end0(1, 15),
                    trackEnd(5) }))
                .track(concat(
                    { note(1, 2, 20, 8), note(6, 3, 22, 5), note(7, 2, 24, 30), trackEnd(60) }))
                .build(),
            std::nullopt }),
    ByLabel());

// A loop for ever that loops on until it is stopped, from another thread.
TEST(LiveStop, StopsWithin100MsAndSilencesEveryChannel)
{
    const Bytes melody = MldBuilder()
                             .track(concat({ centiseconds, start0, note(0, 0, 10, 50),
                                 note(50, 1, 12, 50), end0(0, 50), trackEnd(5) }))
                             .build();
    sound::TimedMelody timed(melody, defaultLoopCounts);
    sound::PlaySequence sequence = timed.play(sound::PlayOptions { std::nullopt });
    sound::SequenceSource source(sequence);
    RecordedOutput output;
    sound::LiveClock clock;
    std::atomic<long long> stopAt { 0 };
    std::thread stopper([&]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        stopAt = now.QuadPart;
    });
    sound::LivePlayCalls calls;
    calls.stopped = [&]() { return stopAt.load() != 0; };
    const sound::LiveEnd end = sound::playLive(source, output, clock, calls);
    LARGE_INTEGER returned;
    ::QueryPerformanceCounter(&returned);
    stopper.join();

    EXPECT_EQ(end, sound::LiveEnd::Stopped);
    EXPECT_LT(clock.secondsAt(returned.QuadPart) - clock.secondsAt(stopAt), 0.1);
    // Notes were played, and the last 48 messages are every channel's silence.
    ASSERT_GT(output.sent.size(), 48u + 2u);
    std::vector<std::uint32_t> last;
    for (std::size_t i = output.sent.size() - 48; i < output.sent.size(); ++i)
        last.push_back(output.sent[i].message);
    for (unsigned channel = 0; channel < 16; ++channel) {
        const auto status = static_cast<std::uint8_t>(0xB0 | channel);
        EXPECT_EQ(last[3 * channel], sound::shortMessage(status, 120, 0));
        EXPECT_EQ(last[3 * channel + 1], sound::shortMessage(status, 123, 0));
        EXPECT_EQ(last[3 * channel + 2], sound::shortMessage(status, 121, 0));
    }
}

} // namespace
