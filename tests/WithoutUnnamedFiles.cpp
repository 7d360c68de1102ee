// Runs a program as on a file system without unnamed files (UnnamedFilesRefused.h), so that a
// test sees the save that names its fresh file from the start:
//   tolvane_without_unnamed_files PROGRAM [ARGUMENT...]

#include "UnnamedFilesRefused.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    if (!tolvane::test::refuseUnnamedFiles()) {
        std::fprintf(stderr, "%s: cannot install the filter: %s\n", argv[0], std::strerror(errno));
        return 125;
    }
    ::execv(argv[1], argv + 1);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 126;
}
