#pragma once

// A whole file held in memory with a read/write position, the way the melody is worked on:
// reads copy what is there and report the count, seeks are never clamped.

#include "ByteBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class MemoryStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(const std::vector<std::uint8_t> &bytes);

    // Replaces the contents with the whole named file; position 0. Raises
    // std::system_error naming the file when it cannot be opened or read.
    void loadFromFile(const std::string &fileName);
    // Creates or replaces the named file with all bytes, all or nothing, by a fresh file
    // renamed over it; when its folder cannot be written, an existing file of the name is
    // written in place instead, but never `sourceName` (the file the bytes were loaded from,
    // also when reached through a link; "" for none). See replaceFile. Raises
    // std::system_error naming the file.
    void saveToFile(const std::string &fileName, const std::string &sourceName) const;

    // Copies min(count, size - position) bytes, none at or past the end, and moves on by
    // the number copied, which it returns. Inline, as seekBy: the walk reads every event
    // through here a few bytes at a time, and a call per read cost more than the walk.
    std::size_t read(void *buffer, std::size_t count)
    {
        if (m_position >= m_size)
            return 0;
        const std::uint64_t available = m_size - m_position;
        if (count > available) {
            count = static_cast<std::size_t>(available); // a short read: what is left
            std::memcpy(buffer, m_data.get() + m_position, count);
        } else {
            // Kept apart from the short read so that the walk's fixed few bytes become one move.
            std::memcpy(buffer, m_data.get() + m_position, count);
        }
        m_position += count;
        return count;
    }
    // Stores one byte at the position (growing the data when the position is at or past its
    // end) and moves on by one.
    void writeByte(std::uint8_t value);

    void seek(std::uint64_t position) { m_position = position; }
    // A negative move below the start stops at 0, the one place a position cannot pass.
    void seekBy(std::int64_t delta)
    {
        if (delta < 0 && static_cast<std::uint64_t>(-delta) > m_position)
            m_position = 0;
        else
            m_position += static_cast<std::uint64_t>(delta);
    }

    std::uint64_t position() const { return m_position; }
    std::uint64_t size() const { return m_size; }
    const std::uint8_t *data() const { return m_data.get(); }

private:
    ByteBlock m_data;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
};

} // namespace tolvane
