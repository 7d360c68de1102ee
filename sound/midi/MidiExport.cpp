#include "MidiExport.h"

#include "FileSystem.h"
#include "MidiFile.h"
#include "PlayLength.h"
#include "PlaySequence.h"

#include <system_error>

namespace tolvane::sound {

namespace {

    // The MIDI file's bytes into its save, as they are made.
    class SavedOutput : public MidiOutput {
    public:
        explicit SavedOutput(StreamedSave &save)
            : m_save(save)
        {
        }
        void append(const std::uint8_t *data, std::size_t size) override
        {
            m_save.write(data, size);
        }
        void overwrite(std::uint64_t offset, const std::uint8_t *data, std::size_t size) override
        {
            m_save.writeAt(offset, data, size);
        }

    private:
        StreamedSave &m_save;
    };

} // namespace

MidiExport exportMidi(
    const std::string &melodyName, const std::string &midiName, const MidiExportOptions &options)
{
    TimedMelody melody(melodyName);
    return exportMidi(melody, midiName, options);
}

MidiExport exportMidi(
    TimedMelody &melody, const std::string &midiName, const MidiExportOptions &options)
{
    MidiExport result;
    result.end = melody.report().end;
    if (!melody.complete()) {
        result.outcome = MidiOutcome::StructureError;
        return result;
    }
    result.playsForever = melody.report().timing.playsForever();
    if (options.passes && result.playsForever) {
        // Every pass of a loop for ever lasts as long as the first (as the render counts them):
        // a play of too many passes is known to be too long from its intro and first pass,
        // without stepping through every pass first.
        PlaySequence unbounded = melody.play(PlayOptions { std::nullopt });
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
    PlaySequence sequence = melody.play(PlayOptions { options.passes.value_or(1) });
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
    try {
        // Streamed into a fresh file that is renamed over the name at the end, and goes when
        // the play stops short of it: the file is never held whole, and never left partial.
        StreamedSave save(midiName);
        SavedOutput out(save);
        MidiFileOptions fileOptions;
        fileOptions.markLoop = !options.passes;
        fileOptions.copyright = melody.info().copyright;
        fileOptions.title = melody.info().title;
        const WrittenPlay written = writeMidiFile(sequence, out, fileOptions);
        if (written.tooLarge) {
            result.outcome = MidiOutcome::TooLarge;
            return result;
        }
        if (!written.complete) {
            result.outcome = MidiOutcome::Unplayable;
            result.why = sequence.problem();
            return result;
        }
        save.commit();
        result.loopStartSeconds = written.loopStartSeconds;
    } catch (const std::system_error &error) {
        // Named as the _lp copy's failed save is: the MIDI file, not its temporary file.
        throw std::system_error(error.code(), "Cannot save \"" + midiName + "\"");
    }
    return result;
}

} // namespace tolvane::sound
