#pragma once

// The values that tolvane-cli's options take, read as a person writes them, in any locale.

#include <optional>
#include <string>

namespace tolvane::cli {

// A whole number from 1 up, as an option's value; nothing for anything else.
std::optional<unsigned> positiveCount(const std::string &text);

// Seconds from 0 up to `most`, written with digits and at most one point ("1", "0.25", "10.");
// nothing for anything else (a sign, an exponent, a comma).
std::optional<double> secondsValue(const std::string &text, double most);

// A number from `lowest` to `highest`, written as secondsValue's are with a sign before it or
// none ("-16", "+6", "0.5"); nothing for anything else.
std::optional<double> signedValue(const std::string &text, double lowest, double highest);

} // namespace tolvane::cli
