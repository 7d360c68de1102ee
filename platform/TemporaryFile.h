#pragma once

// The fresh file a save writes before it renames it over its target (POSIX systems).
//
// It is created exclusively, with mode 0666 for the kernel to narrow by the umask (the
// process's umask is never touched: other threads may be creating files meanwhile), under a
// name no other program can guess in the target's folder: ".tolvane-" and 16 hexadecimal
// digits. Until it is renamed, it is removed when the object goes, and also when the program
// is interrupted (SIGINT, SIGTERM, SIGHUP): the handler removes it and then hands the signal
// on to the action the program had for it before, so an interrupted program still ends as
// the signal says. A signal the program ignores stays ignored. One save at a time is guarded
// so; a second save running meanwhile on another thread is saved without that guard.

#include <string>

namespace tolvane {

class TemporaryFile {
public:
    // Creates the file in `folder` ("" for the working folder, else ending in "/"). When
    // that fails, descriptor() is -1 and error() holds the system's error code.
    explicit TemporaryFile(const std::string &folder);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int descriptor() const { return m_fd; } // open for writing and reading
    int error() const { return m_error; }
    const std::string &name() const { return m_name; }

    // Closes the descriptor: 0, or -1 with errno set.
    int close();
    // Renames the file over `target`, after which nothing is removed: 0, or -1 with errno set.
    int renameTo(const std::string &target);

private:
    std::string m_name;
    int m_fd = -1;
    int m_error = 0;
    bool m_guarded = false; // the interrupt handlers know the name
    bool m_renamed = false;
};

} // namespace tolvane
