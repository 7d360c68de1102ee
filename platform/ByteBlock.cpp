#include "ByteBlock.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tolvane {

namespace {

    constexpr std::size_t hugePageSize = std::size_t(2) << 20;

} // namespace

void ByteBlockFree::operator()(std::uint8_t *bytes) const { std::free(bytes); }

ByteBlock allocateByteBlock(std::size_t size)
{
    void *bytes = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size >= hugePageSize) {
        const std::size_t rounded = (size + hugePageSize - 1) / hugePageSize * hugePageSize;
        if (rounded >= size) // no wrap near the top of size_t
            bytes = std::aligned_alloc(hugePageSize, rounded);
        // Only a hint: where huge pages are off, the block works with ordinary pages.
        if (bytes)
            ::madvise(bytes, rounded, MADV_HUGEPAGE);
    }
#endif
    if (!bytes)
        bytes = std::malloc(size ? size : 1);
    if (!bytes)
        throw std::bad_alloc();
    return ByteBlock(static_cast<std::uint8_t *>(bytes));
}

} // namespace tolvane
