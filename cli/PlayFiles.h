#pragma once

// tolvane-cli --midi and --render: the FILEs of one call, --jobs at a time (FileJobs.h), each
// FILE's lines in FILE order, and for a render one progress bar of the whole batch.

#include "MidiCommand.h"
#include "OutputFiles.h"
#include "Printer.h"
#include "RenderCommand.h"

#include <string>
#include <vector>

namespace tolvane::cli {

// Every FILE's MIDI file, or with `render` its audio files; true when every one was written.
bool playFiles(const std::vector<std::string> &files, unsigned jobs, bool render,
    const MidiOptions &midiOptions, const RenderRequest &renderRequest, WrittenFiles &written,
    const Printer &print);

} // namespace tolvane::cli
