#pragma once

// Builds MLD melodies byte by byte for the tests: a "melo" header, info sub-chunks and
// "trac" chunks, with every length field computed unless a test sets it on purpose.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {

using Bytes = std::vector<std::uint8_t>;

inline void appendBig(Bytes &out, std::uint64_t value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void appendText(Bytes &out, const std::string &text)
{
    out.insert(out.end(), text.begin(), text.end());
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Events, each as the bytes it takes in a track.
inline Bytes loopStart(std::uint8_t delta = 0) { return { delta, 0xFF, 0xE7, 22 }; }
inline Bytes loopEnd(std::uint8_t delta = 0) { return { delta, 0xFF, 0xE7, 23 }; }
inline Bytes shortEvent(std::uint8_t status, std::uint8_t data, std::uint8_t delta = 0)
{
    return { delta, 0xFF, status, data };
}
// A note event: delta, a second byte that is not 0xFF, a third byte, then `extension` bytes.
inline Bytes noteEvent(std::size_t extension = 0, std::uint8_t fill = 0x11)
{
    Bytes out { 0, 0x40, 0x22 };
    out.insert(out.end(), extension, fill);
    return out;
}
inline Bytes longEvent(std::uint8_t status, const Bytes &data, std::uint8_t delta = 0)
{
    Bytes out { delta, 0xFF, status };
    appendBig(out, data.size(), 2);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

class MldBuilder {
public:
    // An info sub-chunk with any tag and data.
    MldBuilder &info(const std::string &tag, const Bytes &data)
    {
        appendText(m_info, tag);
        appendBig(m_info, data.size(), 2);
        m_info.insert(m_info.end(), data.begin(), data.end());
        return *this;
    }
    // Bytes put into the info area as they are, for sub-chunks whose length fields lie.
    MldBuilder &rawInfo(const Bytes &bytes)
    {
        m_info.insert(m_info.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The "note" sub-chunk that sets the note extension.
    MldBuilder &noteExtension(std::uint16_t value)
    {
        Bytes data;
        appendBig(data, value, 2);
        return info("note", data);
    }
    // A track chunk; `length` overrides its data length field.
    MldBuilder &track(const Bytes &events, std::optional<std::uint32_t> length = std::nullopt)
    {
        appendText(m_tracks, "trac");
        appendBig(m_tracks, length.value_or(static_cast<std::uint32_t>(events.size())), 4);
        m_tracks.insert(m_tracks.end(), events.begin(), events.end());
        ++m_trackCount;
        return *this;
    }
    MldBuilder &trackCount(std::uint8_t count)
    {
        m_forcedTrackCount = count;
        return *this;
    }
    MldBuilder &headerLength(std::uint16_t length)
    {
        m_forcedHeaderLength = length;
        return *this;
    }
    MldBuilder &tag(const std::string &fourBytes)
    {
        m_tag = fourBytes;
        return *this;
    }

    Bytes build() const
    {
        // The header length counts from offset 10, so it covers bytes 10 to 12 and the info.
        const auto headerLength
            = m_forcedHeaderLength.value_or(static_cast<std::uint16_t>(3 + m_info.size()));
        Bytes out;
        appendText(out, m_tag);
        appendBig(out, 13 + m_info.size() + m_tracks.size() - 8, 4);
        appendBig(out, headerLength, 2);
        appendBig(out, 0x0102, 2);
        out.push_back(m_forcedTrackCount.value_or(m_trackCount));
        out.insert(out.end(), m_info.begin(), m_info.end());
        out.insert(out.end(), m_tracks.begin(), m_tracks.end());
        return out;
    }

private:
    std::string m_tag = "melo";
    Bytes m_info;
    Bytes m_tracks;
    std::uint8_t m_trackCount = 0;
    std::optional<std::uint8_t> m_forcedTrackCount;
    std::optional<std::uint16_t> m_forcedHeaderLength;
};

} // namespace tolvane::test
