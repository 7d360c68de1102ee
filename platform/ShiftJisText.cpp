#include "ShiftJisText.h"

#ifdef _WIN32
#include "WideText.h"

#include <optional>
#else
#include <iconv.h>
#endif

#include <cstdint>
#include <stdexcept>

namespace tolvane {

namespace {

    constexpr char replacementCharacter[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

    // Code page 932's byte ranges: one byte below 0x80 (ASCII, the same in code page 932) and
    // from 0xA1 to 0xDF (half-width katakana); a lead byte 0x81 to 0x9F or 0xE0 to 0xFC, then a
    // trail byte 0x40 to 0x7E or 0x80 to 0xFC. 0x80, 0xA0 and 0xFD to 0xFF begin nothing.
    bool isLead(std::uint8_t byte)
    {
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    }
    bool isTrail(std::uint8_t byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }
    bool isKatakana(std::uint8_t byte) { return byte >= 0xA1 && byte <= 0xDF; }

#ifdef _WIN32

    // One character of code page 932 (1 or 2 bytes) appended as UTF-8; false when code page
    // 932 does not map it. Through WideText, where every Win32 conversion is.
    class CharacterConverter {
    public:
        bool append(const char *bytes, int size, std::string &out)
        {
            const std::optional<std::wstring> wide
                = shiftJisToWideExactly(std::string_view(bytes, static_cast<std::size_t>(size)));
            if (!wide)
                return false;
            out += toUtf8(*wide);
            return true;
        }
    };

#else

    // One character of code page 932 (1 or 2 bytes) appended as UTF-8; false when code page
    // 932 does not map it.
    class CharacterConverter {
    public:
        CharacterConverter()
            : m_descriptor(iconv_open("UTF-8", "CP932"))
        {
            if (m_descriptor == reinterpret_cast<iconv_t>(-1))
                throw std::runtime_error("iconv has no converter from CP932 to UTF-8");
        }
        ~CharacterConverter() { iconv_close(m_descriptor); }
        CharacterConverter(const CharacterConverter &) = delete;
        CharacterConverter &operator=(const CharacterConverter &) = delete;

        bool append(const char *bytes, int size, std::string &out)
        {
            char in[2] = { bytes[0], size > 1 ? bytes[1] : '\0' };
            char *inNext = in;
            std::size_t inLeft = static_cast<std::size_t>(size);
            char cell[8]; // one character of the BMP takes at most 3 bytes of UTF-8
            char *next = cell;
            std::size_t room = sizeof cell;
            const std::size_t result = iconv(m_descriptor, &inNext, &inLeft, &next, &room);
            // Back to the initial state, so that a failed character leaves nothing half-done.
            iconv(m_descriptor, nullptr, nullptr, nullptr, nullptr);
            if (result == static_cast<std::size_t>(-1) || inLeft != 0 || next == cell)
                return false;
            out.append(cell, static_cast<std::size_t>(next - cell));
            return true;
        }

    private:
        iconv_t m_descriptor;
    };

#endif

} // namespace

std::string shiftJisToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    CharacterConverter converter;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (byte < 0x80) {
            out += bytes[i];
            ++i;
            continue;
        }
        int size = 0;
        if (isKatakana(byte))
            size = 1;
        else if (isLead(byte) && i + 1 < bytes.size()
            && isTrail(static_cast<std::uint8_t>(bytes[i + 1])))
            size = 2;
        if (size == 0) {
            // Begins no character: it alone stands for one, and the next byte starts afresh
            // (an ASCII byte after a lead byte is kept).
            out += replacementCharacter;
            ++i;
            continue;
        }
        if (!converter.append(bytes.data() + i, size, out))
            out += replacementCharacter; // a pair of the right form that the code page lacks
        i += static_cast<std::size_t>(size);
    }
    return out;
}

} // namespace tolvane
