// Checks that the system runs with the ANSI code page the Windows tests are run at: 932 for the
// whole suite, and others (1252, 936) for the cases on names and texts, which must pass
// whatever the code page. Wine takes the code page from the locale (LC_ALL=ja_JP.UTF-8 gives
// 932, en_US.UTF-8 1252, zh_CN.UTF-8 936).
//
//   tolvane_code_page_check CODEPAGE

#include "WindowsApi.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tolvane_code_page_check CODEPAGE\n");
        return 2;
    }
    const UINT expected = static_cast<UINT>(std::strtoul(argv[1], nullptr, 10));
    const UINT codePage = GetACP();
    if (codePage != expected) {
        std::fprintf(stderr,
            "The ANSI code page is %u, not %u: the locale does not give the system that code "
            "page\n",
            codePage, expected);
        return 1;
    }
    std::printf("ANSI code page %u\n", codePage);
    return 0;
}
