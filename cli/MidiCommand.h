#pragma once

// tolvane-cli --midi: each FILE's play, its loops as its loop points say, as a MIDI file
// NAME.mid beside it or in --output's folder; nothing else is written, not even the run log.

#include "MidiExport.h"
#include "OutputFiles.h"
#include "Printer.h"

#include <optional>
#include <string>

namespace tolvane::cli {

// What the command line asked for, as given and checked.
struct MidiOptions {
    std::optional<std::string> outputFolder;
    unsigned maxMinutes = 60;
    sound::MidiExportOptions export_;
};

// FILE's MIDI file, named as the user named FILE.
std::string midiOutputName(const std::string &fileName, const MidiOptions &options);

// One FILE's MIDI file. True when it was written. Safe to call for several FILEs at once.
bool midiOne(const Printer &print, const std::string &fileName, const MidiOptions &options,
    WrittenFiles &written);

} // namespace tolvane::cli
