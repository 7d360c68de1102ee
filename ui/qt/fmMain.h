#pragma once

// The program's one window: a tool button that patches a chosen melody and a text area that
// shows the run log afterwards.

#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class QFileDialog;
class QLineEdit;

namespace Ui {
class TForm1;
}

namespace tolvane {

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // Asks for a melody, patches it and shows the run log in Memo1.
    void ToolButton1Click();
    // Runs the named files as a drop of them runs, once the window shows on the screen: the
    // files named on the command line. Names are bytes, as the system gave them.
    void runOnceShown(std::vector<std::string> fileNames);

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Melody files dropped onto the window run one after another, as if each was chosen.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // One run: its log is added to `shown`, which the text area then shows; a run that stopped
    // at a failure (a save or a log line) is reported after that, as a file that cannot be read.
    void runMelody(const std::string &fileName, QStringList &shown);
    void showLog(const QStringList &lines);
    // Runs the files one after another, each log shown after the ones before it.
    void runMelodies(const std::vector<std::string> &fileNames);
    // Queues the runs of the named files.
    void startNamedFiles();
    // Puts the frame at the window's place with its outer size, as far as the frame is known.
    void placeFrame();

    // Set from the first show until the frame is known: on X11 the window manager reports it
    // only after the window is mapped, and the window is placed again then. First of the
    // members: the window's events begin while the others are made.
    bool m_placing = false;
    std::unique_ptr<Ui::TForm1> ui;
    // Made once, so that it shows the last chosen name when it opens again.
    QFileDialog *OpenDialog1;
    // The dialog's name field.
    QLineEdit *m_nameEdit = nullptr;
    // The files that run once the window shows (runOnceShown).
    std::vector<std::string> m_namedFiles;
};

} // namespace tolvane
