#include "MidiExport.h"

#include "ByteChunks.h"
#include "LoopCounts.h"
#include "LoopReporter.h"
#include "MidiFile.h"
#include "PlayLength.h"
#include "PlaySequence.h"

#include <system_error>

namespace tolvane::sound {

namespace {

    // The play's tracks seen alongside the report's walk. A type of this file only, so that
    // the walk is too, and the compiler builds it into its one caller (see LoopReport.cpp).
    struct TracksAlongside : PlayTracks { };

} // namespace

MidiExport exportMidi(
    const std::string &melodyName, const std::string &midiName, const MidiExportOptions &options)
{
    // The loop-count file first, then the melody, as a run reads them.
    const LoopCountTable loopCounts = readLoopCounts(melodyName);
    MemoryStream melody;
    melody.loadFromFile(melodyName);
    TracksAlongside tracks; // the melody is walked once
    const TimedReport timed = reportLoopsTimed(melody, loopCounts, tracks);

    MidiExport result;
    result.end = timed.report.end;
    if (!timed.report.end.complete()) {
        result.outcome = MidiOutcome::StructureError;
        return result;
    }
    result.playsForever = timed.report.timing.playsForever();
    if (options.passes && result.playsForever) {
        // Every pass of a loop for ever lasts as long as the first (as the render counts them):
        // a play of too many passes is known to be too long from its intro and first pass,
        // without stepping through every pass first.
        PlaySequence unbounded(melody, timed, tracks, PlayOptions { std::nullopt });
        const std::optional<double> intro = unbounded.foreverStartSeconds();
        const std::optional<double> pass = unbounded.foreverPassSeconds();
        if (unbounded.problem().empty() && intro && pass) {
            const double seconds = playLength(*intro, *options.passes, *pass);
            // Past the limit by more than the sums' rounding: the play's own end is too.
            if (seconds > options.maxSeconds * (1 + 1e-9)) {
                result.outcome = MidiOutcome::TooLong;
                result.playSeconds = seconds;
                result.notCarried = unbounded.notCarried();
                return result;
            }
        }
    }
    PlaySequence sequence(melody, timed, tracks, PlayOptions { options.passes.value_or(1) });
    result.notCarried = sequence.notCarried();
    if (!sequence.problem().empty()) {
        result.outcome = MidiOutcome::Unplayable;
        result.why = sequence.problem();
        return result;
    }
    result.playSeconds = sequence.endSeconds();
    if (!result.playSeconds) {
        result.outcome = MidiOutcome::Unplayable; // no end: never so with a bound on the passes
        result.why = "the play has no end";
        return result;
    }
    if (*result.playSeconds > options.maxSeconds) {
        result.outcome = MidiOutcome::TooLong;
        return result;
    }
    ByteChunks file;
    const WrittenPlay written = writeMidiFile(sequence, file, MidiFileOptions { !options.passes });
    if (written.tooLarge) {
        result.outcome = MidiOutcome::TooLarge;
        return result;
    }
    if (!written.complete) {
        result.outcome = MidiOutcome::Unplayable;
        result.why = sequence.problem();
        return result;
    }
    result.loopStartSeconds = written.loopStartSeconds;
    try {
        replaceFile(midiName, file.spans(), melodyName);
    } catch (const std::system_error &error) {
        // Named as the _lp copy's failed save is: the MIDI file, not its temporary file.
        throw std::system_error(error.code(), "Cannot save \"" + midiName + "\"");
    }
    return result;
}

} // namespace tolvane::sound
