#pragma once

// Runs the built tolvane-cli as a user would: a copy of the program in a fresh folder of its
// own (so its run log lands there), a controlled environment, and its standard output,
// standard error and exit status captured.

#include "TestFiles.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

namespace tolvane::test {

struct CliResult {
    int status = -1; // the exit status; -1 when the program did not exit (a crash)
    std::string out;
    std::string err;
};

struct CliOptions {
    // LC_ALL, the only variable in the environment. Not on Windows, where the program gets
    // this environment and its character set is the ANSI code page (output goes to a file).
    std::string locale = "C.UTF-8";
    std::string workFolder; // the working folder; empty: the program's folder
    std::string stdoutFile; // where standard output goes; empty: captured
};

class CliSandbox {
public:
    CliSandbox() { std::filesystem::copy_file(TOLVANE_CLI_PATH, program()); }

#ifdef _WIN32
    std::string program() const { return m_folder.file("tolvane-cli.exe"); }
#else
    std::string program() const { return m_folder.file("tolvane-cli"); }
#endif
    std::string file(const std::string &name) const { return m_folder.file(name); }
    bool exists(const std::string &name) const { return std::filesystem::exists(file(name)); }
    // The run log beside the program.
    std::string log() const { return readFile(file("tolvane.log")); }

    CliResult run(const std::vector<std::string> &arguments, const CliOptions &options = {}) const
    {
        const std::string outFile
            = options.stdoutFile.empty() ? m_capture.file("out") : options.stdoutFile;
        const std::string errFile = m_capture.file("err");
        const std::string workFolder
            = options.workFolder.empty() ? m_folder.path().string() : options.workFolder;

        CliResult result;
        result.status = start(arguments, options, outFile, errFile, workFolder);
        if (options.stdoutFile.empty())
            result.out = readFile(outFile);
        result.err = readFile(errFile);
        return result;
    }

private:
#ifdef _WIN32
    // Each argument in double quotes, as the C runtime splits a command line (the tests'
    // arguments hold no quote and end in no backslash).
    int start(const std::vector<std::string> &arguments, const CliOptions &, const std::string &outFile,
        const std::string &errFile, const std::string &workFolder) const
    {
        std::string commandLine = "\"" + program() + "\"";
        for (const std::string &argument : arguments)
            commandLine += " \"" + argument + "\"";

        SECURITY_ATTRIBUTES inherited { sizeof inherited, nullptr, TRUE };
        auto open = [&](const std::string &name, DWORD access, DWORD creation) {
            HANDLE handle = CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                creation, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE)
                throw std::runtime_error("cannot open " + name);
            return handle;
        };
        STARTUPINFOA startup {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = open("NUL", GENERIC_READ, OPEN_EXISTING);
        startup.hStdOutput = open(outFile, GENERIC_WRITE, CREATE_ALWAYS);
        startup.hStdError = open(errFile, GENERIC_WRITE, CREATE_ALWAYS);

        PROCESS_INFORMATION process {};
        BOOL started = CreateProcessA(program().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
            workFolder.c_str(), &startup, &process);
        for (HANDLE handle : { startup.hStdInput, startup.hStdOutput, startup.hStdError })
            CloseHandle(handle);
        if (!started)
            throw std::runtime_error("cannot start " + program());
        DWORD exitCode = 0;
        WaitForSingleObject(process.hProcess, INFINITE);
        BOOL exited = GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        if (!exited)
            throw std::runtime_error("cannot wait for " + program());
        constexpr DWORD largestStatus = 255; // larger: an exception code, a crash
        return exitCode <= largestStatus ? static_cast<int>(exitCode) : -1;
    }
#else
    int start(const std::vector<std::string> &arguments, const CliOptions &options, const std::string &outFile,
        const std::string &errFile, const std::string &workFolder) const
    {
        std::vector<std::string> argumentStore { program() };
        argumentStore.insert(argumentStore.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &argument : argumentStore)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::string localeVariable = "LC_ALL=" + options.locale;
        char *envp[] = { localeVariable.data(), nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(
            &actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(
            &actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());

        pid_t child = 0;
        int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + program());
        int waitStatus = 0;
        if (waitpid(child, &waitStatus, 0) != child)
            throw std::runtime_error("cannot wait for " + program());

        return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    }
#endif

    TempDir m_folder; // the program, its log, the melodies
    TempDir m_capture; // standard output and error, kept out of the program's folder
};

} // namespace tolvane::test
