#pragma once

// A kernel object's handle that is closed on every way out of its scope (Windows only). The
// system has two ways of saying "no handle": CreateFileW gives INVALID_HANDLE_VALUE, the
// creators of other objects (CreateMutexW, OpenMutexW) give a null handle; both count as none.

#include "WindowsApi.h"

namespace tolvane {

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr)
        : m_handle(handle)
    {
    }
    ~Handle()
    {
        if (valid())
            ::CloseHandle(m_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // Closes the handle held, if any, and holds `handle` instead.
    void reset(HANDLE handle)
    {
        if (valid())
            ::CloseHandle(m_handle);
        m_handle = handle;
    }
    // Hands the handle over to the caller, who closes it.
    HANDLE release()
    {
        const HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    // Closes now and reports the result, so that a failed close is not lost.
    bool close()
    {
        const BOOL closed = ::CloseHandle(m_handle);
        m_handle = nullptr;
        return closed != 0;
    }

private:
    HANDLE m_handle;
};

} // namespace tolvane
