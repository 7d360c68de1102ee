/*
 * Resolves winmm.dll's functions by name on the first call of winmm() and keeps the outcome, the
 * filled table or an error code, for later calls.
 */
#include "Winmm.h"

#include "WindowsError.h"

namespace tolvane::sound {

namespace {

    template <typename Function>
    void find(HMODULE library, const char *name, Function &function, DWORD &missing)
    {
        function
            = reinterpret_cast<Function>(reinterpret_cast<void *>(::GetProcAddress(library, name)));
        // The first failed lookup's code is kept: with midiOutReset and timeEndPeriod both
        // missing, the error is midiOutReset's, and later lookups that succeed do not clear it.
        if (!function && !missing)
            missing = ::GetLastError();
    }

    struct Loaded {
        Winmm functions;
        DWORD error = 0;
    };

    Loaded load()
    {
        Loaded loaded;
        HMODULE library = ::LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library) {
            loaded.error = ::GetLastError();
            return loaded;
        }
        Winmm &f = loaded.functions;
        find(library, "midiOutOpen", f.midiOutOpen, loaded.error);
        find(library, "midiOutShortMsg", f.midiOutShortMsg, loaded.error);
        find(library, "midiOutReset", f.midiOutReset, loaded.error);
        find(library, "midiOutClose", f.midiOutClose, loaded.error);
        find(library, "midiOutGetErrorTextW", f.midiOutGetErrorTextW, loaded.error);
        find(library, "timeBeginPeriod", f.timeBeginPeriod, loaded.error);
        find(library, "timeEndPeriod", f.timeEndPeriod, loaded.error);
        return loaded; // kept loaded for the program's life, as the functions are
    }

} // namespace

const Winmm &winmm()
{
    // Initialized once, even when threads call at the same time. A failure is kept as well, so
    // later calls throw the same error without trying to load again.
    static const Loaded loaded = load();
    if (loaded.error)
        throw windowsError(loaded.error, "Cannot load the system's winmm.dll");
    return loaded.functions;
}

} // namespace tolvane::sound
