#include "Application.h"

#include "FileNames.h"
#include "FileSystem.h"
#include "SystemText.h"

#include <QMessageBox>

#include <cstdio>

namespace tolvane {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

QString Application::title()
{
    return toUnicode(
        changeFileExt(extractFileName(programFileName()), std::string()), TextEncoding::Local8Bit);
}

void Application::showException(const std::exception &error)
{
    QMessageBox box(QMessageBox::Critical, title(),
        // Windows' system messages end in a line break; the box shows none.
        toUnicode(error.what(), TextEncoding::Local8Bit).trimmed(), QMessageBox::Ok, activeWindow());
    box.exec();
}

void Application::handleException(const std::exception &error)
{
    if (auto *application = qobject_cast<Application *>(QCoreApplication::instance())) {
        application->showException(error);
        return;
    }
    // A handler running without this application object (a library user's own) still must
    // not let the exception into Qt's event loop.
    std::fprintf(stderr, "%s\n", error.what());
}

} // namespace tolvane
