// Checks that the system runs with the ANSI code page 932, on which the Windows tests' file
// names (Shift-JIS bytes, some with a trail byte 0x5C) depend. Wine takes the code page from
// the locale: run it with LC_ALL=ja_JP.UTF-8.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

int main()
{
    constexpr UINT shiftJis = 932;
    const UINT codePage = GetACP();
    if (codePage != shiftJis) {
        std::fprintf(stderr, "The ANSI code page is %u, not %u: the Windows tests need a Japanese system locale\n",
                     codePage, shiftJis);
        return 1;
    }
    std::printf("ANSI code page %u\n", codePage);
    return 0;
}
