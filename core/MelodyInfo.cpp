/*
 * Collects three header texts as raw bytes in one walk of the melody, and separately turns such
 * bytes into UTF-8. The two halves share no state, so a caller can keep the stored bytes and
 * convert only a copy.
 */
#include "MelodyInfo.h"

#include "MldReader.h"
#include "ShiftJisText.h"

namespace tolvane {

namespace {

    // Keeps the first "titl", "copy" and "date" sub-chunk's data; stops at the tracks.
    struct InfoReader : MldVisitor {
        static constexpr bool readsTracks = false;

        void subChunkData(const std::uint8_t *tag, const std::uint8_t *data, std::size_t size)
        {
            std::optional<std::string> *field = nullptr;
            if (mld::tagIs(tag, mld::titleTag))
                field = &info.title;
            else if (mld::tagIs(tag, mld::copyrightTag))
                field = &info.copyright;
            else if (mld::tagIs(tag, mld::dateTag))
                field = &info.date;
            // Tests whether the optional is set, not whether its text is empty: an empty first
            // "titl" still keeps out a later one. With size 0, `data` is not used, so it may be
            // null.
            if (field && !*field)
                *field = size > 0 ? std::string(reinterpret_cast<const char *>(data), size)
                                  : std::string();
        }

        MelodyInfo info;
    };

} // namespace

MelodyInfo readMelodyInfo(MemoryStream &melody)
{
    const std::uint64_t position = melody.position();
    InfoReader reader;
    melody.seek(0);
    readMelody(melody, reader);
    melody.seek(position);
    return reader.info;
}

std::optional<std::string> infoTextUtf8(const std::optional<std::string> &bytes)
{
    if (!bytes)
        return std::nullopt;
    std::string text = *bytes;
    // "AB\0\0" is cut from index 1 + 1 = 2. With no other character than NUL, npos + 1 wraps to 0
    // and everything goes. This must precede the loop below, which would turn trailing NULs into
    // U+FFFD.
    text.erase(text.find_last_not_of('\0') + 1);
    std::string utf8 = shiftJisToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\0')
            out += "\xEF\xBF\xBD"; // U+FFFD
        else
            out += c;
    }
    return out;
}

} // namespace tolvane
