// A tiny program for the run-log tests: logs its argument through WriteLog and prints the
// folder it takes as its own, so a test can copy it anywhere and see where the log lands.

#include "AppUtils.h"
#include "TolvaneU.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    try {
        tolvane::WriteLog(argv[1]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fputs(tolvane::GetAppDir().c_str(), stdout);
    return 0;
}
