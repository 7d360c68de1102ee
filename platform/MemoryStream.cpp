/*
 * Keeps the bytes in one block, which loading replaces and writeByte swaps for a larger one, so a
 * pointer from data() must be fetched again after either.
 */
#include "MemoryStream.h"

#include "FileSystem.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

MemoryStream::MemoryStream(const std::vector<std::uint8_t> &bytes)
    : m_data(allocateByteBlock(bytes.size()))
    , m_size(bytes.size())
{
    std::copy(bytes.begin(), bytes.end(), m_data.get());
}

void MemoryStream::loadFromFile(const std::string &fileName)
{
    // Read into a local first, so a read that throws leaves the old contents and position.
    FileBytes bytes = readWholeFile(fileName);
    m_data = std::move(bytes.data);
    m_size = bytes.size;
    m_position = 0;
}

void MemoryStream::saveToFile(const std::string &fileName, const std::string &sourceName) const
{
    replaceFile(fileName, m_data.get(), static_cast<std::size_t>(m_size), sourceName);
}

void MemoryStream::writeByte(std::uint8_t value)
{
    if (m_position >= m_size) {
        std::uint64_t newSize = m_position + 1;
        ByteBlock grown = allocateByteBlock(static_cast<std::size_t>(newSize));
        std::copy(m_data.get(), m_data.get() + m_size, grown.get());
        // Zeroes the gap after a seek past the end: size 4 and position 6 give 7 bytes, 4 to 6
        // zeroed.
        std::fill(grown.get() + m_size, grown.get() + newSize, std::uint8_t(0));
        m_data = std::move(grown);
        m_size = newSize;
    }
    m_data[m_position++] = value;
}

} // namespace tolvane
