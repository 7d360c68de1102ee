#pragma once

// One run at a time in a folder, across every process of the system: the runs of the window,
// of drops and of tolvane-cli that share a program folder share its run log, and while one
// deletes the log, patches and reads the log back, no other may touch it.
//
// The lock leaves no file behind and no process that dies can keep it: on POSIX systems it is
// flock(2) on the folder itself, on Windows a named mutex made from the folder's identity;
// the system releases both when their process ends, however it ends.

#include <functional>
#include <string>

namespace tolvane {

class RunLock {
public:
    // Waits until no other run holds `folder` (a folder name ending in its delimiter, "" for
    // the working folder), then holds it until the object goes. `waiting` is called once when
    // that takes more than about a second. A folder that cannot be locked (it cannot be opened,
    // or its file system has no locks) is not locked: the run goes on as it would without.
    RunLock(const std::string &folder, const std::function<void()> &waiting);
    ~RunLock();
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;

    bool held() const;

private:
#ifdef _WIN32
    void *m_mutex = nullptr; // a HANDLE
#else
    int m_fd = -1;
#endif
};

} // namespace tolvane
