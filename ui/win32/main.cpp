// Start-up: the application, the one window, the message loop until it is closed. The
// program reads no command-line arguments.

#include "Application.h"

#include <exception>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand)
{
    try {
        return tolvane::Application::run(instance, showCommand);
    } catch (const std::exception &error) {
        // The form could not be made: there is no window to carry on with.
        tolvane::Application::handleException(nullptr, error);
        return 1;
    }
}
