#pragma once

// Runs the built tolvane-cli as a user would: a copy of the program in a fresh folder of its
// own (so its run log lands there), a controlled environment, and its standard output,
// standard error and exit status captured.

#include "TestFiles.h"

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace tolvane::test {

struct CliResult {
    int status = -1; // the exit status; -1 when the program did not exit (a crash)
    std::string out;
    std::string err;
};

struct CliOptions {
    std::string locale = "C.UTF-8"; // LC_ALL, the only variable in the environment
    std::string workFolder; // the working folder; empty: the program's folder
    std::string stdoutFile; // where standard output goes; empty: captured
};

class CliSandbox {
public:
    CliSandbox() { std::filesystem::copy_file(TOLVANE_CLI_PATH, program()); }

    std::string program() const { return m_folder.file("tolvane-cli"); }
    std::string file(const std::string &name) const { return m_folder.file(name); }
    bool exists(const std::string &name) const { return std::filesystem::exists(file(name)); }
    // The run log beside the program.
    std::string log() const { return readFile(file("tolvane.log")); }

    CliResult run(const std::vector<std::string> &arguments, const CliOptions &options = {}) const
    {
        const std::string outFile
            = options.stdoutFile.empty() ? m_capture.file("out") : options.stdoutFile;
        const std::string errFile = m_capture.file("err");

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
        const std::string workFolder
            = options.workFolder.empty() ? m_folder.path().string() : options.workFolder;
        posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());

        pid_t child = 0;
        int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + program());
        int waitStatus = 0;
        if (waitpid(child, &waitStatus, 0) != child)
            throw std::runtime_error("cannot wait for " + program());

        CliResult result;
        if (WIFEXITED(waitStatus))
            result.status = WEXITSTATUS(waitStatus);
        if (options.stdoutFile.empty())
            result.out = readFile(outFile);
        result.err = readFile(errFile);
        return result;
    }

private:
    TempDir m_folder; // the program, its log, the melodies
    TempDir m_capture; // standard output and error, kept out of the program's folder
};

} // namespace tolvane::test
