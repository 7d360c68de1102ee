// The live play on Windows, timed without a device: an output of the test's own records each
// message with the performance counter's time at its send, and the record is held against the
// MIDI file that --midi writes of the same melody and options: the same messages, in the same
// order, each within 2 ms of its time in the file. Then the stop: within 100 ms, and silence.

#include "LiveMessages.h"
#include "LivePlaySource.h"
#include "LoopNumbering.h"
#include "MidiExport.h"
#include "ParamName.h"
#include "SmfReading.h"
#include "SoundMelodies.h"
#include "TestFiles.h"
#include "TimedMelody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ostream>
#include <thread>
#include <utility>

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

    // Every message within 2 ms of its time, where the machine gives the player the processor
    // when one is due. A machine shared with other builds, or a virtual one whose processor the
    // host takes now and then, can hold any thread off for longer: so a play the machine
    // disturbed is tried again, up to five times, and every play's figures are printed. A clock
    // whose errors add up, or a wait on the system's coarse timer, fails every play.
    constexpr int attempts = 5;
    bool onTime = false;
    for (int attempt = 1; attempt <= attempts && !onTime; ++attempt) {
        sound::TimedMelody melody(timing.melody, defaultLoopCounts);
        sound::PlaySequence sequence
            = melody.play(sound::PlayOptions { timing.passes.value_or(1) });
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
        std::sort(lateness.begin(), lateness.end());
        const double median = lateness[lateness.size() / 2];
        const auto within = std::count_if(
            lateness.begin(), lateness.end(), [](double late) { return late <= mostLateness; });
        std::printf("%s, play %d: %zu messages, %d within 2 ms, half within %.3f ms, the "
                    "latest %.3f ms (%s timer)\n",
            timing.label, attempt, expected.size(), static_cast<int>(within), median * 1e3,
            lateness.back() * 1e3, clock.highResolution() ? "high-resolution" : "1 ms");
        onTime = lateness.back() <= mostLateness;
    }
    EXPECT_TRUE(onTime) << "no play of " << attempts << " had every message within 2 ms";
}

// The MIDI file of `melody` played as --midi --passes `passes` writes it, read back.
std::vector<SmfMessage> midiFileMessages(const Bytes &melody, std::optional<unsigned> passes)
{
    TempDir folder;
    const std::string midiName = folder.file("song.mid");
    sound::TimedMelody timed(melody, defaultLoopCounts);
    sound::MidiExportOptions options;
    options.passes = passes;
    EXPECT_EQ(sound::exportMidi(timed, midiName, options).outcome, sound::MidiOutcome::Written);
    return readSmfMessages(readFile(midiName));
}

// What a live play of `request` sent, each at its time on the player's clock, the silence at
// its end left out, and when the play ended.
struct LiveRecord {
    std::vector<std::pair<double, std::uint32_t>> sent;
    double endedSeconds = 0.0;
};
LiveRecord playRecorded(const Bytes &melody, const sound::LiveRequest &request)
{
    sound::TimedMelody timed(melody, defaultLoopCounts);
    sound::LivePlay play(timed, request);
    EXPECT_EQ(play.problem(), "");
    sound::LivePlaySource source(play);
    RecordedOutput output;
    sound::LiveClock clock;
    EXPECT_EQ(sound::playLive(source, output, clock), sound::LiveEnd::Ended);
    LiveRecord record;
    record.endedSeconds = output.sent.empty() ? 0.0 : clock.secondsAt(output.sent.back().counts);
    EXPECT_GE(output.sent.size(), 48u);
    for (std::size_t i = 0; i + 48 < output.sent.size(); ++i)
        record.sent.emplace_back(clock.secondsAt(output.sent[i].counts), output.sent[i].message);
    return record;
}

// The ends of notes that were never struck in a list of messages: a span of the play that
// begins while a note sounds may end it, or not.
bool endsUnstruck(std::uint32_t message, std::array<bool, 16 * 128> &struck)
{
    const unsigned kind = message & 0xF0u;
    const unsigned key = (message & 0x0Fu) * 128 + (message >> 8 & 0x7Fu);
    if (kind == 0x90 && (message >> 16) > 0) {
        struck[key] = true;
        return false;
    }
    return (kind == 0x80 || kind == 0x90) && !std::exchange(struck[key], false);
}

// `sent` ends with the file's messages from `start` to `end` (play times), each at its time
// less `start`, never early and within `most` (the timing's own cases above hold it to 2 ms);
// what comes before them is returned.
std::vector<std::pair<double, std::uint32_t>> expectEndsWithFileSpan(
    const std::vector<std::pair<double, std::uint32_t>> &sent, const std::vector<SmfMessage> &file,
    double start, double end, double most = 0.02)
{
    std::vector<std::pair<double, std::uint32_t>> span;
    std::array<bool, 16 * 128> struck {};
    for (const SmfMessage &message : file) {
        if (message.seconds >= start && message.seconds < end
            && !endsUnstruck(packed(message), struck))
            span.emplace_back(message.seconds - start, packed(message));
    }
    std::vector<std::pair<double, std::uint32_t>> played;
    struck = {};
    for (const auto &message : sent) {
        if (!endsUnstruck(message.second, struck))
            played.push_back(message);
    }
    EXPECT_GE(played.size(), span.size());
    if (played.size() < span.size())
        return {};
    const std::size_t first = played.size() - span.size();
    for (std::size_t i = 0; i < span.size(); ++i) {
        EXPECT_EQ(hex(played[first + i].second), hex(span[i].second)) << "message " << i;
        const double late = played[first + i].first - span[i].first;
        EXPECT_GE(late, -0.0001) << "message " << i << " early";
        EXPECT_LE(late, most) << "message " << i << " late";
    }
    return { played.begin(), played.begin() + static_cast<std::ptrdiff_t>(first) };
}

// Sixteen notes, 30 ms apart, of two voices: enough messages to say how the clock keeps time.
Bytes fewNotes()
{
    Bytes notes;
    for (std::uint8_t i = 0; i < 16; ++i)
        notes = concat({ notes, note(3, i % 2, static_cast<std::uint8_t>(20 + i), 2) });
    return notes;
}

// A program, a volume and a bend set before 0:00.45, then notes: a play --from 0.45 sets the
// channel so first, at once, strikes no note before its time, and goes on as the file does.
TEST(LiveFrom, SetsTheChannelsStateFirstThenPlaysOnAsTheFileDoes)
{
    const Bytes melody
        = MldBuilder()
              .track(concat({ centiseconds, voiceEvent(0xE0, 0, 5), note(0, 0, 10, 8),
                  voiceEvent(0xE2, 0, 40, 10), voiceEvent(0xE4, 0, 40, 10), note(30, 0, 12, 20),
                  note(10, 1, 14, 5), note(20, 0, 16, 30), fewNotes(), trackEnd(40) }))
              .build();
    sound::LiveRequest request;
    request.fromSeconds = 0.45;
    request.tailSeconds = 0.1;
    const LiveRecord record = playRecorded(melody, request);
    const std::vector<std::pair<double, std::uint32_t>> state
        = expectEndsWithFileSpan(record.sent, midiFileMessages(melody, std::nullopt), 0.45, 1e9);
    ASSERT_FALSE(state.empty());
    std::vector<std::uint32_t> messages;
    for (const auto &[seconds, message] : state) {
        EXPECT_LT(seconds, 0.02) << hex(message) << " late";
        EXPECT_NE(message & 0xF0, 0x90u) << hex(message) << ": a note before the start";
        messages.push_back(message);
    }
    const auto has = [&](std::uint32_t message) {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    };
    EXPECT_TRUE(has(sound::shortMessage(0xC0, sound::midiProgram(0, 5), 0)));
    EXPECT_TRUE(has(sound::shortMessage(0xB0, 7, 80)));
    EXPECT_TRUE(has(sound::shortMessage(0xE0, 0, 40 * 256 >> 7)));
}

// A loop played twice, then the end: --seam 1 sounds the file's messages from 0.3 s before its
// jump back to 0.3 s after it, from the state there, and ends on time.
TEST(LiveSeam, SoundsTheSpanAroundTheJumpBackAndEnds)
{
    const Bytes melody
        = MldBuilder()
              .track(concat({ centiseconds, note(0, 0, 10, 40), start0, voiceEvent(0xE2, 1, 30),
                  note(10, 1, 12, 20), note(20, 0, 14, 30), note(30, 1, 15, 25), fewNotes(),
                  end0(1, 0), fewNotes(), trackEnd(60) }))
              .build();
    sound::TimedMelody timed(melody, defaultLoopCounts);
    sound::LiveRequest request;
    request.seam = 1;
    request.beforeSeconds = 0.3;
    request.afterSeconds = 0.3;
    const double jump = sound::LivePlay(timed, request).jumpSeconds().at(0);
    EXPECT_NEAR(jump, 1.08, 1e-9); // the body's 60 + 16 x 3 ticks

    const LiveRecord record = playRecorded(melody, request);
    const std::vector<std::pair<double, std::uint32_t>> state = expectEndsWithFileSpan(
        record.sent, midiFileMessages(melody, std::nullopt), jump - 0.3, jump + 0.3);
    for (const auto &[seconds, message] : state)
        EXPECT_NE(message & 0xF0, 0x90u) << hex(message) << ": a note before the start";
    EXPECT_GE(record.endedSeconds, 0.6);
    EXPECT_LT(record.endedSeconds, 0.6 + 0.02);
}

// A loop for ever, one pass, then a fade of 0.5 s: every channel's volume falls in steps of
// 50 ms to nothing, never rising, and the play ends with the fade.
TEST(LiveFade, ScalesEveryChannelsVolumeDownToNothing)
{
    const Bytes melody
        = MldBuilder()
              .track(concat({ centiseconds, voiceEvent(0xE2, 0, 50), start0, note(0, 0, 10, 20),
                  note(20, 0, 12, 20), end0(0, 20), trackEnd(5) }))
              .build();
    sound::LiveRequest request;
    request.passes = 1;
    request.fadeSeconds = 0.5;
    const LiveRecord record = playRecorded(melody, request);
    std::vector<std::pair<double, unsigned>> volumes; // channel 1's
    for (const auto &[seconds, message] : record.sent) {
        if ((message & 0xFFFF) == 0x07B0)
            volumes.emplace_back(seconds, message >> 16);
    }
    ASSERT_GE(volumes.size(), 10u);
    // Every voice's start (63), then its own volume (50).
    EXPECT_EQ(volumes[0].second, 126u);
    EXPECT_EQ(volumes[1].second, 100u);
    for (std::size_t i = 2; i < volumes.size(); ++i)
        EXPECT_LE(volumes[i].second, volumes[i - 1].second) << "at " << volumes[i].first;
    EXPECT_LE(volumes.back().second, 100u / 10);
    // The pass is 0.4 s, the fade 0.5 s after it.
    EXPECT_NEAR(record.endedSeconds, 0.9, 0.02);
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
