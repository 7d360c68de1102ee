/*
 * Builds an SVG document as one growing string: begin() starts it with the root element, the
 * drawing calls append one element each, and end() closes the root and hands the string over.
 * Coordinates pass through number() and caller-supplied strings through escaped(), which relies on
 * sequenceLength() to tell whole UTF-8 characters from stray bytes. Elements appear in call order,
 * so later ones paint over earlier ones.
 */
#include "SvgText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace tolvane::sound::svg {

// Uses std::to_chars because it ignores the locale: the decimal point stays a dot, as SVG
// requires. With one digit, 12.34 gives "12.3".
std::string number(double value, int digits)
{
    if (!std::isfinite(value))
        value = 0;
    if (value == 0)
        value = 0; // no "-0"
    char text[64];
    const std::to_chars_result result
        = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    // A value too long for the buffer in fixed notation is written as 0, so the attribute still
    // holds a number.
    if (result.ec != std::errc())
        return "0";
    return std::string(text, result.ptr);
}

namespace {

    constexpr char replacement[] = "\xef\xbf\xbd"; // U+FFFD

    // The length of the UTF-8 sequence at `at`, or 0 when none begins there: overlong forms,
    // surrogates and values past U+10FFFF are none.
    std::size_t sequenceLength(const std::string &text, std::size_t at)
    {
        // Plain char may be signed; without the cast, bytes from 0x80 up could compare as
        // negative.
        const auto byte = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
        const std::uint8_t lead = byte(at);
        std::size_t length;
        std::uint32_t value;
        if (lead < 0x80)
            return 1;
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07u;
        } else {
            return 0;
        }
        // Keeps the loop below from reading past the end when the text stops mid-character.
        if (at + length > text.size())
            return 0;
        for (std::size_t index = 1; index < length; ++index) {
            if ((byte(at + index) & 0xC0) != 0x80)
                return 0;
            // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 << 6 | 0x29 gives
            // 0xE9.
            value = value << 6 | (byte(at + index) & 0x3Fu);
        }
        // The lead byte alone can't rule these out: E0 80 80 decodes to 0 and ED A0 80 to the
        // surrogate 0xD800.
        if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)))
            || (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
            return 0;
        return length;
    }

} // namespace

// Makes text fit for both element content and double-quoted attributes; apostrophes stay as they
// are, so attributes must not be single-quoted.
std::string escaped(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char each = text[at];
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) {
            out += replacement;
            // Skips just the bad byte, so a valid character right after it is kept.
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
        } else if (each == '&') {
            out += "&amp;";
        } else if (each == '<') {
            out += "&lt;";
        } else if (each == '>') {
            out += "&gt;";
        } else if (each == '"') {
            out += "&quot;";
        } else if (static_cast<unsigned char>(each) < 0x20 && each != '\t' && each != '\n'
            && each != '\r') {
            // XML 1.0 forbids these control characters even as references, and one would make the
            // document unparseable.
            out += replacement;
        } else {
            out += each;
        }
        at += length;
    }
    return out;
}

void Writer::begin(double width, double height, const std::string &unit)
{
    // Assigns rather than appends, so anything written earlier is dropped.
    m_out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "width=\""
        + number(width, 0) + "\" height=\"" + number(height, 0) + "\" viewBox=\"0 0 "
        + number(width, 0) + " " + number(height, 0) + "\" data-unit=\"" + escaped(unit) + "\">\n";
}

void Writer::text(double x, double y, const std::string &text, const std::string &style)
{
    m_out += "<text x=\"" + number(x, 1) + "\" y=\"" + number(y, 1) + "\"";
    if (!style.empty())
        m_out += " style=\"" + escaped(style) + "\"";
    m_out += ">" + escaped(text) + "</text>\n";
}

void Writer::line(double x1, double y1, double x2, double y2, const std::string &style,
    const std::string &className)
{
    m_out += "<line x1=\"" + number(x1, 1) + "\" y1=\"" + number(y1, 1) + "\" x2=\"" + number(x2, 1)
        + "\" y2=\"" + number(y2, 1) + "\"";
    if (!className.empty())
        m_out += " class=\"" + escaped(className) + "\"";
    if (!style.empty())
        m_out += " style=\"" + escaped(style) + "\"";
    m_out += "/>\n";
}

void Writer::rect(double x, double y, double width, double height, const std::string &className)
{
    m_out += "<rect x=\"" + number(x, 1) + "\" y=\"" + number(y, 1) + "\" width=\""
        + number(width, 1) + "\" height=\"" + number(height, 1) + "\"";
    if (!className.empty())
        m_out += " class=\"" + escaped(className) + "\"";
    m_out += "/>\n";
}

std::string Writer::end()
{
    m_out += "</svg>\n";
    // Moves the text out, so begin() must come before the writer is used again.
    return std::move(m_out);
}

} // namespace tolvane::sound::svg
