/*
 * Parses in one pass: strToIntDef skips spaces, settles sign and base from the prefix, then
 * gathers digits through digitValue in 64 bits, returning the fallback at the first character or
 * value that does not fit.
 */
#include "IntParse.h"

namespace tolvane {

namespace {

    int digitValue(char c, int base)
    {
        int value = -1;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        return value;
    }

} // namespace

std::int32_t strToIntDef(const std::string &text, std::int32_t fallback)
{
    std::string::size_type i = text.find_first_not_of(' ');
    if (i == std::string::npos)
        return fallback;

    bool negative = false;
    int base = 10;
    // Sign and hexadecimal prefix exclude each other: in "-$10" the "$" is then read as a decimal
    // digit and gives the fallback.
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    } else if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
        base = 16;
        ++i;
    } else if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        return fallback; // a sign or prefix without digits

    // Decimal may reach 2^31 only as a negative value; hexadecimal up to 2^32 - 1.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        int digit = digitValue(text[i], base);
        if (digit < 0)
            return fallback;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checked after every digit, so value is at most 2^32 - 1 before the next step, which
        // therefore cannot overflow 64 bits.
        if (value > limit)
            return fallback;
    }
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    // Negated unsigned, since -2147483648 has no positive int32_t: 0x80000000 negates to itself.
    if (negative)
        bits = 0u - bits;
    return static_cast<std::int32_t>(bits); // two's complement, as the hex form intends
}

} // namespace tolvane
