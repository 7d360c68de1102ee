#include "TerminalText.h"

#include <cerrno>
#include <cstddef>
#include <iconv.h>
#include <langinfo.h>

namespace tolvane::cli {

namespace {

    // Owns one iconv conversion.
    class Converter {
    public:
        Converter(const std::string &from, const std::string &to)
            : m_descriptor(iconv_open(to.c_str(), from.c_str()))
        {
        }
        ~Converter()
        {
            if (valid())
                iconv_close(m_descriptor);
        }
        Converter(const Converter &) = delete;
        Converter &operator=(const Converter &) = delete;

        bool valid() const { return m_descriptor != reinterpret_cast<iconv_t>(-1); }

        // Converts from `*in` (`*inLeft` bytes) into `*out` (`*outLeft` bytes), moving all four
        // on; iconv's result and errno as iconv leaves them.
        std::size_t convert(char **in, std::size_t *inLeft, char **out, std::size_t *outLeft)
        {
            return iconv(m_descriptor, in, inLeft, out, outLeft);
        }
        // Back to the initial shift state, so a failed character leaves nothing half-done.
        void reset() { iconv(m_descriptor, nullptr, nullptr, nullptr, nullptr); }

    private:
        iconv_t m_descriptor;
    };

} // namespace

std::string terminalCharset() { return nl_langinfo(CODESET); }

bool writeText(std::FILE *stream, const std::string &text)
{
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

std::string convertText(const std::string &text, const std::string &from, const std::string &to)
{
    Converter converter(from, to);
    // Measures one source character when the target has no room for it: converted alone
    // into a 4-byte UCS-4 cell, it moves the input on by exactly that character's bytes.
    Converter measure(from, "UCS-4");
    if (!converter.valid() || !measure.valid())
        return asciiOnly(text);

    std::string out;
    std::string input = text;
    char *in = input.data();
    std::size_t inLeft = input.size();
    char buffer[256];
    while (inLeft > 0) {
        char *next = buffer;
        std::size_t room = sizeof buffer;
        std::size_t result = converter.convert(&in, &inLeft, &next, &room);
        int error = errno;
        out.append(buffer, static_cast<std::size_t>(next - buffer));
        if (result != static_cast<std::size_t>(-1) || error == E2BIG)
            continue;

        // EILSEQ: a character the target lacks, or bytes that are no character of the
        // source; EINVAL: the text ends inside a character. Either way one "?" stands for it.
        converter.reset();
        measure.reset();
        char cell[4];
        char *cellNext = cell;
        std::size_t cellRoom = sizeof cell;
        char *start = in;
        measure.convert(&in, &inLeft, &cellNext, &cellRoom);
        if (in == start) {
            // Not a character of the source at all: skip one byte and resynchronise.
            ++in;
            --inLeft;
        }
        out += replacement;
    }
    char *next = buffer;
    std::size_t room = sizeof buffer;
    converter.convert(nullptr, nullptr, &next, &room);
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    return out;
}

} // namespace tolvane::cli
