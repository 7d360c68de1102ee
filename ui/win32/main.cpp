// Start-up: the application, the one window, the message loop until it is closed. Every
// argument on the command line is the name of a melody to run once the window is shown, as
// Explorer hands files over (a drop on the program's icon, "Open with", Send To): quoted, in
// their order. There are no options, so a name may begin with "-".

#include "Application.h"
#include "CommandLine.h"
#include "WideText.h"
#include "WindowsError.h"

#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

namespace {

// The arguments after the program's own name, split as the system splits a command line.
std::vector<std::string> commandLineFileNames()
{
    int count = 0;
    LPWSTR *arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments)
        throw tolvane::windowsError(::GetLastError(), "Cannot read the command line");
    std::vector<std::string> fileNames;
    try {
        for (int index = 1; index < count; ++index)
            fileNames.push_back(tolvane::commandLineFileName(tolvane::toUtf8(arguments[index])));
    } catch (...) {
        ::LocalFree(arguments);
        throw;
    }
    ::LocalFree(arguments);
    return fileNames;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand)
{
    try {
        return tolvane::Application::run(instance, showCommand, commandLineFileNames());
    } catch (const std::exception &error) {
        // The form could not be made: there is no window to carry on with.
        tolvane::Application::handleException(nullptr, error);
        return 1;
    }
}
