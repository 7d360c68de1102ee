#pragma once

// The fresh file a save writes before it renames it over its target (Windows).
//
// It is created anew (CREATE_NEW) under a name no other program can guess in the target's
// folder: ".tolvane-", 16 hexadecimal digits and ".tmp". Until it is renamed, it is removed
// when the object goes, and also when a console event would end the program (Ctrl-C,
// Ctrl-Break, the console window closed, logoff, shutdown): Windows runs console handlers on
// a thread of their own while the save goes on, so the handler marks the file for deletion
// through a second handle of its own, and the system removes it when the program's handles
// close, which ending the program does. The handler then hands the event on to the handlers
// installed before it and finally to the system's default, which ends the program. An event
// the program ignores (Ctrl-C in a new process group) stays ignored. One save at a time is
// guarded so; a second save running meanwhile on another thread is saved without that guard.
//
// A program without a console (the window, tolvane.exe) gets no console events: the handler
// is installed there as well and never runs.

#include "WindowsApi.h"

#include <string>

namespace tolvane {

class TemporaryFile {
public:
    // Creates the file in `folder` ("" for the working folder, else ending in a separator).
    // When that fails, handle() is INVALID_HANDLE_VALUE and error() holds the system's error
    // code. Raises when no name can be made (the system's random source failed).
    explicit TemporaryFile(const std::string &folder);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // Opened for writing, shared with nobody but the handler's own handle.
    HANDLE handle() const { return m_file; }
    DWORD error() const { return m_error; }
    const std::string &name() const { return m_name; }

    // Closes the file: false with GetLastError() set.
    bool close();
    // Renames the closed file over `target` (MoveFileExW, replacing it and writing through),
    // after which nothing is removed: false with GetLastError() set.
    bool renameTo(const std::string &target);

private:
    void create(const std::string &folder);
    void releaseGuard();

    std::string m_name;
    std::wstring m_apiName; // m_name as the file functions take it
    HANDLE m_file = INVALID_HANDLE_VALUE;
    HANDLE m_remover = INVALID_HANDLE_VALUE; // DELETE access only, for the handler
    DWORD m_error = 0;
    bool m_guarded = false; // the console handler knows the file
    bool m_renamed = false;
};

// The console handler, installed while a save is guarded. It removes the guarded file (or marks
// it for deletion while it is open) and returns FALSE, so that the event goes on to the next
// handler. Called directly, it does the same and ends nothing.
BOOL WINAPI removeTemporaryFileOnConsoleEvent(DWORD event);

} // namespace tolvane
