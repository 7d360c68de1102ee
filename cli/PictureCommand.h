#pragma once

// tolvane-cli --picture: each FILE drawn with its loops, as NAME.svg beside it or in --output's
// folder, saved all or nothing as the other outputs are. Nothing else is written, not even the
// run log.

#include "OutputFiles.h"
#include "Printer.h"

#include <optional>
#include <string>

namespace tolvane::cli {

struct PictureRequest {
    std::optional<std::string> outputFolder;
};

// One FILE's picture. True when it was saved and the melody walked to its end: a melody with a
// structure error is drawn as far as it was read, and still counts as a failure.
bool pictureOne(const Printer &print, const std::string &fileName, const PictureRequest &request,
    WrittenFiles &written);

} // namespace tolvane::cli
