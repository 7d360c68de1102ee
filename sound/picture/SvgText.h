#pragma once

// The pieces of an SVG file as the melody's picture writes them: numbers in a fixed form
// whatever the locale, text escaped for XML (and kept valid UTF-8), and the common elements.

#include <string>

namespace tolvane::sound::svg {

// `value` with `digits` decimals, "." as the point, no exponent: "12.5" for (12.5, 1).
std::string number(double value, int digits);

// `text` as XML character data or an attribute value: &, <, >, " escaped; a byte sequence that
// is not UTF-8, and a control character XML does not allow, each become U+FFFD.
std::string escaped(const std::string &text);

class Writer {
public:
    // The root element, `width` by `height` pixels; `unit` ("s" or "ticks") says what the
    // times of the data-start and data-end attributes count.
    void begin(double width, double height, const std::string &unit);
    void raw(const std::string &markup) { m_out += markup; }
    // `text` is escaped; `style` may be empty.
    void text(double x, double y, const std::string &text, const std::string &style);
    void line(double x1, double y1, double x2, double y2, const std::string &style,
        const std::string &className = {});
    void rect(double x, double y, double width, double height, const std::string &className);
    // The whole file.
    std::string end();

private:
    std::string m_out;
};

} // namespace tolvane::sound::svg
