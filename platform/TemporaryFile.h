#pragma once

// The fresh file a save writes before it renames it over its target.
//
// It is created anew, never opening a file that is already there, under a name no other
// program can guess in the target's folder: ".tolvane-" and 16 hexadecimal digits from the
// system's random source (and ".tmp" on Windows). Until it is renamed, it is removed when the
// object goes, and also when the program is interrupted; the interruption then goes on as it
// would have without the guard, so an interrupted program still ends as it was told to, and
// one the program ignores stays ignored. Every save under way is guarded so, on whatever thread
// (several jobs save at once), up to guardSlots at a time; one past those is saved without that
// guard.
//
// POSIX systems: created with mode 0666 for the kernel to narrow by the umask (the process's
// umask is never touched: other threads may be creating files meanwhile). The interruptions are
// SIGINT, SIGTERM and SIGHUP: the handler removes every guarded file and hands the signal on to
// the action the program had for it before; until the last save then under way is over, no
// fresh file takes a name (the save fails with EINTR), since the program is ending. On Linux the
// file is made without a name (O_TMPFILE) where the file system can, and takes its hidden name only
// as it is closed, just before the rename: so a program killed outright (SIGKILL, the out-of-memory
// killer), which no handler sees, leaves nothing behind while it writes. Where the file system
// cannot (EOPNOTSUPP, or EISDIR and EINVAL from a kernel without the flag), it is named from the
// start, as on other systems.
//
// Windows: the interruptions are the console events that would end the program (Ctrl-C,
// Ctrl-Break, the console window closed, logoff, shutdown). Windows runs console handlers on a
// thread of their own while the save goes on, so the handler marks the file for deletion
// through a second handle of its own, and the system removes it when the program's handles
// close, which ending the program does. The handler then hands the event on to the handlers
// installed before it and finally to the system's default. A program without a console (the
// window, tolvane.exe) gets no console events: the handler is installed there as well and never
// runs.

#ifdef _WIN32
#include "WindowsApi.h"
#endif

#include <string>

#include <cstddef>

namespace tolvane {

class TemporaryFile {
public:
    // The saves guarded at once.
    static constexpr std::size_t guardSlots = 512;

#ifdef _WIN32
    using ErrorCode = DWORD; // GetLastError()
#else
    using ErrorCode = int; // errno
#endif

    // Creates the file in `folder` ("" for the working folder, else ending in a separator).
    // When that fails, the file is not open and error() holds the system's error code. On
    // Windows, raises when no name can be made (the system's random source failed).
    explicit TemporaryFile(const std::string &folder);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

#ifdef _WIN32
    // Opened for writing, shared with nobody but the handler's own handle;
    // INVALID_HANDLE_VALUE when it could not be created.
    HANDLE handle() const { return m_file; }
#else
    // Opened for writing and reading; -1 when it could not be created.
    int descriptor() const { return m_fd; }
#endif
    ErrorCode error() const { return m_error; }
    // Its hidden name; "" while a file made without a name (Linux) is open.
    const std::string &name() const { return m_name; }

    // Closes the file, linking a file made without a name into the folder first under its hidden
    // name: false with the system's error code set (errno, GetLastError()).
    bool close();
    // Renames the closed file over `target`, replacing it (on Windows writing through), after
    // which nothing is removed: false with the system's error code set.
    bool renameTo(const std::string &target);

private:
    std::string m_name;
#ifdef _WIN32
    void create(const std::string &folder);
    void giveBackSlot();
    void releaseGuard();

    std::wstring m_apiName; // m_name as the file functions take it
    HANDLE m_file = INVALID_HANDLE_VALUE;
    HANDLE m_remover = INVALID_HANDLE_VALUE; // DELETE access only, for the handler
#else
    bool createNamed(); // false with m_error set
    bool linkNamed(); // false with errno set
    void takeGuard();
    void releaseGuard();

    std::string m_folder;
    int m_fd = -1;
#endif
    ErrorCode m_error = 0;
    bool m_guarded = false; // the save holds a slot of the guard: the handler knows its file
    std::size_t m_slot = 0; // while m_guarded
    bool m_renamed = false;
};

#ifdef _WIN32
// The console handler, installed while a save is guarded. It removes the guarded file (or marks
// it for deletion while it is open) and returns FALSE, so that the event goes on to the next
// handler. Called directly, it does the same and ends nothing.
BOOL WINAPI removeTemporaryFileOnConsoleEvent(DWORD event);
#endif

} // namespace tolvane
