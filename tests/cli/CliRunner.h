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
#include "WideText.h"
#include "WindowsApi.h"
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tolvane::test {

struct CliResult {
    int status = -1; // the exit status; -1 when the program did not exit (a crash)
    int signal = 0; // the signal that ended the program, if one did (POSIX)
    unsigned long exitCode
        = 0; // the exit code as Windows gives it, an exception code too (Windows)
    std::string out;
    std::string err;
};

struct CliOptions {
    // LC_ALL, the only variable in the environment. Not on Windows, where the program gets
    // this environment and its character set is the ANSI code page (output goes to a file).
    std::string locale = "C.UTF-8";
    std::string workFolder; // the working folder; empty: the program's folder
    std::string stdoutFile; // where standard output goes; empty: captured
    bool stdoutPipe = false; // captured through a pipe rather than a file
#ifdef _WIN32
    bool stdoutConsole = false; // standard output is this program's console (CONOUT$)
    bool stderrConsole = false; // and so is standard error
#else
    bool closedPipe = false; // standard output is a pipe whose reading end is already closed
    bool asNobody = false; // run as the unprivileged user 65534 (through setpriv; needs root)
    // The size in bytes past which no file may grow (RLIMIT_FSIZE, through prlimit); 0: none.
    unsigned long fileSizeLimit = 0;
    // Run as on a file system without unnamed files, so that a save names its fresh file from
    // the start (tolvane_without_unnamed_files).
    bool unnamedFilesRefused = false;
    // A command the program runs under, given the program and its arguments after its own.
    std::vector<std::string> runUnder {};
#endif
    std::string stderrFile {}; // where standard error goes; empty: captured
};

class CliSandbox {
public:
    // The program goes into the sandbox's folder, or into `programFolder` made there (UTF-8).
    explicit CliSandbox(const std::string &programFolder = {})
        : m_programFolder(programFolder)
    {
        if (!m_programFolder.empty())
            std::filesystem::create_directory(pathOf(m_folder.file(m_programFolder)));
        std::filesystem::copy_file(TOLVANE_CLI_PATH, pathOf(program()));
    }

#ifdef _WIN32
    std::string program() const { return besideProgram("tolvane-cli.exe"); }
#else
    std::string program() const { return besideProgram("tolvane-cli"); }
#endif
    // The sandbox's folder.
    const std::filesystem::path &path() const { return m_folder.path(); }
    std::string file(const std::string &name) const { return m_folder.file(name); }
    bool exists(const std::string &name) const
    {
        return std::filesystem::exists(pathOf(file(name)));
    }
    // A name in the program's folder.
    std::string besideProgram(const std::string &name) const
    {
        return m_folder.file(m_programFolder.empty() ? name : m_programFolder + "/" + name);
    }
    // The run log beside the program.
    std::string log() const { return readFile(besideProgram("tolvane.log")); }

    CliResult run(const std::vector<std::string> &arguments, const CliOptions &options = {}) const
    {
        return wait(launch(arguments, options));
    }

#ifdef _WIN32
    // The program started and not waited for, on this program's console, as a user starts it
    // in a console window.
    struct Started {
        HANDLE process;
        std::string outFile;
        std::string errFile;
        bool captured;
        HANDLE outPipe; // the reading end, when standard output is a pipe
    };

    // Each argument in double quotes, as the C runtime splits a command line (the tests'
    // arguments hold no quote and end in no backslash). Names are UTF-8, and the command line
    // goes to the program in UTF-16, as a shell gives it.
    Started launch(const std::vector<std::string> &arguments, const CliOptions &options = {}) const
    {
        Started started { nullptr,
            options.stdoutFile.empty() ? m_capture.file("out") : options.stdoutFile,
            options.stderrFile.empty() ? m_capture.file("err") : options.stderrFile,
            options.stdoutFile.empty(), nullptr };
        const std::string workFolder
            = options.workFolder.empty() ? m_folder.path().u8string() : options.workFolder;
        std::string commandLine = "\"" + program() + "\"";
        for (const std::string &argument : arguments)
            commandLine += " \"" + argument + "\"";

        SECURITY_ATTRIBUTES inherited { sizeof inherited, nullptr, TRUE };
        auto open = [&](const std::string &name, DWORD access, DWORD creation) {
            HANDLE handle
                = CreateFileW(toWide(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE)
                throw std::runtime_error("cannot open " + name);
            return handle;
        };
        const auto console = [&]() {
            HANDLE handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
            if (handle == INVALID_HANDLE_VALUE)
                throw std::runtime_error("no console to write to");
            return handle;
        };
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = open("NUL", GENERIC_READ, OPEN_EXISTING);
        if (options.stdoutPipe) {
            HANDLE writeEnd = nullptr;
            if (!CreatePipe(&started.outPipe, &writeEnd, &inherited, 0))
                throw std::runtime_error("cannot make a pipe");
            SetHandleInformation(started.outPipe, HANDLE_FLAG_INHERIT, 0);
            startup.hStdOutput = writeEnd;
        } else if (options.stdoutConsole) {
            startup.hStdOutput = console();
            started.captured = false;
        } else {
            startup.hStdOutput = open(started.outFile, GENERIC_WRITE, CREATE_ALWAYS);
        }
        if (options.stderrConsole) {
            startup.hStdError = console();
            writeFile(started.errFile, std::string());
        } else {
            startup.hStdError = open(started.errFile, GENERIC_WRITE, CREATE_ALWAYS);
        }

        PROCESS_INFORMATION process {};
        std::wstring wideCommandLine = toWide(commandLine);
        BOOL created = CreateProcessW(toWide(program()).c_str(), wideCommandLine.data(), nullptr,
            nullptr, TRUE, 0, nullptr, toWide(workFolder).c_str(), &startup, &process);
        for (HANDLE handle : { startup.hStdInput, startup.hStdOutput, startup.hStdError })
            CloseHandle(handle);
        if (!created)
            throw std::runtime_error("cannot start " + program());
        CloseHandle(process.hThread);
        started.process = process.hProcess;
        return started;
    }

    CliResult wait(const Started &started) const
    {
        CliResult result;
        if (started.outPipe) {
            // Read to the end first: the program may not end before its output is read.
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(started.outPipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
                result.out.append(buffer, got);
            CloseHandle(started.outPipe);
        }
        DWORD exitCode = 0;
        WaitForSingleObject(started.process, INFINITE);
        BOOL exited = GetExitCodeProcess(started.process, &exitCode);
        CloseHandle(started.process);
        if (!exited)
            throw std::runtime_error("cannot wait for " + program());
        constexpr DWORD largestStatus = 255; // larger: an exception code, a crash
        result.status = exitCode <= largestStatus ? static_cast<int>(exitCode) : -1;
        result.exitCode = exitCode;
        if (started.captured && !started.outPipe)
            result.out = readFile(started.outFile);
        result.err = readFile(started.errFile);
        return result;
    }

private:
#else
    // The program started and not waited for, as a user starts it in a terminal.
    struct Started {
        pid_t pid;
        std::string outFile;
        std::string errFile;
        bool captured;
        int outPipe; // the reading end, when standard output is a pipe; else -1
    };

    Started launch(const std::vector<std::string> &arguments, const CliOptions &options = {}) const
    {
        Started started { 0,
            options.stdoutFile.empty() ? m_capture.file("out") : options.stdoutFile,
            options.stderrFile.empty() ? m_capture.file("err") : options.stderrFile,
            options.stdoutFile.empty() && !options.closedPipe, -1 };
        const std::string workFolder
            = options.workFolder.empty() ? m_folder.path().string() : options.workFolder;

        std::vector<std::string> argumentStore;
        if (options.asNobody)
            argumentStore
                = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
        if (options.fileSizeLimit > 0)
            argumentStore.insert(argumentStore.end(),
                { "/usr/bin/prlimit", "--fsize=" + std::to_string(options.fileSizeLimit), "--" });
        if (options.unnamedFilesRefused)
            argumentStore.push_back(TOLVANE_WITHOUT_UNNAMED_FILES);
        argumentStore.insert(argumentStore.end(), options.runUnder.begin(), options.runUnder.end());
        argumentStore.push_back(program());
        argumentStore.insert(argumentStore.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &argument : argumentStore)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::string localeVariable = "LC_ALL=" + options.locale;
        char *envp[] = { localeVariable.data(), nullptr };

        int pipeEnds[2] = { -1, -1 };
        if (options.closedPipe || options.stdoutPipe) {
            if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
                throw std::runtime_error("cannot make a pipe");
            if (options.closedPipe)
                ::close(pipeEnds[0]); // nobody will ever read
            else
                started.outPipe = pipeEnds[0];
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (options.closedPipe || options.stdoutPipe)
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        else
            posix_spawn_file_actions_addopen(
                &actions, 1, started.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(
            &actions, 2, started.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());

        // The signals the cases send or provoke start with their default action and unblocked,
        // as in a terminal, whatever this test program inherited (nohup ignores SIGHUP).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ })
            sigaddset(&defaults, signalNumber);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t noneBlocked;
        sigemptyset(&noneBlocked);
        posix_spawnattr_setsigmask(&attributes, &noneBlocked);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        int spawned = posix_spawn(&started.pid, argv[0], &actions, &attributes, argv.data(), envp);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (options.closedPipe || options.stdoutPipe)
            ::close(pipeEnds[1]);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + argumentStore.front());
        return started;
    }

    CliResult wait(const Started &started) const
    {
        CliResult result;
        if (started.outPipe >= 0) {
            // Read to the end first: the program may not end before its output is read.
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(started.outPipe, buffer, sizeof buffer)) > 0)
                result.out.append(buffer, static_cast<std::size_t>(got));
            ::close(started.outPipe);
        }
        int waitStatus = 0;
        if (waitpid(started.pid, &waitStatus, 0) != started.pid)
            throw std::runtime_error("cannot wait for " + program());
        result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
        result.signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
        if (started.captured && started.outPipe < 0)
            result.out = readFile(started.outFile);
        result.err = readFile(started.errFile);
        return result;
    }

private:
#endif

    TempDir m_folder; // the program, its log, the melodies
    std::string m_programFolder; // the program's own folder in m_folder; "" for m_folder itself
    TempDir m_capture; // standard output and error, kept out of the program's folder
};

#ifdef TOLVANE_RENDER_MODULE_PATH
// A sandbox whose program can render: the program in bin/ and a copy of the render's module
// where it looks for one, as installed (TOLVANE_RENDER_MODULE_FOLDER from bin/, lib/tolvane).
class RenderSandbox : public CliSandbox {
public:
    RenderSandbox()
        : CliSandbox("bin")
    {
        const std::filesystem::path folder
            = pathOf(besideProgram(TOLVANE_RENDER_MODULE_FOLDER)).lexically_normal();
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(TOLVANE_RENDER_MODULE_PATH, folder / "tolvane-render.so");
    }
};
#endif

} // namespace tolvane::test
