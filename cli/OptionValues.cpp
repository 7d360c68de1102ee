/*
 * Checks an option's text by its characters first and converts it only then, so no other spelling
 * gets through; signedValue takes off the sign and leaves the rest to secondsValue.
 */
#include "OptionValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tolvane::cli {

std::optional<unsigned> positiveCount(const std::string &text)
{
    // Nine digits at most: 999999999 fits an unsigned of 32 bits, so stoul cannot overflow and the
    // cast loses nothing.
    if (text.empty() || text.size() > 9
        || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::stoul(text);
    if (value == 0)
        return std::nullopt;
    return static_cast<unsigned>(value);
}

std::optional<double> secondsValue(const std::string &text, double most)
{
    // std::from_chars reads the point whatever the locale says, unlike strtod.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos
        || std::count(text.begin(), text.end(), '.') > 1 || text == ".")
        return std::nullopt;
    double value = 0.0;
    const auto [end, error]
        = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || value > most)
        return std::nullopt;
    return value;
}

std::optional<double> signedValue(const std::string &text, double lowest, double highest)
{
    const bool negative = !text.empty() && text[0] == '-';
    const bool sign = negative || (!text.empty() && text[0] == '+');
    // The larger size of the two limits applies first, the true range after the sign: from -24 to
    // 6, "+16" passes here and fails below. A second sign fails as no digit.
    const std::optional<double> size
        = secondsValue(text.substr(sign ? 1 : 0), std::max(std::fabs(lowest), std::fabs(highest)));
    if (!size)
        return std::nullopt;
    const double value = negative ? -*size : *size;
    if (value < lowest || value > highest)
        return std::nullopt;
    return value;
}

} // namespace tolvane::cli
