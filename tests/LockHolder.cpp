// Another run, as the tests need one: holds the run lock of the folder FOLDER (a name ending in
// its delimiter) for as long as its standard input stays open, then lets it go and ends. It
// says "held" on a line of its own once it has the folder; killed meanwhile, it dies holding it.
//
// usage: tolvane_lock_holder FOLDER

#include "RunLock.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include "WideText.h"

#include <fcntl.h>
#include <io.h>
#endif

namespace {

class Holder final : public tolvane::BlockedWait {
public:
    void cannotLock(const std::string &folder, const std::string &reason) override
    {
        std::fprintf(stderr, "cannot lock %s: %s\n", folder.c_str(), reason.c_str());
    }
};

int holdWhileInputIsOpen(const std::string &folder)
{
    Holder wait;
    const tolvane::RunLock lock(folder, wait);
    if (!lock.held())
        return 1;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    // Until the other end closes standard input (or this process is killed).
    while (std::fgetc(stdin) != EOF) { }
    return 0;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t *argv[])
{
    if (argc != 2)
        return 2;
    _setmode(_fileno(stdout), _O_BINARY); // "held" and LF, as on every system
    return holdWhileInputIsOpen(tolvane::toUtf8(argv[1]));
}
#else
int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    return holdWhileInputIsOpen(argv[1]);
}
#endif
