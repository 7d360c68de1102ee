#include "Application.h"

#include "FileNames.h"
#include "FileSystem.h"
#include "SystemText.h"
#include "TextLines.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSessionManager>
#include <QTranslator>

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

    // ctrl+c on the error report copies its message, as the system's message boxes on Windows
    // do, so that it can be pasted into a question or a report. The key press reaches the box
    // from whichever of its buttons has the focus, since no button takes it.
    class CopyKey : public QObject {
    public:
        explicit CopyKey(QMessageBox &box)
            : m_box(box)
        {
            box.installEventFilter(this);
        }

        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched != &m_box || event->type() != QEvent::KeyPress
                || !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy))
                return false;
            QGuiApplication::clipboard()->setText(m_box.text());
            return true;
        }

    private:
        QMessageBox &m_box;
    };

    // Qt's own texts, those of the open dialog and the message box ("Open", "File name:",
    // "Cancel"), in the desktop's language, from Qt's translations (Debian's
    // qt6-translations-l10n); English, Qt's own, where there are none.
    void installQtTranslations(QCoreApplication &application)
    {
        auto *translator = new QTranslator(&application);
        if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }

} // namespace

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_title(programBaseName())
{
    // Before any window: a dialog takes its texts when it is made.
    installQtTranslations(*this);
    // A session manager restarts a program at the next login as "tolvane -session ID", and
    // every argument here names a melody: the window has no session to restore, so it asks
    // not to be restarted, whenever the manager asks it to save itself.
    const auto neverRestart
        = [](QSessionManager &manager) { manager.setRestartHint(QSessionManager::RestartNever); };
    connect(this, &QGuiApplication::commitDataRequest, this, neverRestart);
    connect(this, &QGuiApplication::saveStateRequest, this, neverRestart);
}

void Application::showException(const std::exception &error)
{
    QMessageBox box(QMessageBox::Critical, m_title,
        // A message that ends in a line break would show an empty line in the box.
        toUnicode(withoutTrailingBreaks(error.what()), TextEncoding::Local8Bit), QMessageBox::Ok,
        activeWindow());
    const CopyKey copy(box);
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
