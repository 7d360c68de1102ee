#pragma once

// The memory a whole file is held in. A melody of many megabytes is read into fresh memory,
// and on Linux the first touch of every 4 KiB page costs a fault; a large block is placed on
// a 2 MiB boundary and offered for huge pages, which take one fault per 2 MiB.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tolvane {

struct ByteBlockFree {
    void operator()(std::uint8_t *bytes) const;
};

using ByteBlock = std::unique_ptr<std::uint8_t[], ByteBlockFree>;

// At least one byte, uninitialised. Raises std::bad_alloc.
ByteBlock allocateByteBlock(std::size_t size);

} // namespace tolvane
