#include "MemoryStream.h"

#include "FileSystem.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

MemoryStream::MemoryStream(const std::vector<std::uint8_t> &bytes)
    : m_data(new std::uint8_t[bytes.empty() ? 1 : bytes.size()])
    , m_size(bytes.size())
{
    std::copy(bytes.begin(), bytes.end(), m_data.get());
}

void MemoryStream::loadFromFile(const std::string &fileName)
{
    FileBytes bytes = readWholeFile(fileName);
    m_data = std::move(bytes.data);
    m_size = bytes.size;
    m_position = 0;
}

void MemoryStream::saveToFile(const std::string &fileName) const
{
    replaceFile(fileName, m_data.get(), static_cast<std::size_t>(m_size));
}

std::size_t MemoryStream::read(void *buffer, std::size_t count)
{
    if (m_position >= m_size)
        return 0;
    std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_size - m_position));
    std::memcpy(buffer, m_data.get() + m_position, available);
    m_position += available;
    return available;
}

void MemoryStream::writeByte(std::uint8_t value)
{
    if (m_position >= m_size) {
        std::uint64_t newSize = m_position + 1;
        std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[newSize]());
        std::copy(m_data.get(), m_data.get() + m_size, grown.get());
        m_data = std::move(grown);
        m_size = newSize;
    }
    m_data[m_position++] = value;
}

void MemoryStream::seekBy(std::int64_t delta)
{
    if (delta < 0 && static_cast<std::uint64_t>(-delta) > m_position)
        m_position = 0;
    else
        m_position += static_cast<std::uint64_t>(delta);
}

} // namespace tolvane
