#include "Application.h"

#include "FileNames.h"
#include "FileSystem.h"
#include "SystemText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QShortcut>

#include <cstdio>

namespace tolvane {

namespace {

    // The program file's name without its extension, or the program's usual name when the
    // system cannot tell which file is running.
    QString programBaseName()
    {
        try {
            return toUnicode(changeFileExt(extractFileName(programFileName()), std::string()),
                TextEncoding::Local8Bit);
        } catch (const std::exception &) {
            return QStringLiteral("tolvane");
        }
    }

} // namespace

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_title(programBaseName())
{
}

void Application::showException(const std::exception &error)
{
    QMessageBox box(QMessageBox::Critical, m_title,
        // Windows' system messages end in a line break; the box shows none.
        toUnicode(error.what(), TextEncoding::Local8Bit).trimmed(), QMessageBox::Ok,
        activeWindow());
    // ctrl+c copies the message, as the system's message boxes on Windows do, so that it can
    // be pasted into a question or a report.
    const QShortcut copy(
        QKeySequence::Copy, &box, [&box] { QGuiApplication::clipboard()->setText(box.text()); });
    box.exec();
}

void Application::handleException(const std::exception &error) noexcept
{
    // The callers are handlers' edges: what fails here (memory for the box, say) has nowhere
    // else to go, so the message goes to the standard error stream instead.
    try {
        if (auto *application = qobject_cast<Application *>(QCoreApplication::instance())) {
            application->showException(error);
            return;
        }
    } catch (const std::exception &reportError) {
        std::fprintf(stderr, "%s\n", reportError.what());
    }
    // A handler running without this application object (a library user's own), or a report
    // that failed, still must not let the exception into Qt's event loop.
    std::fprintf(stderr, "%s\n", error.what());
}

} // namespace tolvane
