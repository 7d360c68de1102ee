// Arbitrary bytes as a melody and its loop-count file, played as tolvane-cli --midi plays it:
// the play's events never run back in time nor past its end, and a melody that cannot be
// played yields none; the MIDI file of a play within the limit parses (libsmf reads it back),
// holds every channel message of the play, and ends on the report's play time, or the for-ever
// loop's end, within 1 ms; the play of the melody walked once (its tracks seen alongside the
// report's walk) is the play of two walks.

#include "LoopReportTime.h"
#include "LoopReporter.h"
#include "MidiFile.h"
#include "PatchRun.h"
#include "PlaySequence.h"
#include "SeamCheck.h"
#include "SoundEnd.h"

extern "C" {
#include <smf.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace tolvane;

// Plays past this are not written, as with --max-minutes; shorter here, so that each input is
// quick. So are plays of more events than this.
constexpr double limitSeconds = 10 * 60.0;
constexpr std::size_t mostEvents = 200000;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "midi: %s\n", what);
    std::abort();
}

void check(const test::Bytes &melody, const LoopCountTable &counts, sound::PlayOptions options,
    bool markLoop)
{
    MemoryStream stream(melody);
    const TimedReport timed = reportLoopsTimed(stream, counts);
    const MelodyTiming &timing = timed.report.timing;

    sound::PlaySequence pulled(stream, timed, options);
    const std::optional<double> end = pulled.endSeconds();
    if (pulled.problem().empty() != end.has_value())
        fail("a play has an end exactly when it can be played");
    if (timing.playSeconds && end && *end != *timing.playSeconds)
        fail("the play's end is not the report's play time");
    sound::SoundEvent event;
    std::size_t events = 0;
    double last = 0.0;
    bool ended = false;
    std::vector<sound::SoundEvent> messages; // the channel messages, for the file's
    while (pulled.next(event)) {
        if (!end)
            fail("a play that cannot be played has an event");
        if (event.seconds < last || !std::isfinite(event.seconds))
            fail("an event runs back in time");
        last = event.seconds;
        if (event.kind == sound::SoundEventKind::Channel
            && (event.status < 0x80 || event.status >= 0xF0))
            fail("a channel message without a channel status");
        if (event.kind == sound::SoundEventKind::Channel)
            messages.push_back(event);
        ended = event.kind == sound::SoundEventKind::End;
        if (++events > mostEvents || *end > limitSeconds)
            return;
    }
    if (!end)
        return;
    // Past the play's end only the gates of the notes that still sound there run on.
    const std::optional<double> soundsUntil = pulled.soundsUntilSeconds();
    if (!ended || !soundsUntil || last != *soundsUntil || *soundsUntil < *end)
        fail("the play does not end with its End event where its sound ends");
    for (const sound::SoundEvent &message : messages) {
        const bool noteOff = (message.status & 0xF0) == 0x80;
        if (message.seconds > *end && !noteOff)
            fail("past the play's end, something else than a note's end");
    }

    // The file comes from one walk, the play's tracks seen alongside the report's, as --midi
    // walks the melody: the same play as the one of two walks above.
    MemoryStream again(melody);
    sound::PlayTracks tracks;
    const TimedReport walkedOnce = reportLoopsTimed(again, counts, tracks);
    sound::PlaySequence written(again, walkedOnce, tracks, options);
    if (written.notCarried() != pulled.notCarried() || written.endSeconds() != end)
        fail("one walk and two walks give different plays");
    ByteChunks file;
    if (!sound::writeMidiFile(written, file, sound::MidiFileOptions { markLoop }).complete)
        fail("the MIDI file stops short of the play's end");
    test::Bytes bytes;
    for (const ByteSpan &span : file.spans())
        bytes.insert(bytes.end(), span.data, span.data + span.size);
    const std::unique_ptr<smf_t, void (*)(smf_t *)> smf(
        smf_load_from_memory(bytes.data(), static_cast<int>(bytes.size())), smf_delete);
    if (!smf)
        fail("libsmf cannot read the MIDI file");
    smf_event_t *read;
    double eot = -1.0;
    std::size_t next = 0;
    while ((read = smf_get_next_event(smf.get())) != nullptr) {
        if (smf_event_is_eot(read))
            eot = read->time_seconds;
        const unsigned char *message = read->midi_buffer;
        // Controller 111 marks the loop for ever's start: the file's own, not the play's.
        if (smf_event_is_metadata(read) || (message[0] == 0xB0 && message[1] == 111))
            continue;
        if (next == messages.size())
            fail("the MIDI file has a channel message more than the play");
        const sound::SoundEvent &played = messages[next++];
        if (message[0] != played.status || message[1] != played.data1
            || (sound::midi::dataBytes(played.status) == 2 && message[2] != played.data2))
            fail("a channel message of the MIDI file is not the play's");
        if (std::fabs(read->time_seconds - played.seconds) > 0.001)
            fail("a channel message of the MIDI file is not at the play's time within 1 ms");
    }
    if (next != messages.size())
        fail("the MIDI file leaves out a channel message of the play");
    if (std::fabs(eot - *soundsUntil) > 0.001)
        fail("the MIDI file's end is not where the play's sound ends, within 1 ms");
    // --list's figure, found without a play where it can be, is the play's to the bit.
    if (!timing.playsForever()
        && sound::soundsUntilSeconds(again, walkedOnce.report, walkedOnce.clock, tracks.places())
            != soundsUntil)
        fail("the sound's end found for --list is not the play's");
    // And so is the one from what --list's own walk saw of the notes.
    MemoryStream listed(melody);
    sound::LastStrikes strikes;
    const sound::SeamReport checked = sound::reportLoopsWithSeams(listed, counts, strikes);
    if (!timing.playsForever()
        && sound::soundsUntilSeconds(listed, checked.report, checked.clock, checked.places, strikes)
            != soundsUntil)
        fail("the sound's end from --list's walk is not the play's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const test::SplitInput input = test::splitFuzzInput(data, size);
    const LoopCountTable counts = test::loopCountsOf(input.loopCountFile);
    check(input.melody, counts, sound::PlayOptions { 1 }, true);
    check(input.melody, counts, sound::PlayOptions { 3 }, false);
    return 0;
}
