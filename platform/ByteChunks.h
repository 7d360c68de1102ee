#pragma once

// Bytes built piece by piece into blocks that never move, for a file whose size is known only
// at its end: growing one buffer would copy it and, for a moment, hold it twice.

#include "FileSystem.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tolvane {

class ByteChunks {
public:
    static constexpr std::size_t blockSize = std::size_t { 1 } << 20;

    void push(std::uint8_t byte)
    {
        if (m_free == 0)
            grow();
        m_blocks.back()[blockSize - m_free--] = byte;
        ++m_size;
    }
    void append(const std::uint8_t *data, std::size_t size)
    {
        while (size > 0) {
            if (m_free == 0)
                grow();
            const std::size_t part = std::min(size, m_free);
            std::memcpy(m_blocks.back().get() + (blockSize - m_free), data, part);
            m_free -= part;
            m_size += part;
            data += part;
            size -= part;
        }
    }
    // Replaces bytes already appended, e.g. a length field known only at the end.
    void overwrite(std::size_t offset, const std::uint8_t *data, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            m_blocks[(offset + i) / blockSize][(offset + i) % blockSize] = data[i];
    }
    std::size_t size() const { return m_size; }
    // The bytes, block by block, for replaceFile.
    std::vector<ByteSpan> spans() const
    {
        std::vector<ByteSpan> pieces;
        std::size_t left = m_size;
        for (const auto &block : m_blocks) {
            const std::size_t part = std::min(left, blockSize);
            pieces.push_back(ByteSpan { block.get(), part });
            left -= part;
        }
        return pieces;
    }

private:
    void grow()
    {
        m_blocks.emplace_back(
            new std::uint8_t[blockSize]); // uninitialised: all is written before read
        m_free = blockSize;
    }

    std::vector<std::unique_ptr<std::uint8_t[]>> m_blocks;
    std::size_t m_free = 0; // in the last block
    std::size_t m_size = 0;
};

} // namespace tolvane
