// Drives the real window: its components and their settings, runs through ToolButton1 and
// ctrl+o with the file dialog answered by the test, the error report, melodies dropped onto it
// and files named on the command line, runs that wait while another process holds the
// program folder, and the second button's play of the saved copy (through a player that
// records what the window asks of it).

#include "Application.h"
#include "MelodyPlayer.h"
#include "Messages.h"
#include "MldBuilder.h"
#include "ModulePlayer.h"
#include "RunLock.h"
#include "SystemText.h"
#include "TestFiles.h"
#include "WindowTexts.h"
#include "fmMain.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

QString utf8(const char *text) { return QString::fromUtf8(text); }

QStringList utf8Lines(std::initializer_list<const char *> lines)
{
    QStringList out;
    for (const char *line : lines)
        out.append(utf8(line));
    return out;
}

QByteArray bytes(const Bytes &data)
{
    return QByteArray(
        reinterpret_cast<const char *>(data.data()), static_cast<qsizetype>(data.size()));
}

// The run log of this test program, beside it.
std::filesystem::path logPath()
{
    return std::filesystem::path(
               QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString())
        / "tolvane.log";
}

// A melody with one loop, and the log of its run.
QByteArray oneLoop()
{
    return bytes(
        MldBuilder().noteExtension(1).track(concat({ loopStart(), loopEnd(0x30) })).build());
}
QByteArray oneLoopPatched()
{
    return bytes(MldBuilder()
                     .noteExtension(1)
                     .track(concat({ shortEvent(0xDD, 0x00), shortEvent(0xDD, 0x05, 0x30) }))
                     .build());
}
QStringList oneLoopLog()
{
    return utf8Lines({ "--- HeaderChunk ---", "Tracks = 1", "--- HeaderChunk(Sub) ---", "GET[note]",
        "NoteEx = 1", "--- TrackChunk(1) ---", "Found CH1:BendRange(22)", "LOOP:START", "LOOP-ID:0",
        "Found CH1:BendRange(23)", "LOOP:END", "LOOP-ID:0", "LOOP-CNT:1", "==正常終了==" });
}

// A melody without tracks.
QByteArray noTracks() { return bytes(MldBuilder().build()); }
QStringList noTracksLog()
{
    return utf8Lines(
        { "--- HeaderChunk ---", "Tracks = 0", "--- HeaderChunk(Sub) ---", "==正常終了==" });
}

QStringList structureErrorLog()
{
    return utf8Lines({ "--- HeaderChunk ---", "MLDファイルの構造が不正です。" });
}

// This test program's folder, where its run log is, as the run lock names it.
QString programFolder() { return QCoreApplication::applicationDirPath() + u'/'; }

// What Memo1 shows while a run waits for the folder's turn.
QString waitingText()
{
    return utf8("他の処理が終わるのを待っています。プログラムのフォルダ：") + programFolder();
}

QByteArray fileBytes(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString patchedName(const QString &melody)
{
    return QString(melody).replace(QStringLiteral(".mld"), QStringLiteral("_lp.mld"));
}

// Another process that holds the program folder's lock (tolvane_lock_holder), as another run
// of the window or of tolvane-cli does; killed when the object goes.
class HolderProcess {
public:
    HolderProcess() { m_process.setProgram(QStringLiteral(TOLVANE_LOCK_HOLDER)); }
    ~HolderProcess()
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }

    // True once it holds the folder.
    bool start(const QString &folder)
    {
        m_process.setArguments({ folder });
        m_process.start();
        if (!m_process.waitForStarted())
            return false;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) { }
        return m_process.readLine() == "held\n";
    }
    // Lets the folder go and ends, as a run that ends does.
    void letGo()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished();
    }
    // Dies holding the folder, as a run killed while it holds it.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// A wait for the folder of at most ten seconds: false when it did not come.
class LimitedWait final : public TurnWait {
public:
    bool waitForTurn(const std::string &, TurnSignal turn) override
    {
        pollfd ready { turn, POLLIN, 0 };
        return ::poll(&ready, 1, 10000) == 1;
    }
};

// How long a check that something does not happen waits for it, the window's events going on
// meanwhile: what these tests wait for comes within milliseconds, in the sanitizer build too,
// and one that came late, up to this long, fails the check as one that came at once.
constexpr int lateEventWait = 2000; // milliseconds

// What the file dialog showed when it opened.
struct DialogSeen {
    bool shown = false;
    QString offered;
    // What of the name field was selected, so that typing replaces it.
    QString selected;
};

// What the error report showed.
struct ReportSeen {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // What ctrl+c on the box put on the clipboard.
    QString copied;
};

// A player that sounds nothing: it records what the window asks of it, and the test says where
// its play is, and when it ends or fails, as a player does after start() has returned.
class RecordingPlayer : public MelodyPlayer {
public:
    void start(const std::string &fileName) override
    {
        started.push_back(fileName);
        m_playing = true;
    }
    void stop() override
    {
        if (m_playing && onStop)
            onStop();
        stops += m_playing;
        m_playing = false;
    }
    bool isPlaying() const override { return m_playing; }

    void reach(const QString &text) { emit position(text); }
    void end()
    {
        m_playing = false;
        emit finished();
    }
    void fail(const std::string &why)
    {
        m_playing = false;
        emit failed(why);
    }

    std::vector<std::string> started;
    // Plays stopped by the window, and what the test does as one is.
    int stops = 0;
    std::function<void()> onStop;

private:
    bool m_playing = false;
};

// The picture an icon gives for 16 x 16 at `scale`, in the display's pixels, as the pixmap
// holds it (colours premultiplied by their alpha).
QImage iconImage(const QIcon &icon, qreal scale)
{
    QImage image = icon.pixmap(QSize(16, 16), scale).toImage();
    image.setDevicePixelRatio(1);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage pictureImage(const QString &name)
{
    return QImage(name).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The contrast ratio of two colours, as WCAG 2 has it.
double contrast(const QColor &one, const QColor &other)
{
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
            + 0.0722 * linear(colour.blueF());
    };
    const double lighter = std::max(luminance(one), luminance(other));
    const double darker = std::min(luminance(one), luminance(other));
    return (lighter + 0.05) / (darker + 0.05);
}

} // namespace

class tst_fmMain : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void components_data();
    void components();
    void settings_data();
    void settings();
    void faceIsButtonFace();
    void iconSizes_data();
    void iconSizes();
    void shiftJisTexts_data();
    void shiftJisTexts();
    void codePage932_data();
    void codePage932();
    void qtTextsInTheDesktopLanguage_data();
    void qtTextsInTheDesktopLanguage();

    void run_data();
    void run();
    void cancelKeepsEarlierRun();
    void secondRunShowsOnlyItsLines();
    void missingMelodyIsReported();
    void statusBarSaysTheOutcome_data();
    void statusBarSaysTheOutcome();
    void statusBarSaysARunWaits();
    void drop_data();
    void drop();
    void dropGoesOnAfterAFailure();
    void ctrlO_data();
    void ctrlO();
    void tabMovesTheFocus();
    void keysOnTheButton_data();
    void keysOnTheButton();
    void pressThroughAssistiveTechnology();
    void buttonInterfaceMadeAgain_data();
    void buttonInterfaceMadeAgain();
    void namedFiles_data();
    void namedFiles();
    void waitingRun_data();
    void waitingRun();
    void runsAlongsideTolvaneCli();

    void playButtonAfterRuns_data();
    void playButtonAfterRuns();
    void playButtonReadsAsPlay();
    void pressPlaysAndStops_data();
    void pressPlaysAndStops();
    void playPictureSizes_data();
    void playPictureSizes();
    void playPicturesStandOut_data();
    void playPicturesStandOut();
    void tabReachesThePlayButton();
    void statusBarShowsThePlay_data();
    void statusBarShowsThePlay();
    void playThatFailsIsReported();
    void runDropOrCloseStopsThePlay_data();
    void runDropOrCloseStopsThePlay();
    void modulePlayerSaysWhyItCannotPlay();
    void modulePlayerStoppedSaysNothing();

private:
    // Answers the next modal dialog of type Dialog, from inside its own message loop, once
    // it is in front (the active window).
    template <typename Dialog, typename Answer> void answerNext(Answer answer);
    // Types `fileName` into the next file dialog and accepts it.
    void chooseNext(const QString &fileName, DialogSeen *seen = nullptr);
    void clickToolButton1();
    // A click of ToolButton1 whose dialog is answered with `fileName`.
    void runThroughDialog(const QString &fileName, DialogSeen *seen = nullptr);
    // Calls `during` from the window's event loop once Memo1 ends in the wait's line: while a
    // run waits, the test's own code is inside the click that started it.
    void onceWaiting(const std::function<void()> &during);
    // Drops `fileName` onto the form; whether the drag was accepted.
    bool dropOntoForm(const QString &fileName);
    QString writeMelody(const std::string &name, const QByteArray &content);
    QPlainTextEdit *memo() const;
    QStringList memoLines() const;
    QString statusText() const;
    // The window made again with a RecordingPlayer, which it owns.
    RecordingPlayer *recordingPlayer();
    // Drops `fileName` onto the window and waits until its run has shown `shown`.
    void runByDrop(const QString &fileName, const QStringList &shown);
    QAction *playAction() const;
    QToolButton *playButton() const;
    QString playButtonName() const;

    std::unique_ptr<TempDir> m_folder;
    std::unique_ptr<TForm1> m_form;
    // Parent of the answering timers, so that none outlives its test.
    std::unique_ptr<QObject> m_answerers;
};

void tst_fmMain::init()
{
    QVERIFY(qobject_cast<Application *>(QCoreApplication::instance()));
    std::filesystem::remove_all(logPath());
    m_folder = std::make_unique<TempDir>();
    m_answerers = std::make_unique<QObject>();
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void tst_fmMain::cleanup()
{
    m_answerers.reset();
    m_form.reset();
    m_folder.reset();
    std::filesystem::remove_all(logPath());
}

template <typename Dialog, typename Answer> void tst_fmMain::answerNext(Answer answer)
{
    auto *timer = new QTimer(m_answerers.get());
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, timer, [timer, answer] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        // A person answers a dialog once it has the keyboard: before that, the file dialog's
        // name field takes a name as typed text without the dialog following it (the last
        // name stays selected in its list, and it is that file that opens).
        if (!dialog || !dialog->isVisible() || !dialog->isActiveWindow())
            return;
        timer->stop();
        timer->deleteLater();
        answer(*dialog);
    });
    timer->start();
}

void tst_fmMain::chooseNext(const QString &fileName, DialogSeen *seen)
{
    answerNext<QFileDialog>([fileName, seen](QFileDialog &dialog) {
        if (seen) {
            seen->shown = true;
            seen->offered = dialog.selectedFiles().value(0);
        }
        if (auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            if (seen)
                seen->selected = edit->selectedText();
            edit->setFocus(Qt::OtherFocusReason);
            // Typed in one piece: the test's key clicks cannot carry Japanese characters. The
            // name field's completion list opens as the folder is read, at a time of its own:
            // on a loaded machine it opened after the name was put in, took the Return and ran
            // its own choice (the last melody) instead. A name typed at once, as no person
            // types, is answered without the list.
            edit->setCompleter(nullptr);
            edit->selectAll();
            edit->insert(fileName);
            QTest::keyClick(edit, Qt::Key_Return);
        }
        // Never leave the window's handler waiting: a dialog that took no name is cancelled.
        if (dialog.isVisible())
            dialog.reject();
    });
}

void tst_fmMain::clickToolButton1()
{
    auto *button = m_form->findChild<QToolButton *>(QStringLiteral("ToolButton1"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

void tst_fmMain::runThroughDialog(const QString &fileName, DialogSeen *seen)
{
    chooseNext(fileName, seen);
    clickToolButton1();
}

void tst_fmMain::onceWaiting(const std::function<void()> &during)
{
    auto *timer = new QTimer(m_answerers.get());
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, timer, [this, timer, during] {
        if (!memo()->toPlainText().endsWith(waitingText()))
            return;
        timer->stop();
        timer->deleteLater();
        during();
    });
    timer->start();
}

bool tst_fmMain::dropOntoForm(const QString &fileName)
{
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(fileName) });
    const QPoint onMemo = memo()->mapTo(m_form.get(), memo()->rect().center());
    QDragEnterEvent enter(onMemo, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(m_form.get(), &enter);
    QDropEvent dropped(QPointF(onMemo), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    dropped.ignore();
    QApplication::sendEvent(m_form.get(), &dropped);
    return enter.isAccepted() || dropped.isAccepted();
}

QString tst_fmMain::writeMelody(const std::string &name, const QByteArray &content)
{
    const std::string fileName = m_folder->file(name);
    writeFile(fileName, content.toStdString());
    return QFile::decodeName(QByteArray::fromStdString(fileName));
}

QPlainTextEdit *tst_fmMain::memo() const
{
    return m_form->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
}

QStringList tst_fmMain::memoLines() const
{
    const QString text = memo()->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

QString tst_fmMain::statusText() const
{
    const auto *label = m_form->findChild<QLabel *>(QStringLiteral("StatusBar1Text"));
    return label ? label->text() : utf8("(no StatusBar1Text)");
}

void tst_fmMain::components_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("className");

    QTest::newRow("Form1 is a TForm1") << utf8("Form1") << QByteArray("tolvane::TForm1");
    QTest::newRow("ToolBar1 is a tool bar") << utf8("ToolBar1") << QByteArray("QToolBar");
    QTest::newRow("ToolButton1 is an action") << utf8("ToolButton1") << QByteArray("QAction");
    QTest::newRow("ToolButton1 is a button") << utf8("ToolButton1") << QByteArray("QToolButton");
    QTest::newRow("Memo1 is a plain text area") << utf8("Memo1") << QByteArray("QPlainTextEdit");
    QTest::newRow("StatusBar1 is a status bar") << utf8("StatusBar1") << QByteArray("QStatusBar");
    QTest::newRow("OpenDialog1 is a file dialog")
        << utf8("OpenDialog1") << QByteArray("QFileDialog");
}

void tst_fmMain::components()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, className);

    QList<QObject *> named = m_form->findChildren<QObject *>(name);
    if (m_form->objectName() == name)
        named.append(m_form.get());
    const bool found = std::any_of(named.begin(), named.end(),
        [&](QObject *object) { return object->inherits(className.constData()); });
    QVERIFY2(found, qPrintable(name));
}

void tst_fmMain::settings_data()
{
    QTest::addColumn<QVariant>("actual");
    QTest::addColumn<QVariant>("expected");

    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *toolBar = form.findChild<QToolBar *>(QStringLiteral("ToolBar1"));
    auto *action = form.findChild<QAction *>(QStringLiteral("ToolButton1"));
    auto *edit = form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    auto *statusBar = form.findChild<QStatusBar *>(QStringLiteral("StatusBar1"));
    auto *dialog = form.findChild<QFileDialog *>(QStringLiteral("OpenDialog1"));
    QVERIFY(toolBar && action && edit && statusBar && dialog);
    const QRect memoArea(edit->mapTo(&form, QPoint(0, 0)), edit->size());
    const QImage picture(QStringLiteral(":/icons/exclamation.png"));

    QTest::newRow("caption is Tolvane")
        << QVariant(form.windowTitle()) << QVariant(utf8("Tolvane"));
    QTest::newRow("placed at 387, 261, outer size 243 x 159")
        << QVariant(form.frameGeometry()) << QVariant(QRect(387, 261, 243, 159));
    QTest::newRow("form font is MS P Gothic")
        << QVariant(form.font().family()) << QVariant(utf8("ＭＳ Ｐゴシック"));
    QTest::newRow("form font is 12 px") << QVariant(form.font().pixelSize()) << QVariant(12);
    QTest::newRow("form font renders as IPA P Gothic")
        << QVariant(QFontInfo(form.font()).family()) << QVariant(utf8("IPAPGothic"));
    QTest::newRow("text area font is MS Gothic")
        << QVariant(edit->font().family()) << QVariant(utf8("ＭＳ ゴシック"));
    QTest::newRow("text area font is 12 px") << QVariant(edit->font().pixelSize()) << QVariant(12);
    QTest::newRow("text area font renders as IPA Gothic")
        << QVariant(QFontInfo(edit->font()).family()) << QVariant(utf8("IPAGothic"));
    const QFontMetrics memoMetrics(edit->font());
    QTest::newRow("text area font is fixed pitch") << QVariant(memoMetrics.horizontalAdvance(u'i'))
                                                   << QVariant(memoMetrics.horizontalAdvance(u'W'));

    QTest::newRow("tool bar is 29 px high") << QVariant(toolBar->height()) << QVariant(29);
    QTest::newRow("tool bar is along the top")
        << QVariant(toolBar->geometry()) << QVariant(QRect(0, 0, form.width(), 29));
    QTest::newRow("tool bar is not movable") << QVariant(toolBar->isMovable()) << QVariant(false);
    QTest::newRow("tool bar shows images only")
        << QVariant(int(toolBar->toolButtonStyle())) << QVariant(int(Qt::ToolButtonIconOnly));
    QTest::newRow("button caption is Action1")
        << QVariant(action->text()) << QVariant(utf8("Action1"));
    QTest::newRow("button shows no tooltip")
        << QVariant(toolBar->widgetForAction(action)->toolTip()) << QVariant(QString());
    // What a hover asks for: neither the caption nor the shortcut shows.
    QWidget *button = toolBar->widgetForAction(action);
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(button, &hover);
    QTest::newRow("hovering the button shows no tooltip")
        << QVariant(QToolTip::isVisible() ? QToolTip::text() : QString()) << QVariant(QString());
    QTest::newRow("button is made by the bar, named ToolButton1") << QVariant(
        toolBar->widgetForAction(action)->objectName()) << QVariant(utf8("ToolButton1"));
    QTest::newRow("button shows image 0")
        << QVariant(action->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32)
               == picture.convertToFormat(QImage::Format_ARGB32))
        << QVariant(true);
    QTest::newRow("image 0 is 16 x 16") << QVariant(picture.size()) << QVariant(QSize(16, 16));
    // What assistive technology reads: the button's name and shortcut, the text area's name.
    QAccessibleInterface *buttonInterface = QAccessible::queryAccessibleInterface(button);
    QAccessibleInterface *memoInterface = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(buttonInterface && buttonInterface->actionInterface() && memoInterface);
    QTest::newRow("button is a push button for assistive technology")
        << QVariant(int(buttonInterface->role())) << QVariant(int(QAccessible::Button));
    QTest::newRow("button's name says what it does")
        << QVariant(buttonInterface->text(QAccessible::Name))
        << QVariant(utf8("MLDファイルを開いてループポイントを入れる"));
    QTest::newRow("button is pressed with ctrl+o")
        << QVariant(buttonInterface->actionInterface()->keyBindingsForAction(
               QAccessibleActionInterface::pressAction()))
        << QVariant(QStringList { utf8("Ctrl+O") });
    QTest::newRow("button has no description to show")
        << QVariant(buttonInterface->text(QAccessible::Description)) << QVariant(QString());
    QTest::newRow("text area is named as the run's log")
        << QVariant(memoInterface->text(QAccessible::Name)) << QVariant(utf8("実行ログ"));
    QTest::newRow("text area is an editable text")
        << QVariant(int(memoInterface->role())) << QVariant(int(QAccessible::EditableText));
    QTest::newRow("button is a stop of the Tab order")
        << QVariant(int(button->focusPolicy())) << QVariant(int(Qt::TabFocus));
    QTest::newRow("Tab in the text area moves the focus")
        << QVariant(edit->tabChangesFocus()) << QVariant(true);
    QTest::newRow("image 0 is transparent around the mark")
        << QVariant(qAlpha(picture.pixel(0, 0))) << QVariant(0);
    QTest::newRow("image 0 has a black outline")
        << QVariant(picture.pixel(6, 0)) << QVariant(qRgba(0, 0, 0, 255));
    QTest::newRow("image 0 is a yellow mark")
        << QVariant(picture.pixel(7, 3)) << QVariant(qRgba(255, 216, 0, 255));

    QTest::newRow("text area starts below the tool bar")
        << QVariant(memoArea.top()) << QVariant(29);
    QTest::newRow("text area ends above the status bar")
        << QVariant(memoArea.bottom() + 1) << QVariant(statusBar->geometry().top());
    QTest::newRow("text area is as wide as the window")
        << QVariant(memoArea.width()) << QVariant(form.width());
    QTest::newRow("text area grows with the window")
        << QVariant(edit->sizePolicy().verticalPolicy()) << QVariant(QSizePolicy::Expanding);
    QTest::newRow("text area is editable") << QVariant(edit->isReadOnly()) << QVariant(false);
    QTest::newRow("text area scrolls vertically")
        << QVariant(edit->verticalScrollBarPolicy()) << QVariant(Qt::ScrollBarAlwaysOn);
    QTest::newRow("text area never scrolls sideways")
        << QVariant(edit->horizontalScrollBarPolicy()) << QVariant(Qt::ScrollBarAlwaysOff);
    QTest::newRow("text area wraps long lines at its width")
        << QVariant(edit->lineWrapMode()) << QVariant(QPlainTextEdit::WidgetWidth);
    QTest::newRow("text area leaves drops to the window")
        << QVariant(edit->acceptDrops()) << QVariant(false);
    QTest::newRow("text area is empty at start-up")
        << QVariant(edit->toPlainText()) << QVariant(QString());

    QTest::newRow("status bar is 19 px high") << QVariant(statusBar->height()) << QVariant(19);
    QTest::newRow("status bar is along the bottom")
        << QVariant(statusBar->geometry().bottom() + 1) << QVariant(form.height());
    QTest::newRow("status bar is empty")
        << QVariant(statusBar->currentMessage()) << QVariant(QString());

    QTest::newRow("dialog has the one MLD filter")
        << QVariant(dialog->nameFilters()) << QVariant(QStringList { utf8("MLDファイル (*.mld)") });
    const auto *fileTypes = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    QVERIFY(fileTypes);
    QTest::newRow("file-type box shows the description alone")
        << QVariant(fileTypes->currentText()) << QVariant(utf8("MLDファイル"));
    QTest::newRow("dialog takes a name that does not exist")
        << QVariant(int(dialog->fileMode())) << QVariant(int(QFileDialog::AnyFile));
    QTest::newRow("dialog opens files")
        << QVariant(int(dialog->acceptMode())) << QVariant(int(QFileDialog::AcceptOpen));
    QTest::newRow("dialog is Qt's own")
        << QVariant(dialog->testOption(QFileDialog::DontUseNativeDialog)) << QVariant(true);
    QTest::newRow("window takes drops") << QVariant(form.acceptDrops()) << QVariant(true);
}

void tst_fmMain::settings()
{
    QFETCH(QVariant, actual);
    QFETCH(QVariant, expected);
    QCOMPARE(actual, expected);
}

void tst_fmMain::iconSizes_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QString>("picture");

    const QString drawn = QStringLiteral(":/icons/hicolor/%1x%1/apps/tolvane.png");
    QTest::newRow("at 100 % the 16 x 16 grid") << 1.0 << QStringLiteral(":/icons/exclamation.png");
    QTest::newRow("at 125 % the 20 x 20 picture") << 1.25 << drawn.arg(20);
    QTest::newRow("at 150 % the 24 x 24 picture") << 1.5 << drawn.arg(24);
    QTest::newRow("at 175 % the 28 x 28 picture") << 1.75 << drawn.arg(28);
    QTest::newRow("at 200 % the 32 x 32 picture") << 2.0 << drawn.arg(32);
    QTest::newRow("at 225 % the 36 x 36 picture") << 2.25 << drawn.arg(36);
    QTest::newRow("at 250 % the 40 x 40 picture") << 2.5 << drawn.arg(40);
    QTest::newRow("at 300 % the 48 x 48 picture") << 3.0 << drawn.arg(48);
    QTest::newRow("at 400 % the 64 x 64 picture") << 4.0 << drawn.arg(64);
}

void tst_fmMain::iconSizes()
{
    QFETCH(qreal, scale);
    QFETCH(QString, picture);

    // Compared as the pixmap holds it, colours premultiplied by their alpha.
    const QImage source = QImage(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int size = qRound(16 * scale);
    QCOMPARE(source.size(), QSize(size, size));
    // Drawn at its size: not the 16 x 16 grid scaled up.
    const QImage grid = QImage(QStringLiteral(":/icons/exclamation.png"))
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                            .scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QVERIFY(scale == 1.0 || source != grid);
    // What the tool button draws at that scale: its 16 x 16 image, in the display's pixels.
    const auto *action = m_form->findChild<QAction *>(QStringLiteral("ToolButton1"));
    QImage drawnByButton = action->icon().pixmap(QSize(16, 16), scale).toImage();
    drawnByButton.setDevicePixelRatio(1);
    QCOMPARE(drawnByButton.convertToFormat(QImage::Format_ARGB32_Premultiplied), source);
    // The window offers the same picture to the desktop.
    QVERIFY(m_form->windowIcon().availableSizes().contains(QSize(size, size)));
    // And its large icon (task bars, window switchers), 32 x 32 at 100 %, as it was drawn for
    // that scale too.
    const int large = qRound(32 * scale);
    const QImage largeSource
        = QImage(QStringLiteral(":/icons/hicolor/%1x%1/apps/tolvane.png").arg(large))
              .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(largeSource.size(), QSize(large, large));
    QImage largeIcon = m_form->windowIcon().pixmap(QSize(32, 32), scale).toImage();
    largeIcon.setDevicePixelRatio(1);
    QCOMPARE(largeIcon.convertToFormat(QImage::Format_ARGB32_Premultiplied), largeSource);
}

void tst_fmMain::faceIsButtonFace()
{
    // A palette whose button face differs from its window colour shows which one the form takes.
    const QPalette original = QApplication::palette();
    QPalette distinct = original;
    distinct.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
    distinct.setColor(QPalette::Window, QColor(0xfe, 0xdc, 0xba));
    QApplication::setPalette(distinct);
    TForm1 form;
    const QColor face = form.palette().color(form.backgroundRole());
    QApplication::setPalette(original);
    QCOMPARE(face, QColor(0x12, 0x34, 0x56));
}

void tst_fmMain::shiftJisTexts_data()
{
    QTest::addColumn<QByteArray>("shiftJis");
    QTest::addColumn<QString>("text");

    QTest::newRow("form font name")
        << QByteArray(windowTexts::formFontName) << utf8("ＭＳ Ｐゴシック");
    QTest::newRow("text area font name")
        << QByteArray(windowTexts::memoFontName) << utf8("ＭＳ ゴシック");
    QTest::newRow("tool button's accessible name") << QByteArray(
        windowTexts::toolButtonName) << utf8("MLDファイルを開いてループポイントを入れる");
    QTest::newRow("text area's accessible name")
        << QByteArray(windowTexts::memoName) << utf8("実行ログ");
    QTest::newRow("second button's name to play")
        << QByteArray(windowTexts::playButtonName) << utf8("再生");
    QTest::newRow("second button's name to stop")
        << QByteArray(windowTexts::stopButtonName) << utf8("停止");
    QTest::newRow("filter description")
        << QByteArray(windowTexts::mldFileDescription) << utf8("MLDファイル");
    QTest::newRow("missing-log line")
        << QByteArray(messages::logNotFound) << utf8("LOGファイルが見つかりません。");
    QTest::newRow("the wait for a run's turn")
        << QByteArray(windowTexts::waitingForTurn)
        << utf8("他の処理が終わるのを待っています。プログラムのフォルダ：");
}

void tst_fmMain::shiftJisTexts()
{
    QFETCH(QByteArray, shiftJis);
    QFETCH(QString, text);

    QStringEncoder encoder("windows-31j");
    QVERIFY(encoder.isValid());
    QCOMPARE(QByteArray(encoder.encode(text)), shiftJis);
    QCOMPARE(toUnicode(shiftJis.toStdString(), TextEncoding::ShiftJis), text);
}

void tst_fmMain::codePage932_data()
{
    QTest::addColumn<QByteArray>("shiftJis");
    QTest::addColumn<QString>("text");

    QTest::newRow("815F is a full-width backslash")
        << QByteArray("\x81\x5f") << QString(QChar(0xFF3C));
    QTest::newRow("8160 is a full-width tilde, not a wave dash")
        << QByteArray("\x81\x60") << QString(QChar(0xFF5E));
    QTest::newRow("5C is a backslash, not a yen sign")
        << QByteArray("\x5c") << QString(QChar(0x5C));
    QTest::newRow("8740 is a circled one (NEC row 13)")
        << QByteArray("\x87\x40") << QString(QChar(0x2460));
    QTest::newRow("trail byte 5C of a kanji") << QByteArray("\x8d\x5c") << utf8("構");
}

void tst_fmMain::codePage932()
{
    QFETCH(QByteArray, shiftJis);
    QFETCH(QString, text);
    QCOMPARE(toUnicode(shiftJis.toStdString(), TextEncoding::ShiftJis), text);
}

// Qt's own texts, those of the open dialog (and of the error report's button, whose "OK" is
// "OK" in Japanese too), are in the desktop's language. The Japanese row runs as tst_fmMain@ja, on
// a Japanese desktop (LANG, LANGUAGE); a row whose language is not the desktop's is left out.
void tst_fmMain::qtTextsInTheDesktopLanguage_data()
{
    QTest::addColumn<QList<QLocale::Language>>("languages");
    QTest::addColumn<QString>("lookIn");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("accept");
    QTest::addColumn<QString>("cancel");

    // Qt's own texts are English, in the C locale too.
    QTest::newRow("English") << QList { QLocale::C, QLocale::English } << utf8("Look in:")
                             << utf8("File &name:") << utf8("&Open") << utf8("Cancel");
    QTest::newRow("Japanese") << QList { QLocale::Japanese } << utf8("アドレス:")
                              << utf8("ファイル名(&N):") << utf8("開く(&O)") << utf8("キャンセル");
}

void tst_fmMain::qtTextsInTheDesktopLanguage()
{
    QFETCH(QList<QLocale::Language>, languages);
    QFETCH(QString, lookIn);
    QFETCH(QString, fileName);
    QFETCH(QString, accept);
    QFETCH(QString, cancel);
    if (!languages.contains(QLocale::system().language()))
        QSKIP("the desktop speaks another language");

    auto *dialog = m_form->findChild<QFileDialog *>(QStringLiteral("OpenDialog1"));
    QVERIFY(dialog);
    const auto label = [dialog](const char *name) {
        const auto *found = dialog->findChild<QLabel *>(QString::fromLatin1(name));
        return found ? found->text() : QString();
    };
    const auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(buttons);
    const QPushButton *acceptButton = buttons->button(QDialogButtonBox::Open)
        ? buttons->button(QDialogButtonBox::Open)
        : buttons->button(QDialogButtonBox::Ok);
    const QPushButton *cancelButton = buttons->button(QDialogButtonBox::Cancel);
    QVERIFY(acceptButton && cancelButton);
    QCOMPARE(label("lookInLabel"), lookIn);
    QCOMPARE(label("fileNameLabel"), fileName);
    QCOMPARE(acceptButton->text(), accept);
    QCOMPARE(cancelButton->text(), cancel);
}

void tst_fmMain::run_data()
{
    QTest::addColumn<QByteArray>("melody");
    QTest::addColumn<QString>("inPlaceOfAFolder"); // "log", "output" or nothing
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("patched");
    // What the error report says after the log is shown: "" for no report.
    QTest::addColumn<QString>("reported");

    QTest::newRow("a melody's run shows its log")
        << oneLoop() << QString() << oneLoopLog() << true << QString();
    QTest::newRow("a melody without tracks ends normally")
        << noTracks() << QString() << noTracksLog() << true << QString();
    QTest::newRow("no melo tag shows the structure error and no report")
        << bytes(MldBuilder().tag("MELO").noteExtension(1).build()) << QString()
        << structureErrorLog() << false << QString();
    QTest::newRow("fewer than 13 bytes shows the structure error and no report") << QByteArray(
        "melo\0\0\0\0\0\0\0\0", 12) << QString() << structureErrorLog() << false << QString();
    QTest::newRow("a folder in the log's place shows the missing-log line, then why")
        << oneLoop() << utf8("log") << utf8Lines({ "LOGファイルが見つかりません。" }) << false
        << utf8("Cannot write the run log \"%log\": Is a directory");
    QTest::newRow("a failed save shows the log so far, then why")
        << oneLoop() << utf8("output") << oneLoopLog().mid(0, oneLoopLog().size() - 1) << false
        << utf8("Cannot save \"%output\": Is a directory");
}

void tst_fmMain::run()
{
    QFETCH(QByteArray, melody);
    QFETCH(QString, inPlaceOfAFolder);
    QFETCH(QStringList, shown);
    QFETCH(bool, patched);
    QFETCH(QString, reported);

    const QString fileName = writeMelody("song.mld", melody);
    const QString output
        = QString(fileName).replace(QStringLiteral(".mld"), QStringLiteral("_lp.mld"));
    if (inPlaceOfAFolder == utf8("log"))
        std::filesystem::create_directory(logPath());
    if (inPlaceOfAFolder == utf8("output"))
        std::filesystem::create_directory(QFile::encodeName(output).toStdString());
    ReportSeen report;
    QStringList shownBeforeReport;
    answerNext<QMessageBox>([this, &report, &shownBeforeReport](QMessageBox &box) {
        report = { true, box.windowTitle(), box.text(), box.icon(), box.standardButtons(), {} };
        shownBeforeReport = memoLines();
        box.accept();
    });
    DialogSeen seen;
    runThroughDialog(fileName, &seen);

    QVERIFY(seen.shown);
    QCOMPARE(memoLines(), shown);
    // The log is taller than the text area; it shows from its first line.
    QCOMPARE(memo()->verticalScrollBar()->value(), 0);
    QCOMPARE(QFileInfo(output).isFile(), patched);
    if (reported.isEmpty()) {
        QVERIFY2(!report.shown, qPrintable(report.text));
        return;
    }
    QVERIFY(report.shown);
    reported.replace(
        utf8("%log"), QFile::decodeName(QByteArray::fromStdString(logPath().string())));
    reported.replace(utf8("%output"), output);
    QCOMPARE(report.text, reported);
    QCOMPARE(report.icon, QMessageBox::Critical);
    QCOMPARE(report.title, utf8("tst_fmMain"));
    QCOMPARE(shownBeforeReport, shown);
}

void tst_fmMain::cancelKeepsEarlierRun()
{
    runThroughDialog(writeMelody("song.mld", oneLoop()));
    QCOMPARE(memoLines(), oneLoopLog());

    DialogSeen seen;
    answerNext<QFileDialog>([&seen](QFileDialog &dialog) {
        seen.shown = true;
        dialog.reject();
    });
    clickToolButton1();

    QVERIFY(seen.shown);
    QCOMPARE(memoLines(), oneLoopLog());
    QVERIFY2(
        std::filesystem::is_regular_file(logPath()), "a cancelled run must not delete the log");
}

void tst_fmMain::secondRunShowsOnlyItsLines()
{
    const QString first = writeMelody("first.mld", oneLoop());
    runThroughDialog(first);
    QCOMPARE(memoLines(), oneLoopLog());

    DialogSeen seen;
    runThroughDialog(writeMelody("second.mld", noTracks()), &seen);

    QCOMPARE(seen.offered, first);
    QCOMPARE(seen.selected, utf8("first.mld"));
    QCOMPARE(memoLines(), noTracksLog());
}

void tst_fmMain::missingMelodyIsReported()
{
    runThroughDialog(writeMelody("song.mld", oneLoop()));
    QCOMPARE(memoLines(), oneLoopLog());

    const QString missing
        = QFile::decodeName(QByteArray::fromStdString(m_folder->file("ないもの.mld")));
    ReportSeen report;
    answerNext<QMessageBox>([&report](QMessageBox &box) {
        report = { true, box.windowTitle(), box.text(), box.icon(), box.standardButtons(), {} };
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
        report.copied = QGuiApplication::clipboard()->text();
        if (QAbstractButton *ok = box.button(QMessageBox::Ok))
            ok->click();
        else
            box.reject();
    });
    runThroughDialog(missing);

    QVERIFY(report.shown);
    QCOMPARE(report.title, utf8("tst_fmMain"));
    QVERIFY2(report.text.contains(missing), qPrintable(report.text));
    QCOMPARE(report.icon, QMessageBox::Critical);
    QCOMPARE(report.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(report.copied, report.text);
    QCOMPARE(memoLines(), QStringList());
    QVERIFY2(!std::filesystem::exists(logPath()), "nothing was logged, the old log is gone");

    // The program goes on: the next click starts afresh.
    runThroughDialog(writeMelody("again.mld", noTracks()));
    QCOMPARE(memoLines(), noTracksLog());
}

// StatusBar1 says what a run came to, where a screen reader reads it as the text's name (the
// focus stays on the button, and the log changes in the text area): the log's last line, or
// the reason the error report gives, however long. What AT-SPI is told of it, the real
// window's test reads (outcome_test.sh).
void tst_fmMain::statusBarSaysTheOutcome_data()
{
    QTest::addColumn<QByteArray>("melody"); // null: no such file
    QTest::addColumn<QString>("inPlaceOfAFolder"); // "log", "output" or nothing
    QTest::addColumn<int>("runs");
    // What the status bar says; nothing when it is the error report's text.
    QTest::addColumn<QString>("said");

    QTest::newRow("a normal end is its last line")
        << oneLoop() << QString() << 1 << utf8("==正常終了==");
    QTest::newRow("a second normal end says it again")
        << noTracks() << QString() << 2 << utf8("==正常終了==");
    QTest::newRow("a structure error is its line")
        << bytes(MldBuilder().tag("MELO").build()) << QString() << 1
        << utf8("MLDファイルの構造が不正です。");
    QTest::newRow("a log that cannot be written is the report's reason")
        << oneLoop() << utf8("log") << 1 << QString();
    QTest::newRow("a failed save is the report's reason, not the log's last line")
        << oneLoop() << utf8("output") << 1 << QString();
    QTest::newRow("a melody that cannot be read is the report's reason")
        << QByteArray() << QString() << 1 << QString();
}

void tst_fmMain::statusBarSaysTheOutcome()
{
    QFETCH(QByteArray, melody);
    QFETCH(QString, inPlaceOfAFolder);
    QFETCH(int, runs);
    QFETCH(QString, said);

    const QString fileName = melody.isNull()
        ? QFile::decodeName(QByteArray::fromStdString(m_folder->file("song.mld")))
        : writeMelody("song.mld", melody);
    if (inPlaceOfAFolder == utf8("log"))
        std::filesystem::create_directory(logPath());
    if (inPlaceOfAFolder == utf8("output"))
        std::filesystem::create_directory(QFile::encodeName(patchedName(fileName)).toStdString());
    auto *label = m_form->findChild<QLabel *>(QStringLiteral("StatusBar1Text"));
    QVERIFY(label);
    QVERIFY(label->parent() == m_form->findChild<QStatusBar *>(QStringLiteral("StatusBar1")));

    const QSize sizeBefore = m_form->size();
    QString reported;
    for (int run = 0; run < runs; ++run) {
        answerNext<QMessageBox>([&reported](QMessageBox &box) {
            reported = box.text();
            box.accept();
        });
        runThroughDialog(fileName);
    }

    const QString expected = said.isNull() ? reported : said;
    QVERIFY(!expected.isEmpty());
    QCOMPARE(statusText(), expected);
    QAccessibleInterface *labelInterface = QAccessible::queryAccessibleInterface(label);
    QVERIFY(labelInterface);
    QCOMPARE(labelInterface->text(QAccessible::Name), expected);
    // A long text is cut at the window's edge: the window keeps its size.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_form->size(), sizeBefore);
}

// While a run waits for the folder, the status bar says so as the text area does; then what
// the run came to.
void tst_fmMain::statusBarSaysARunWaits()
{
    HolderProcess holder;
    QVERIFY(holder.start(programFolder()));
    QString saidWhileWaiting;
    onceWaiting([&] {
        saidWhileWaiting = statusText();
        holder.letGo();
    });
    runThroughDialog(writeMelody("song.mld", oneLoop()));

    QCOMPARE(saidWhileWaiting, waitingText());
    QCOMPARE(statusText(), utf8("==正常終了=="));
}

void tst_fmMain::drop_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArrayList>("contents");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("two melodies run in turn, both logs shown")
        << utf8Lines({ "one.mld", "two.mld" }) << QByteArrayList { oneLoop(), noTracks() } << true
        << oneLoopLog() + noTracksLog();
    QTest::newRow("an upper-case extension is a melody too")
        << utf8Lines({ "LOUD.MLD" }) << QByteArrayList { noTracks() } << true << noTracksLog();
    QTest::newRow("files that are no melodies are left out")
        << utf8Lines({ "notes.txt", "one.mld" }) << QByteArrayList { oneLoop(), oneLoop() } << true
        << oneLoopLog();
    QTest::newRow("a drop without melodies is refused, the text stays") << utf8Lines(
        { "notes.txt" }) << QByteArrayList { oneLoop() } << false << utf8Lines({ "earlier text" });
}

void tst_fmMain::drop()
{
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, contents);
    QFETCH(bool, accepted);
    QFETCH(QStringList, shown);

    QList<QUrl> urls;
    for (qsizetype i = 0; i < names.size(); ++i)
        urls.append(QUrl::fromLocalFile(
            writeMelody(QFile::encodeName(names[i]).toStdString(), contents[i])));
    QMimeData data;
    data.setUrls(urls);
    memo()->setPlainText(utf8("earlier text"));

    const QPoint onMemo = memo()->mapTo(m_form.get(), memo()->rect().center());
    QDragEnterEvent enter(onMemo, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(m_form.get(), &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    if (accepted) {
        QDropEvent dropped(QPointF(onMemo), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        dropped.ignore();
        QApplication::sendEvent(m_form.get(), &dropped);
        QVERIFY(dropped.isAccepted());
    }

    // The runs start once the drop is over.
    QTRY_COMPARE(memoLines(), shown);
    QCOMPARE(memo()->verticalScrollBar()->value(), 0);
}

void tst_fmMain::dropGoesOnAfterAFailure()
{
    const QString gone = QFile::decodeName(QByteArray::fromStdString(m_folder->file("gone.mld")));
    const QString song = writeMelody("song.mld", oneLoop());
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(gone), QUrl::fromLocalFile(song) });
    ReportSeen report;
    answerNext<QMessageBox>([&report](QMessageBox &box) {
        report = { true, box.windowTitle(), box.text(), box.icon(), box.standardButtons(), {} };
        box.accept();
    });

    const QPoint onMemo = memo()->mapTo(m_form.get(), memo()->rect().center());
    QDragEnterEvent enter(onMemo, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form.get(), &enter);
    QDropEvent dropped(QPointF(onMemo), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form.get(), &dropped);

    QTRY_VERIFY(report.shown);
    QVERIFY2(report.text.contains(gone), qPrintable(report.text));
    QTRY_COMPARE(memoLines(), oneLoopLog());
    QVERIFY(
        QFile::exists(QString(song).replace(QStringLiteral(".mld"), QStringLiteral("_lp.mld"))));
}

void tst_fmMain::ctrlO_data()
{
    QTest::addColumn<bool>("typeIntoMemo");

    QTest::newRow("from Memo1 after typing into it") << true;
    QTest::newRow("with no component focused") << false;
}

void tst_fmMain::ctrlO()
{
    QFETCH(bool, typeIntoMemo);

    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QWidget *target = m_form.get();
    if (typeIntoMemo) {
        memo()->setFocus();
        QTest::keyClicks(memo(), QStringLiteral("typed"));
        QCOMPARE(memo()->toPlainText(), utf8("typed"));
        target = memo();
    } else {
        memo()->clearFocus();
        QCOMPARE(QApplication::focusWidget(), nullptr);
    }
    DialogSeen seen;
    chooseNext(writeMelody("song.mld", oneLoop()), &seen);
    QTest::keyClick(target, Qt::Key_O, Qt::ControlModifier);

    // The whole of a click: the dialog, the run, its log.
    QVERIFY(seen.shown);
    QCOMPARE(memoLines(), oneLoopLog());
}

void tst_fmMain::tabMovesTheFocus()
{
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    auto *button = m_form->findChild<QToolButton *>(QStringLiteral("ToolButton1"));
    memo()->setFocus();
    QTest::keyClicks(memo(), QStringLiteral("typed"));

    QTest::keyClick(memo(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), memo());
    QTest::keyClick(memo(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), memo());
    // The log never takes a tab character.
    QCOMPARE(memo()->toPlainText(), utf8("typed"));
}

void tst_fmMain::keysOnTheButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void tst_fmMain::keysOnTheButton()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    auto *button = m_form->findChild<QToolButton *>(QStringLiteral("ToolButton1"));
    memo()->setFocus();
    QTest::keyClick(memo(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button);
    DialogSeen seen;
    chooseNext(writeMelody("song.mld", oneLoop()), &seen);

    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // The whole of a click: the dialog, the run, its log.
    QVERIFY(seen.shown);
    QCOMPARE(memoLines(), oneLoopLog());
}

void tst_fmMain::pressThroughAssistiveTechnology()
{
    auto *button = m_form->findChild<QToolButton *>(QStringLiteral("ToolButton1"));
    QAccessibleInterface *buttonInterface = QAccessible::queryAccessibleInterface(button);
    QVERIFY(buttonInterface && buttonInterface->actionInterface());
    DialogSeen seen;
    chooseNext(writeMelody("song.mld", oneLoop()), &seen);

    // A screen reader's press is a call that waits for its answer: it is answered at once, and
    // the click, its dialog and its run come after, as a press of the button with the mouse.
    buttonInterface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!seen.shown);

    QTRY_VERIFY(seen.shown);
    QTRY_COMPARE(memoLines(), oneLoopLog());
}

// Qt makes an object's interface for assistive technology when it is first asked for, and again
// after the one it made has gone: each time the button is read as its own push button, with
// its action's shortcut.
void tst_fmMain::buttonInterfaceMadeAgain_data()
{
    QTest::addColumn<int>("dropped");

    QTest::newRow("as first made") << 0;
    QTest::newRow("made again once") << 1;
    QTest::newRow("made again twice") << 2;
}

void tst_fmMain::buttonInterfaceMadeAgain()
{
    QFETCH(int, dropped);
    auto *button = m_form->findChild<QToolButton *>(QStringLiteral("ToolButton1"));
    QVERIFY(button);
    for (int time = 0; time < dropped; ++time) {
        QAccessibleInterface *made = QAccessible::queryAccessibleInterface(button);
        QVERIFY(made);
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }

    QAccessibleInterface *buttonInterface = QAccessible::queryAccessibleInterface(button);
    QVERIFY(buttonInterface && buttonInterface->actionInterface());
    QCOMPARE(int(buttonInterface->role()), int(QAccessible::Button));
    QCOMPARE(buttonInterface->text(QAccessible::Name),
        utf8("MLDファイルを開いてループポイントを入れる"));
    QCOMPARE(buttonInterface->actionInterface()->keyBindingsForAction(
                 QAccessibleActionInterface::pressAction()),
        QStringList { utf8("Ctrl+O") });
}

void tst_fmMain::namedFiles_data()
{
    QTest::addColumn<QStringList>("names");
    // A null entry: no file of that name.
    QTest::addColumn<QByteArrayList>("contents");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("outputs");

    QTest::newRow("two melodies run in their order, both logs shown")
        << utf8Lines({ "one.mld", "two.mld" }) << QByteArrayList { oneLoop(), noTracks() }
        << oneLoopLog() + noTracksLog() << utf8Lines({ "one_lp.mld", "two_lp.mld" });
    QTest::newRow("one that fails between them is reported, the next still runs")
        << utf8Lines({ "one.mld", "gone.mld", "two.mld" })
        << QByteArrayList { oneLoop(), QByteArray(), noTracks() } << oneLoopLog() + noTracksLog()
        << utf8Lines({ "one_lp.mld", "two_lp.mld" });
    QTest::newRow("a named file runs whatever its extension")
        << utf8Lines({ "tune.bin", "plain" }) << QByteArrayList { oneLoop(), noTracks() }
        << oneLoopLog() + noTracksLog() << utf8Lines({ "tune_lp.bin", "plain_lp" });
}

void tst_fmMain::namedFiles()
{
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, contents);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, outputs);

    std::vector<std::string> fileNames;
    QString missing;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::string name = QFile::encodeName(names[i]).toStdString();
        if (contents[i].isNull()) {
            fileNames.push_back(m_folder->file(name));
            missing = QFile::decodeName(QByteArray::fromStdString(fileNames.back()));
        } else {
            fileNames.push_back(QFile::encodeName(writeMelody(name, contents[i])).toStdString());
        }
    }
    const auto outputsThere = [&] {
        QStringList there;
        for (const QString &output : outputs) {
            if (QFile::exists(QFile::decodeName(QByteArray::fromStdString(
                    m_folder->file(QFile::encodeName(output).toStdString())))))
                there.append(output);
        }
        return there;
    };

    TForm1 form;
    auto *formMemo = form.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    ReportSeen report;
    bool exposedAtReport = false;
    answerNext<QMessageBox>([&](QMessageBox &box) {
        report = { true, box.windowTitle(), box.text(), box.icon(), box.standardButtons(), {} };
        exposedAtReport = form.windowHandle() && form.windowHandle()->isExposed();
        box.accept();
    });
    form.runOnceShown(fileNames);
    // Nothing runs before the window shows, however late it would come.
    (void)QTest::qWaitFor(
        [&] { return !formMemo->toPlainText().isEmpty() || !outputsThere().isEmpty(); },
        lateEventWait);
    QCOMPARE(formMemo->toPlainText(), QString());
    QCOMPARE(outputsThere(), QStringList());

    form.show();
    QTRY_COMPARE(formMemo->toPlainText().split(u'\n'), shown);
    QCOMPARE(formMemo->verticalScrollBar()->value(), 0);
    QCOMPARE(outputsThere(), outputs);
    QCOMPARE(report.shown, !missing.isEmpty());
    if (report.shown) {
        QVERIFY2(report.text.contains(missing), qPrintable(report.text));
        QVERIFY(exposedAtReport);
    }
}

// Another process holds the program folder: a run waits for it with the window going on (its
// timers run, it takes the close), says so in Memo1 naming the folder, takes no second click
// or drop meanwhile, and runs once the holder lets go or dies; closed meanwhile, it ends
// without that run, and leaves the folder free.
void tst_fmMain::waitingRun_data()
{
    QTest::addColumn<QString>("ending");

    QTest::newRow("the holder lets go: the run goes on") << QStringLiteral("let go");
    QTest::newRow("the holder dies: the run goes on") << QStringLiteral("die");
    QTest::newRow("the window is closed: no run") << QStringLiteral("close");
}

void tst_fmMain::waitingRun()
{
    QFETCH(QString, ending);
    HolderProcess holder;
    QVERIFY(holder.start(programFolder()));
    const QString song = writeMelody("song.mld", oneLoop());
    const QString dropped = writeMelody("dropped.mld", noTracks());
    const QString named = writeMelody("named.mld", noTracks());

    struct {
        bool waited = false;
        QString shown;
        bool ranMeanwhile = false;
        bool secondDialog = false;
        bool dropTaken = false;
    } seen;
    onceWaiting([&] {
        seen.waited = true;
        seen.shown = memo()->toPlainText();
        seen.ranMeanwhile = QFile::exists(patchedName(song));
        answerNext<QFileDialog>([&seen](QFileDialog &dialog) {
            seen.secondDialog = true;
            dialog.reject();
        });
        clickToolButton1();
        seen.dropTaken = dropOntoForm(dropped);
        if (ending == u"close") {
            m_form->close();
            return;
        }
        // Files named on the command line meanwhile run after this run.
        m_form->runOnceShown({ QFile::encodeName(named).toStdString() });
        if (ending == u"die")
            holder.kill();
        else
            holder.letGo();
    });
    runThroughDialog(song);

    QVERIFY2(seen.waited, "the run must wait for the folder");
    QCOMPARE(seen.shown, waitingText());
    QVERIFY2(!seen.ranMeanwhile, "nothing runs while another holds the folder");
    QVERIFY2(!seen.secondDialog, "a click while the run waits is not taken");
    QVERIFY2(!seen.dropTaken, "a drop while the run waits is not taken");
    // Nothing may come of the drop, nor of the run once the window was closed: each is waited
    // for, so that one that comes late fails too.
    const auto dropRan = [&] { return QFile::exists(patchedName(dropped)); };
    if (ending == u"close") {
        holder.letGo();
        // The wait that was given up takes the folder now and lets it go: a run would follow.
        (void)QTest::qWaitFor(
            [&] {
                return dropRan() || QFile::exists(patchedName(song))
                    || std::filesystem::exists(logPath());
            },
            lateEventWait);
        QVERIFY2(!QFile::exists(patchedName(song)), "no run after the close");
        QVERIFY2(!std::filesystem::exists(logPath()), "the log was never touched");
        LimitedWait limited;
        const RunLock free(QFile::encodeName(programFolder()).toStdString(), limited);
        QVERIFY2(free.held(), "the wait that was given up leaves the folder free");
    } else {
        QCOMPARE(memoLines(), oneLoopLog());
        QCOMPARE(fileBytes(patchedName(song)), oneLoopPatched());
        QTRY_COMPARE(memoLines(), noTracksLog());
        QVERIFY(QFile::exists(patchedName(named)));
        (void)QTest::qWaitFor(dropRan, lateEventWait);
    }
    QVERIFY2(!dropRan(), "the drop during the wait never runs");
}

// tolvane-cli installed beside the window shares its run log. A batch of its runs goes on while
// the window runs melodies of its own: the two processes take turns, and each shows its own
// runs' lines only.
void tst_fmMain::runsAlongsideTolvaneCli()
{
    const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/tolvane-cli");
    QFile::remove(cli);
    QVERIFY(QFile::copy(QStringLiteral(TOLVANE_CLI_PATH), cli));
    const auto removeCli = qScopeGuard([&cli] { QFile::remove(cli); });
    constexpr int cliRuns = 3000;
    const QString cliMelody = writeMelody("cli.mld", noTracks());
    const QString windowMelody = writeMelody("song.mld", oneLoop());

    QProcess batch;
    batch.setProgram(cli);
    batch.setArguments(QStringList(cliRuns, cliMelody));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    batch.setProcessEnvironment(environment);
    batch.start();
    QVERIFY(batch.waitForStarted());
    // Its first run has ended: its runs are going on.
    QTRY_VERIFY(batch.peek(4096).contains("==正常終了=="));

    // Any error report is taken down and counted: no run of either may fail.
    QStringList reports;
    auto *reportWatch = new QTimer(m_answerers.get());
    reportWatch->setInterval(10);
    connect(reportWatch, &QTimer::timeout, reportWatch, [&reports] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            reports.append(box->text());
            box->accept();
        }
    });
    reportWatch->start();

    // Window runs, one after another, for as long as the batch goes on: each begins while the
    // batch is running, and each saves its copy and shows its own log, whole.
    const QString windowOutput = patchedName(windowMelody);
    int windowRuns = 0;
    while (batch.state() == QProcess::Running && windowRuns < 200) {
        QFile::remove(windowOutput);
        runThroughDialog(windowMelody);
        QCOMPARE(memoLines(), oneLoopLog());
        QCOMPARE(fileBytes(windowOutput), oneLoopPatched());
        ++windowRuns;
    }
    QVERIFY2(windowRuns > 1, "the batch must still run while the window's runs go on");
    QCOMPARE(reports, QStringList());

    if (batch.state() != QProcess::NotRunning)
        QVERIFY(batch.waitForFinished(120000));
    QCOMPARE(batch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(batch.exitCode(), 0);
    const QByteArray runLog = noTracksLog().join(u'\n').toUtf8() + '\n';
    QByteArray expected;
    for (int run = 0; run < cliRuns; ++run)
        expected += (run == 0 ? QByteArray() : QByteArray("\n")) + "==> "
            + QFile::encodeName(cliMelody) + " <==\n" + runLog;
    QCOMPARE(batch.readAllStandardOutput(), expected);
    // Nothing went wrong, and no run waited as long as a second: each waits for one run of
    // the other at most.
    QCOMPARE(batch.readAllStandardError(), QByteArray());
}

RecordingPlayer *tst_fmMain::recordingPlayer()
{
    auto *player = new RecordingPlayer;
    m_form.reset();
    m_form = std::make_unique<TForm1>(nullptr, player);
    m_form->show();
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        return nullptr;
    return player;
}

void tst_fmMain::runByDrop(const QString &fileName, const QStringList &shown)
{
    QVERIFY(dropOntoForm(fileName));
    QTRY_COMPARE(memoLines(), shown);
}

QAction *tst_fmMain::playAction() const
{
    return m_form->findChild<QAction *>(QStringLiteral("ToolButton2"));
}

QToolButton *tst_fmMain::playButton() const
{
    return m_form->findChild<QToolButton *>(QStringLiteral("ToolButton2"));
}

QString tst_fmMain::playButtonName() const
{
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(playButton());
    return button ? button->text(QAccessible::Name) : utf8("(no interface)");
}

void tst_fmMain::playButtonAfterRuns_data()
{
    // The melodies dropped one after another; a null one: no file of that name.
    QTest::addColumn<QByteArrayList>("runs");
    QTest::addColumn<bool>("enabled");

    const QByteArray structureError = bytes(MldBuilder().tag("MELO").noteExtension(1).build());
    QTest::newRow("disabled before any run") << QByteArrayList {} << false;
    QTest::newRow("enabled once a run has saved its copy") << QByteArrayList { oneLoop() } << true;
    QTest::newRow("disabled after a run that stopped at a structure error")
        << QByteArrayList { structureError } << false;
    QTest::newRow("disabled after a run of a melody that cannot be read")
        << QByteArrayList { QByteArray() } << false;
    QTest::newRow("disabled again when the next run saves nothing")
        << QByteArrayList { oneLoop(), structureError } << false;
    QTest::newRow("enabled again when the next run saves its copy")
        << QByteArrayList { structureError, oneLoop() } << true;
}

void tst_fmMain::playButtonAfterRuns()
{
    QFETCH(QByteArrayList, runs);
    QFETCH(bool, enabled);
    RecordingPlayer *player = recordingPlayer();
    QVERIFY(player && playAction() && playButton());
    QVERIFY(!playAction()->isEnabled());

    QString last;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const std::string name = "song" + std::to_string(i) + ".mld";
        if (runs[i].isNull()) {
            last = QFile::decodeName(QByteArray::fromStdString(m_folder->file(name)));
            answerNext<QMessageBox>([](QMessageBox &box) { box.accept(); });
        } else {
            last = writeMelody(name, runs[i]);
        }
        // The drop's run clears the text area and runs in one go, once the drop is over.
        memo()->setPlainText(utf8("before the run"));
        QVERIFY(dropOntoForm(last));
        QTRY_VERIFY(memo()->toPlainText() != utf8("before the run"));
    }
    QCOMPARE(playAction()->isEnabled(), enabled);
    QCOMPARE(playButton()->isEnabled(), enabled);

    // A press plays the last run's copy, or nothing at all.
    QTest::keyClick(m_form.get(), Qt::Key_P, Qt::ControlModifier);
    const std::vector<std::string> expected = enabled
        ? std::vector { QFile::encodeName(patchedName(last)).toStdString() }
        : std::vector<std::string> {};
    QCOMPARE(player->started, expected);
}

void tst_fmMain::playButtonReadsAsPlay()
{
    QVERIFY(recordingPlayer());
    runByDrop(writeMelody("song.mld", oneLoop()), oneLoopLog());
    QToolButton *button = playButton();
    QAccessibleInterface *buttonInterface = QAccessible::queryAccessibleInterface(button);
    QVERIFY(buttonInterface && buttonInterface->actionInterface());

    QCOMPARE(m_form->findChild<QToolBar *>(QStringLiteral("ToolBar1"))->actions().value(1),
        playAction());
    QCOMPARE(int(buttonInterface->role()), int(QAccessible::Button));
    QCOMPARE(buttonInterface->text(QAccessible::Name), utf8("再生"));
    QCOMPARE(buttonInterface->actionInterface()->keyBindingsForAction(
                 QAccessibleActionInterface::pressAction()),
        QStringList { utf8("Ctrl+P") });
    QCOMPARE(int(button->focusPolicy()), int(Qt::TabFocus));
    QCOMPARE(button->toolTip(), QString());
    QCOMPARE(iconImage(playAction()->icon(), 1), pictureImage(QStringLiteral(":/icons/play.png")));
}

void tst_fmMain::pressPlaysAndStops_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("a click") << utf8("click");
    QTest::newRow("ctrl+p in the text area") << utf8("ctrl+p");
    QTest::newRow("Space on the focused button") << utf8("space");
    QTest::newRow("Enter on the focused button") << utf8("enter");
    QTest::newRow("a press through assistive technology") << utf8("accessible");
}

void tst_fmMain::pressPlaysAndStops()
{
    QFETCH(QString, how);
    RecordingPlayer *player = recordingPlayer();
    QVERIFY(player);
    const QString melody = writeMelody("song.mld", oneLoop());
    runByDrop(melody, oneLoopLog());
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QToolButton *button = playButton();
    const auto press = [&] {
        if (how == u"click") {
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (how == u"ctrl+p") {
            memo()->setFocus();
            QTest::keyClick(memo(), Qt::Key_P, Qt::ControlModifier);
        } else if (how == u"accessible") {
            QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(
                QAccessibleActionInterface::pressAction());
        } else {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, how == u"space" ? Qt::Key_Space : Qt::Key_Return);
        }
    };

    press();
    QTRY_COMPARE(player->started.size(), std::size_t(1));
    QCOMPARE(player->started.front(), QFile::encodeName(patchedName(melody)).toStdString());
    QVERIFY(player->isPlaying());
    QCOMPARE(playButtonName(), utf8("停止"));
    QCOMPARE(iconImage(playAction()->icon(), 1), pictureImage(QStringLiteral(":/icons/stop.png")));
    QCOMPARE(button->toolTip(), QString());

    press();
    QTRY_COMPARE(player->stops, 1);
    QVERIFY(!player->isPlaying());
    QCOMPARE(player->started.size(), std::size_t(1));
    QCOMPARE(playButtonName(), utf8("再生"));
    QCOMPARE(iconImage(playAction()->icon(), 1), pictureImage(QStringLiteral(":/icons/play.png")));
    QVERIFY(playAction()->isEnabled());
}

void tst_fmMain::playPictureSizes_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("picture");

    for (const bool playing : { false, true }) {
        const QString name = playing ? utf8("stop") : utf8("play");
        const QString drawn = QStringLiteral(":/icons/hicolor/%1x%1/actions/tolvane-") + name
            + QStringLiteral(".png");
        QTest::addRow("%s at 100 %% the 16 x 16 grid", qPrintable(name))
            << 1.0 << playing << QStringLiteral(":/icons/%1.png").arg(name);
        for (const qreal scale : { 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 3.0 }) {
            const int size = qRound(16 * scale);
            QTest::addRow("%s at %d %% the %d x %d picture", qPrintable(name), qRound(scale * 100),
                size, size)
                << scale << playing << drawn.arg(size);
        }
    }
}

void tst_fmMain::playPictureSizes()
{
    QFETCH(qreal, scale);
    QFETCH(bool, playing);
    QFETCH(QString, picture);
    RecordingPlayer *player = recordingPlayer();
    QVERIFY(player);
    if (playing) {
        runByDrop(writeMelody("song.mld", oneLoop()), oneLoopLog());
        m_form->ToolButton2Click();
        QVERIFY(player->isPlaying());
    }

    const QImage source = pictureImage(picture);
    const int size = qRound(16 * scale);
    QCOMPARE(source.size(), QSize(size, size));
    // Drawn at its size: not the 16 x 16 grid scaled up. (The square, all of whose edges are
    // on whole pixels, is at some sizes what the grid scaled up is.)
    const QImage grid = pictureImage(QStringLiteral(":/icons/play.png"))
                            .scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QVERIFY(scale == 1.0 || playing || source != grid);
    QCOMPARE(iconImage(playAction()->icon(), scale), source);
}

void tst_fmMain::playPicturesStandOut_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QColor>("face");

    // Fusion's light button face, and a dark desktop's.
    const QColor light(0xef, 0xef, 0xef);
    const QColor dark(0x30, 0x30, 0x30);
    const QString play = QStringLiteral(":/icons/play.png");
    const QString stop = QStringLiteral(":/icons/stop.png");
    QTest::newRow("play's outline on a light face") << play << QPoint(6, 8) << light;
    QTest::newRow("play's fill on a dark face") << play << QPoint(8, 8) << dark;
    QTest::newRow("stop's outline on a light face") << stop << QPoint(3, 8) << light;
    QTest::newRow("stop's fill on a dark face") << stop << QPoint(8, 8) << dark;
}

// Each picture stands out from a light button face by its dark outline and from a dark one by
// its fill: 3:1 at least, the contrast WCAG 2 asks of the parts of a control.
void tst_fmMain::playPicturesStandOut()
{
    QFETCH(QString, picture);
    QFETCH(QPoint, pixel);
    QFETCH(QColor, face);

    const QColor colour = QImage(picture).pixelColor(pixel);
    QCOMPARE(colour.alpha(), 255);
    QVERIFY2(contrast(colour, face) >= 3.0,
        qPrintable(QStringLiteral("%1 against %2: %3:1")
                       .arg(colour.name(), face.name())
                       .arg(contrast(colour, face), 0, 'f', 2)));
}

void tst_fmMain::tabReachesThePlayButton()
{
    QVERIFY(recordingPlayer());
    runByDrop(writeMelody("song.mld", oneLoop()), oneLoopLog());
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    auto *first = m_form->findChild<QToolButton *>(QStringLiteral("ToolButton1"));
    memo()->setFocus();

    QTest::keyClick(memo(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), first);
    QTest::keyClick(first, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), playButton());
    QTest::keyClick(playButton(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), memo());
    QTest::keyClick(memo(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), playButton());
}

void tst_fmMain::statusBarShowsThePlay_data()
{
    QTest::addColumn<QString>("end");

    QTest::newRow("a play that ends by itself") << utf8("finished");
    QTest::newRow("a play stopped with the button") << utf8("stopped");
    QTest::newRow("a play that fails") << utf8("failed");
}

void tst_fmMain::statusBarShowsThePlay()
{
    QFETCH(QString, end);
    RecordingPlayer *player = recordingPlayer();
    QVERIFY(player);
    runByDrop(writeMelody("song.mld", oneLoop()), oneLoopLog());
    QCOMPARE(statusText(), utf8("==正常終了=="));

    m_form->ToolButton2Click();
    QVERIFY(player->isPlaying());
    player->reach(utf8("0:00.1 / 0:02.0  loop 0 pass 1 of 2"));
    QCOMPARE(statusText(), utf8("0:00.1 / 0:02.0  loop 0 pass 1 of 2"));
    player->reach(utf8("0:01.5 / 0:02.0  loop 0 pass 2 of 2"));
    QCOMPARE(statusText(), utf8("0:01.5 / 0:02.0  loop 0 pass 2 of 2"));

    if (end == u"finished") {
        player->end();
    } else if (end == u"stopped") {
        m_form->ToolButton2Click();
        QCOMPARE(player->stops, 1);
    } else {
        answerNext<QMessageBox>([](QMessageBox &box) { box.accept(); });
        player->fail("no sound output: Connection refused");
    }
    QCOMPARE(statusText(), utf8("==正常終了=="));
    QCOMPARE(playButtonName(), utf8("再生"));
    QCOMPARE(iconImage(playAction()->icon(), 1), pictureImage(QStringLiteral(":/icons/play.png")));
    QVERIFY(playAction()->isEnabled());
}

void tst_fmMain::playThatFailsIsReported()
{
    RecordingPlayer *player = recordingPlayer();
    QVERIFY(player);
    const QString melody = writeMelody("song.mld", oneLoop());
    runByDrop(melody, oneLoopLog());
    m_form->ToolButton2Click();
    ReportSeen report;
    answerNext<QMessageBox>([&report](QMessageBox &box) {
        report = { true, box.windowTitle(), box.text(), box.icon(), box.standardButtons(), {} };
        box.accept();
    });

    player->fail("no sound output: Connection refused");

    QVERIFY(report.shown);
    QCOMPARE(report.text, utf8("no sound output: Connection refused"));
    QCOMPARE(report.icon, QMessageBox::Critical);
    QCOMPARE(report.title, qobject_cast<Application *>(QCoreApplication::instance())->title());
    // The window carries on: the button plays again, and the log is as it was.
    QCOMPARE(memoLines(), oneLoopLog());
    m_form->ToolButton2Click();
    QCOMPARE(player->started.size(), std::size_t(2));
    QVERIFY(player->isPlaying());
}

void tst_fmMain::runDropOrCloseStopsThePlay_data()
{
    QTest::addColumn<QString>("what");

    QTest::newRow("a run through the dialog") << utf8("run");
    QTest::newRow("a drop of a file") << utf8("drop");
    QTest::newRow("closing the window") << utf8("close");
}

void tst_fmMain::runDropOrCloseStopsThePlay()
{
    QFETCH(QString, what);
    RecordingPlayer *player = recordingPlayer();
    QVERIFY(player);
    runByDrop(writeMelody("song.mld", oneLoop()), oneLoopLog());
    m_form->ToolButton2Click();
    QVERIFY(player->isPlaying());
    const QString next = writeMelody("next.mld", noTracks());
    // The play stops before the run saves over anything.
    const std::filesystem::path nextOutput = QFile::encodeName(patchedName(next)).toStdString();
    bool savedBeforeTheStop = false;
    player->onStop = [&] { savedBeforeTheStop = std::filesystem::exists(nextOutput); };

    if (what == u"run") {
        runThroughDialog(next);
        QTRY_COMPARE(memoLines(), noTracksLog());
    } else if (what == u"drop") {
        QVERIFY(dropOntoForm(next));
        // At once, before the run comes.
        QVERIFY(!player->isPlaying());
        QTRY_COMPARE(memoLines(), noTracksLog());
    } else {
        m_form->close();
    }

    QVERIFY(!player->isPlaying());
    QCOMPARE(player->stops, 1);
    QVERIFY(!savedBeforeTheStop);
    QCOMPARE(player->started.size(), std::size_t(1));
    QCOMPARE(playButtonName(), utf8("再生"));
}

// The test program has no render module beside it (../lib/tolvane): the window's own player
// must say so after start() has returned, naming what it was to play, and end.
void tst_fmMain::modulePlayerSaysWhyItCannotPlay()
{
    ModulePlayer player;
    QSignalSpy failed(&player, &MelodyPlayer::failed);
    QSignalSpy finished(&player, &MelodyPlayer::finished);
    const std::string name = m_folder->file("song_lp.mld");

    player.start(name);
    QVERIFY(player.isPlaying());
    QVERIFY(failed.isEmpty()); // never within start()

    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    const auto why = failed.front().front().value<std::string>();
    // "NAME: the render cannot be loaded: ..." (or, in a build without the render, that it
    // has none).
    QVERIFY2(
        why.rfind(name + ": ", 0) == 0 && why.find("render") != std::string::npos, why.c_str());
    QVERIFY(!player.isPlaying());
    QVERIFY(finished.isEmpty());
}

void tst_fmMain::modulePlayerStoppedSaysNothing()
{
    ModulePlayer player;
    QSignalSpy failed(&player, &MelodyPlayer::failed);
    QSignalSpy finished(&player, &MelodyPlayer::finished);
    QSignalSpy position(&player, &MelodyPlayer::position);

    player.start(m_folder->file("song_lp.mld"));
    player.stop();

    QVERIFY(!player.isPlaying());
    (void)QTest::qWaitFor([&] { return !failed.isEmpty() || !finished.isEmpty(); }, lateEventWait);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(position.size(), 0);
}

int main(int argc, char *argv[])
{
    Application application(argc, argv);
    tst_fmMain test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fmMain.moc"
