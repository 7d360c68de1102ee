// Arbitrary bytes as a melody and its loop-count file, patched by PatchFile on real files in a
// temporary folder; every run must keep the invariants of PatchInvariants.h.

#include "PatchRun.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const tolvane::test::TempDir dir; // one folder for the whole fuzzing process
    const tolvane::test::SplitInput input = tolvane::test::splitFuzzInput(data, size);
    const std::string violation
        = tolvane::test::patchOnDisk(dir, input.melody, input.loopCountFile);
    if (!violation.empty()) {
        std::fprintf(stderr, "PatchFile: %s\n", violation.c_str());
        std::abort();
    }
    return 0;
}
