#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// The text as a 32-bit integer, or `fallback` when it is not one. An integer is: optional
// leading spaces (the space character only), then either an optional "+" or "-" and
// decimal digits within the signed 32-bit range, or "$", "x", "X", "0x" or "0X" and
// hexadecimal digits up to FFFFFFFF, taken as two's complement; nothing may follow.
std::int32_t strToIntDef(const std::string &text, std::int32_t fallback);

} // namespace tolvane
