#pragma once

// The program's one window: a tool button that patches a chosen melody and a text area that
// shows the run log afterwards.

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QFileDialog;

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

protected:
    void showEvent(QShowEvent *event) override;
    // Melody files dropped onto the window run one after another, as if each was chosen.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // One run for a chosen file: delete the old log, patch, add the new log to Memo1.
    void runMelody(const QString &fileName);
    void runDroppedMelodies(const QStringList &fileNames);

    std::unique_ptr<Ui::TForm1> ui;
    // Made once, so that it shows the last chosen name when it opens again.
    QFileDialog *OpenDialog1;
};

} // namespace tolvane
