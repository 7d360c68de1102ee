#pragma once

// Another process that holds a program folder's run lock (tolvane_lock_holder), as a run of the
// window or of tolvane-cli does, for the Windows tests of runs that wait for their turn.

#include "WideText.h"
#include "WindowsApi.h"
#include "WindowsHandle.h"

#include <string>

namespace tolvane::test {

// Holds `folder` (ending in "\\") through `program`, the built tolvane_lock_holder, until it is
// let go or killed; killed on every way out of the test.
class HolderProcess {
public:
    HolderProcess(const std::string &program, const std::string &folder)
    {
        SECURITY_ATTRIBUTES inherited { sizeof inherited, nullptr, TRUE };
        HANDLE inputRead = nullptr;
        HANDLE inputWrite = nullptr;
        HANDLE outputRead = nullptr;
        HANDLE outputWrite = nullptr;
        if (!::CreatePipe(&inputRead, &inputWrite, &inherited, 0))
            return;
        m_input.reset(inputWrite);
        Handle inputEnd(inputRead);
        if (!::CreatePipe(&outputRead, &outputWrite, &inherited, 0))
            return;
        const Handle output(outputRead);
        Handle outputEnd(outputWrite);
        ::SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inputRead;
        startup.hStdOutput = outputWrite;
        startup.hStdError = outputWrite;
        // The folder ends in "\", which would escape its closing quote: doubled.
        std::wstring commandLine = L"\"" + toWide(program) + L"\" \"" + toWide(folder) + L"\\\"";
        PROCESS_INFORMATION process {};
        if (!::CreateProcessW(toWide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                0, nullptr, nullptr, &startup, &process))
            return;
        ::CloseHandle(process.hThread);
        m_process.reset(process.hProcess);
        // The holder's ends are its own now: with this process's copy of its output's end
        // open, a holder that dies without a word would never end the reading below.
        inputEnd.reset(nullptr);
        outputEnd.reset(nullptr);
        // Until it has the folder, or has ended without.
        char buffer[256];
        DWORD got = 0;
        while (m_said.find('\n') == std::string::npos
            && ::ReadFile(output.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
            m_said.append(buffer, got);
    }
    ~HolderProcess() { kill(); }
    HolderProcess(const HolderProcess &) = delete;
    HolderProcess &operator=(const HolderProcess &) = delete;

    bool holds() const { return m_said == "held\n"; }
    // Lets the folder go and ends, as a run that ends does.
    void letGo()
    {
        m_input.reset(nullptr);
        if (m_process.valid()) {
            ::WaitForSingleObject(m_process.get(), INFINITE);
            m_process.reset(nullptr);
        }
    }
    const std::string &said() const { return m_said; }
    // Dies without letting the folder go, as a run killed while it holds it.
    void kill()
    {
        if (m_process.valid()) {
            ::TerminateProcess(m_process.get(), 1);
            ::WaitForSingleObject(m_process.get(), INFINITE);
            m_process.reset(nullptr);
        }
    }

private:
    Handle m_input; // its standard input: open for as long as it holds
    Handle m_process;
    std::string m_said;
};

} // namespace tolvane::test
