#pragma once

// Where a command's lines go: a FILE's lines to standard output, errors and warnings to standard
// error, where the program's name goes before each. An error said once a call, however many
// FILEs say it (a SoundFont that stands in for the default), goes where the first says it.

#include <functional>
#include <string>

namespace tolvane::cli {

struct Printer {
    std::function<void(const std::string &)> out;
    std::function<void(const std::string &)> error;
    std::function<void(const std::string &)> errorOnce;
};

} // namespace tolvane::cli
