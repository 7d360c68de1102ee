// Start-up: the application object, the one window, the message loop until it is closed.

#include "Application.h"
#include "fmMain.h"

int main(int argc, char *argv[])
{
    tolvane::Application application(argc, argv);
    tolvane::TForm1 Form1;
    Form1.show();
    return tolvane::Application::exec();
}
