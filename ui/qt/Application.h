#pragma once

// The application object. Besides running the message loop it owns the program's default
// error report: an exception that leaves an event handler is shown here and the program goes
// on. Qt does not let exceptions cross its event loop, so every handler's edge catches and
// calls handleException(), which itself never raises.

#include <QApplication>
#include <QString>

#include <exception>

namespace tolvane {

class Application : public QApplication {
    Q_OBJECT

public:
    Application(int &argc, char **argv);

    // The title of the error report: the program file's name without its extension.
    const QString &title() const { return m_title; }
    // Shows the exception's message in a stop-icon message box with an OK button.
    void showException(const std::exception &error);
    // The report of the running application object, for handlers that hold none.
    static void handleException(const std::exception &error) noexcept;

private:
    // Found once at start-up: the report must not depend on finding the program's file again
    // (it may be the very failure it reports).
    QString m_title;
};

} // namespace tolvane
