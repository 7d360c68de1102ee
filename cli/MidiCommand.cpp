#include "MidiCommand.h"

#include "FileSystem.h"
#include "LoopList.h"
#include "TextLines.h"

#include <cstdint>
#include <exception>
#include <map>

namespace tolvane::cli {

namespace {

    // The end of every line that says why a FILE has no MIDI file, as --render's say theirs.
    constexpr char notWritten[] = ": no MIDI file written";

    // "2 FF F1, 1 resource", or "everything carried over".
    std::string notCarriedText(const std::map<std::string, std::uint64_t> &notCarried)
    {
        if (notCarried.empty())
            return "everything carried over";
        std::string text = "not carried over: ";
        for (const auto &[kind, count] : notCarried) {
            if (text.back() != ' ')
                text += ", ";
            text += std::to_string(count) + " " + kind;
        }
        return text;
    }

} // namespace

std::string midiOutputName(const std::string &fileName, const MidiOptions &options)
{
    return outputNameOf(fileName, options.outputFolder, ".mid");
}

bool midiOne(const Printer &print, const std::string &fileName, const MidiOptions &options,
    WrittenFiles &written)
{
    using sound::MidiOutcome;
    const std::string midiName = midiOutputName(fileName, options);
    try {
        const std::string fullName = absoluteFileName(fileName);
        const std::string fullMidiName = absoluteFileName(midiName);
        if (const std::optional<std::string> clash
            = written.clash(fullName, midiName, fullMidiName, "MIDI file")) {
            print.error(fileName + ": " + *clash);
            return false;
        }
        const sound::MidiExport result = sound::exportMidi(fullName, fullMidiName, options.export_);
        switch (result.outcome) {
        case MidiOutcome::StructureError:
            print.error(fileName + ": " + structureErrorLine(result.end) + notWritten);
            return false;
        case MidiOutcome::Unplayable:
            print.error(fileName + ": the play cannot be timed: " + result.why + notWritten);
            return false;
        case MidiOutcome::TooLong:
            print.error(fileName + ": the play would last " + timeText(*result.playSeconds)
                + ", longer than --max-minutes " + std::to_string(options.maxMinutes) + notWritten);
            return false;
        case MidiOutcome::TooLarge:
            print.error(fileName
                + ": the MIDI file would pass 4 GiB, the most a MIDI track can hold" + notWritten);
            return false;
        case MidiOutcome::Written:
            break;
        }
        written.add(fullMidiName, fileName);
        std::string line = midiName + ": plays " + timeText(*result.playSeconds);
        if (result.loopStartSeconds)
            line += ", then loops for ever from " + timeText(*result.loopStartSeconds);
        else if (result.playsForever)
            line += ", its loop for ever played "
                + (*options.export_.passes == 1
                        ? std::string("once")
                        : std::to_string(*options.export_.passes) + " times");
        print.out(line + "; " + notCarriedText(result.notCarried) + "\n");
        return true;
    } catch (const std::exception &error) {
        // As in a run: the melody or its loop-count file could not be read, or the MIDI file
        // could not be saved; the next FILE still goes on. Named and ended as every other
        // reason for no MIDI file, and as --render's are.
        print.error(fileName + ": " + withoutTrailingBreaks(error.what()) + notWritten);
        return false;
    }
}

} // namespace tolvane::cli
