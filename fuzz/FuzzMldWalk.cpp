// Arbitrary bytes as a melody and its loop-count file, walked in memory without the disk, so
// that many more inputs are tried per second than through PatchFile.

#include "PatchRun.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const tolvane::test::SplitInput input = tolvane::test::splitFuzzInput(data, size);
    const std::string violation = tolvane::test::patchInMemory(input.melody, input.loopCountFile);
    if (!violation.empty()) {
        std::fprintf(stderr, "walk: %s\n", violation.c_str());
        std::abort();
    }
    return 0;
}
