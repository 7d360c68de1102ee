#pragma once

// Where a command's lines go: a FILE's lines to standard output, errors and warnings to standard
// error, where the program's name goes before each.

#include <functional>
#include <string>

namespace tolvane::cli {

struct Printer {
    std::function<void(const std::string &)> out;
    std::function<void(const std::string &)> error;
};

} // namespace tolvane::cli
