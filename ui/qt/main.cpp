// Start-up: the application object, the one window, the message loop until it is closed. Files
// named on the command line run once the window shows, as a drop of them runs.

#include "Application.h"
#include "CommandLine.h"
#include "fmMain.h"

#include <csignal>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char *argv[])
{
    // A copy past the file size limit (ulimit -f) fails as on a full disk, with EFBIG, and is
    // reported; the limit's signal would end the window with its run half done.
    std::signal(SIGXFSZ, SIG_IGN);
    // Every argument names a file, even one that begins with "-". Qt is given the program's
    // name alone: it would take such a name for one of its own options (-style, -reverse,
    // -platform, ...) and remove it. The names stay the bytes the system gave.
    std::vector<std::string> fileNames;
    for (int index = 1; index < argc; ++index)
        fileNames.push_back(tolvane::commandLineFileName(argv[index]));
    int qtArgc = argc > 0 ? 1 : 0;
    char *qtArgv[] = { argc > 0 ? argv[0] : nullptr, nullptr };

    tolvane::Application application(qtArgc, qtArgv);
    tolvane::TForm1 Form1;
    Form1.show();
    Form1.runOnceShown(std::move(fileNames));
    return tolvane::Application::exec();
}
