#pragma once

// The program's one window: a tool button that patches a chosen melody, a text area that
// shows the run log afterwards, and a second tool button that plays the patched copy.

#include "RunLock.h"

#include <QIcon>
#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class QEventLoop;
class QFileDialog;
class QLabel;
class QLineEdit;

namespace Ui {
class TForm1;
}

namespace tolvane {

class MelodyPlayer;

// A run that finds the program folder held waits for its turn with the window going on
// (TurnWait); the run itself, once it has its turn, blocks the window.
class TForm1 : public QMainWindow, private TurnWait {
    Q_OBJECT

public:
    // The second button plays through `player`, which the window takes; without one, through
    // the render module's live play (ModulePlayer), loaded on the first play.
    explicit TForm1(QWidget *parent = nullptr, MelodyPlayer *player = nullptr);
    ~TForm1() override;

    // Asks for a melody, patches it and shows the run log in Memo1.
    void ToolButton1Click();
    // Plays the patched copy that the last run saved, or stops the play that goes on.
    void ToolButton2Click();
    // Runs the named files as a drop of them runs, once the window shows on the screen: the
    // files named on the command line. Names are bytes, as the system gave them.
    void runOnceShown(std::vector<std::string> fileNames);

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Closed while a run waits for its turn: that run does not happen, nor any after it.
    void closeEvent(QCloseEvent *event) override;
    // Melody files dropped onto the window run one after another, as if each was chosen.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // One run: its log is added to `shown`, which the text area then shows; a run that stopped
    // at a failure (a save or a log line) is reported after that, as a file that cannot be read.
    // False when the window was closed while the run waited for its turn: nothing ran.
    bool runMelody(const std::string &fileName, QStringList &shown);
    // Another run holds the program folder: the text area says so and the window goes on,
    // taking no other run, until the turn comes or the window is closed.
    bool waitForTurn(const std::string &folder, TurnSignal turn) override;
    void showLog(const QStringList &lines);
    // What StatusBar1 says: what the last run came to, or that it waits.
    void showOutcome(const QString &text);
    // Runs the files one after another, each log shown after the ones before it.
    void runMelodies(const std::vector<std::string> &fileNames);
    // Queues the runs of the named files; they run when no run waits for its turn.
    void startNamedFiles();
    void runNamedFiles();
    // Puts the frame at the window's place with its outer size, as far as the frame is known.
    void placeFrame();
    // The second button as a play goes on (Stop) or not (Play): its picture and its name.
    void showPlaying(bool playing);
    // Stops the play, if one goes on, and shows again what the status bar showed before it.
    void stopPlay();
    // The play ended by itself or failed: the button and the status bar as before it.
    void playEnded();

    // Set from the first show until the frame is known: on X11 the window manager reports it
    // only after the window is mapped, and the window is placed again then. First of the
    // members: the window's events begin while the others are made.
    bool m_placing = false;
    std::unique_ptr<Ui::TForm1> ui;
    // Made once, so that it shows the last chosen name when it opens again.
    QFileDialog *OpenDialog1;
    // The dialog's name field.
    QLineEdit *m_nameEdit = nullptr;
    // StatusBar1's text.
    QLabel *m_statusText = nullptr;
    // The second button, its pictures, and what it plays: the patched copy the last run saved
    // (empty when that run saved none, and the button is disabled).
    MelodyPlayer *m_player = nullptr;
    QIcon m_playIcon;
    QIcon m_stopIcon;
    std::string m_playName;
    // What StatusBar1 showed when the play began, shown again when it ends.
    QString m_statusBeforePlay;
    // The files that run once the window shows (runOnceShown).
    std::vector<std::string> m_namedFiles;
    // The wait of a run for its turn, while there is one.
    QEventLoop *m_turnWait = nullptr;
    bool m_closedWhileWaiting = false;
};

} // namespace tolvane
