#include "fmMain.h"

#include "ui_fmMain.h"

#include "Application.h"
#include "MelodyPlayer.h"
#include "Messages.h"
#include "ModulePlayer.h"
#include "OutcomeText.h"
#include "RunLog.h"
#include "RunStep.h"
#include "SystemText.h"
#include "TolvaneU.h"
#include "ToolButtonAccess.h"
#include "WindowTexts.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QSocketNotifier>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <exception>
#include <stdexcept>
#include <utility>

namespace tolvane {

namespace {

    // The window's place and outer size (frame included) on the screen.
    constexpr QPoint formPosition(387, 261);
    constexpr QSize formOuterSize(243, 159);
    constexpr int fontPixelSize = 12;

    QString shiftJis(const char *bytes) { return toUnicode(bytes, TextEncoding::ShiftJis); }

    const QString &formFontFamily()
    {
        static const QString family = shiftJis(windowTexts::formFontName);
        return family;
    }

    const QString &memoFontFamily()
    {
        static const QString family = shiftJis(windowTexts::memoFontName);
        return family;
    }

    // The window's fonts are Windows fonts; where they are missing, the IPA fonts stand in, so
    // that the Japanese texts still render (proportional for the form, fixed for the text area).
    void installFontSubstitutes()
    {
        static const bool installed = [] {
            QFont::insertSubstitutions(
                formFontFamily(), { QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic") });
            QFont::insertSubstitutions(
                memoFontFamily(), { QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic") });
            return true;
        }();
        (void)installed;
    }

    QFont windowFont(const QString &family, bool fixedPitch)
    {
        QFont font(family);
        font.setPixelSize(fontPixelSize);
        if (fixedPitch) {
            font.setStyleHint(QFont::Monospace);
            font.setFixedPitch(true);
        }
        return font;
    }

    // A picture in every size it was drawn at (scripts/make-icon.py): the 16 x 16 `grid` and
    // each hicolor/NxN/.../`drawn`. A tool button and the window's icon each take the one drawn
    // for the display's scale, as the button's 16 x 16 takes the 24 x 24 picture at 150 % and
    // the 32 x 32 one at 200 %, never one scaled up.
    QIcon drawnIcon(const QString &grid, const QString &drawn)
    {
        QIcon icon(QStringLiteral(":/icons/") + grid);
        QDirIterator sizes(QStringLiteral(":/icons/hicolor"), { drawn }, QDir::Files,
            QDirIterator::Subdirectories);
        while (sizes.hasNext())
            icon.addFile(sizes.next());
        return icon;
    }

    QIcon exclamationIcon()
    {
        return drawnIcon(QStringLiteral("exclamation.png"), QStringLiteral("tolvane.png"));
    }

    // The bar's button for `action`, named for it. Its caption is not shown, not even as a
    // tooltip (the button takes it from the caption when it is made and whenever the action
    // changes, so that is undone each time), and neither is the action's shortcut, which works
    // from anywhere in the window.
    QToolButton *barButton(QToolBar &bar, QAction &action)
    {
        auto *button = qobject_cast<QToolButton *>(bar.widgetForAction(&action));
        button->setObjectName(action.objectName());
        button->setToolTip(QString());
        QObject::connect(
            &action, &QAction::changed, button, [button] { button->setToolTip(QString()); });
        return button;
    }

    QString toUnicode(const OutcomeText &text)
    {
        return tolvane::toUnicode(text.bytes,
            text.encoding == OutcomeText::Encoding::ShiftJis ? TextEncoding::ShiftJis
                                                             : TextEncoding::Local8Bit);
    }

    // The local files among dropped links that are melodies (extension .mld, any case). A
    // file named on the command line runs whatever its name: its user named it.
    std::vector<std::string> droppedMelodies(const QMimeData &data)
    {
        std::vector<std::string> fileNames;
        for (const QUrl &url : data.urls()) {
            if (url.isLocalFile() && url.fileName().endsWith(u".mld", Qt::CaseInsensitive))
                fileNames.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
        }
        return fileNames;
    }

} // namespace

TForm1::TForm1(QWidget *parent, MelodyPlayer *player)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , OpenDialog1(new QFileDialog(this))
    , m_player(player ? player : new ModulePlayer)
    , m_playIcon(drawnIcon(QStringLiteral("play.png"), QStringLiteral("tolvane-play.png")))
    , m_stopIcon(drawnIcon(QStringLiteral("stop.png"), QStringLiteral("tolvane-stop.png")))
{
    m_player->setParent(this);
    installFontSubstitutes();
    // Before the bar makes its button: assistive technology may ask for it at once.
    installToolButtonAccess();
    ui->setupUi(this);

    setFont(windowFont(formFontFamily(), false));
    ui->Memo1->setFont(windowFont(memoFontFamily(), true));

    // The window's icon is the tool button's picture, for title bars, task bars and docks.
    const QIcon picture = exclamationIcon();
    ui->ToolButton1->setIcon(picture);
    setWindowIcon(picture);

    // The form's face is the colour of a button face.
    QPalette facePalette = palette();
    facePalette.setColor(QPalette::Window, facePalette.color(QPalette::Button));
    setPalette(facePalette);

    // The bar makes a button for each action; it takes the component's name too (ctrl+o and
    // ctrl+p are the actions' shortcuts).
    QToolButton *button = barButton(*ui->ToolBar1, *ui->ToolButton1);
    ui->ToolButton2->setIcon(m_playIcon);
    QToolButton *playButton = barButton(*ui->ToolBar1, *ui->ToolButton2);
    // Tab goes from Memo1 to the buttons and back (Memo1 takes no tab character); a disabled
    // button is passed over. They have names for assistive technology, which say what each
    // button does and what Memo1 shows.
    makeReachable(*button, shiftJis(windowTexts::toolButtonName));
    makeReachable(*playButton, shiftJis(windowTexts::playButtonName));
    ui->Memo1->setAccessibleName(shiftJis(windowTexts::memoName));
    setTabOrder(ui->Memo1, button);
    setTabOrder(button, playButton);

    // StatusBar1's one text, across the bar: what the last run came to. The focus stays on
    // the button through a run and the log changes in the text area, so assistive technology
    // hears the end of a run from here: the label's name is its text, and each new text
    // tells it that the name changed.
    m_statusText = new QLabel(ui->StatusBar1);
    m_statusText->setObjectName(QStringLiteral("StatusBar1Text"));
    // A long text (a failure naming a deep path) is cut at the window's edge, as a status bar's
    // text is, and never widens the window.
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A file's name in a failure is text, never markup.
    m_statusText->setTextFormat(Qt::PlainText);
    ui->StatusBar1->addWidget(m_statusText, 1);

    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    // The file-type box shows the description alone; the pattern still filters.
    OpenDialog1->setNameFilter(
        shiftJis(windowTexts::mldFileDescription) + QStringLiteral(" (*.mld)"));
    OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
    // A typed name is returned as chosen even when nothing of that name exists.
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog on every platform: it returns a typed name that does not exist, which
    // not every native dialog does, and it can be driven by the tests.
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    m_nameEdit = OpenDialog1->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // A name the dialog puts there itself shows selected, so that typing replaces it. The
    // dialog writes it again, unselected, when the file turns up in its list once the folder
    // has been read, which may be after it opened.
    auto *fileList = OpenDialog1->findChild<QListView *>(QStringLiteral("listView"));
    if (m_nameEdit && fileList && fileList->selectionModel()) {
        connect(fileList->selectionModel(), &QItemSelectionModel::selectionChanged, m_nameEdit,
            [edit = m_nameEdit] {
                if (!edit->isModified())
                    edit->selectAll();
            });
    }
    // The name field's completion list is a window of its own: left open when the dialog
    // closes, it would take the window's next click.
    if (m_nameEdit && m_nameEdit->completer()) {
        connect(OpenDialog1, &QDialog::finished, m_nameEdit->completer()->popup(), &QWidget::hide);
    }

    move(formPosition);
    resize(formOuterSize);

    connect(ui->ToolButton1, &QAction::triggered, this, &TForm1::ToolButton1Click);
    connect(ui->ToolButton2, &QAction::triggered, this, &TForm1::ToolButton2Click);
    connect(m_player, &MelodyPlayer::position, m_statusText, &QLabel::setText);
    connect(m_player, &MelodyPlayer::finished, this, &TForm1::playEnded);
    connect(m_player, &MelodyPlayer::failed, this, [this](const std::string &why) {
        playEnded();
        // As the window's other failures: the report says why, and the window goes on.
        Application::handleException(std::runtime_error(why));
    });
}

// The play stops before the window's parts go, so that no word of it comes to a window half gone.
TForm1::~TForm1() { m_player->stop(); }

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window restored by the user (a spontaneous show) keeps the place and size it had.
    if (!event->spontaneous()) {
        m_placing = true;
        placeFrame();
    }
}

bool TForm1::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    // The window manager moves the window into its frame when it has made one; the first
    // geometry change that comes with a known frame places the frame itself.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_placing)
        placeFrame();
    return handled;
}

void TForm1::placeFrame()
{
    const QWindow *window = windowHandle();
    // A window shown minimised or maximised is where the window manager puts it.
    if (!window || windowState() != Qt::WindowNoState) {
        m_placing = false;
        return;
    }
    const QMargins frame = window->frameMargins();
    const QRect inside = QRect(formPosition, formOuterSize).marginsRemoved(frame);
    if (geometry() != inside)
        setGeometry(inside);
    // With no frame known yet (or none at all, offscreen), a later change may still bring one.
    if (!frame.isNull())
        m_placing = false;
}

void TForm1::ToolButton1Click()
{
    // A click while a run waits for its turn is not taken.
    if (m_turnWait)
        return;
    // This is the edge of an event handler: nothing may go on into Qt's event loop.
    try {
        // The log's place, before anything else: when the program's own file cannot be found
        // there is no run to offer.
        runLogFileName();
        // The last name shows selected, so that typing a name replaces it.
        if (m_nameEdit)
            m_nameEdit->selectAll();
        if (OpenDialog1->exec() != QDialog::Accepted)
            return;
        const QString fileName = OpenDialog1->selectedFiles().value(0);
        // The dialog opens on this name next time.
        OpenDialog1->selectFile(fileName);
        ui->Memo1->clear();
        QStringList shown;
        runMelody(QFile::encodeName(fileName).toStdString(), shown);
    } catch (const std::exception &error) {
        showOutcome(toUnicode(outcomeText(error)));
        Application::handleException(error);
    }
}

void TForm1::ToolButton2Click()
{
    if (m_player->isPlaying()) {
        stopPlay();
        return;
    }
    if (m_playName.empty())
        return;
    m_statusBeforePlay = m_statusText->text();
    showPlaying(true);
    // A play that cannot start says so through failed(), which ends it as before.
    m_player->start(m_playName);
}

void TForm1::showPlaying(bool playing)
{
    ui->ToolButton2->setIcon(playing ? m_stopIcon : m_playIcon);
    // The button's new name tells assistive technology that what it does has changed.
    auto *button = ui->ToolBar1->widgetForAction(ui->ToolButton2);
    button->setAccessibleName(
        shiftJis(playing ? windowTexts::stopButtonName : windowTexts::playButtonName));
}

void TForm1::stopPlay()
{
    if (!m_player->isPlaying())
        return;
    m_player->stop();
    playEnded();
}

void TForm1::playEnded()
{
    showPlaying(false);
    showOutcome(m_statusBeforePlay);
}

bool TForm1::runMelody(const std::string &fileName, QStringList &shown)
{
    // A new run stops the play first: it may save over the very copy that plays. The button
    // then plays the copy this run saves; one that raises or saves none leaves nothing to play.
    stopPlay();
    m_playName.clear();
    ui->ToolButton2->setEnabled(false);
    // Emptied first, so that a run that ends as the last one did still says so anew.
    showOutcome(QString());
    const RunOutcome outcome = runPatch(fileName, *this);
    if (outcome.givenUp)
        return false;
    if (outcome.endedNormally())
        m_playName = outputFileName(fileName);
    ui->ToolButton2->setEnabled(!m_playName.empty());
    if (outcome.log) {
        for (const std::string &line : *outcome.log)
            shown.append(toUnicode(line, TextEncoding::ShiftJis));
    } else {
        shown.append(shiftJis(messages::logNotFound));
    }
    showLog(shown);
    showOutcome(toUnicode(outcomeText(outcome)));
    // The log stops where the failure stopped the run; the report says why, so that a save
    // that failed never looks like a run that went well.
    if (outcome.failure)
        Application::handleException(std::runtime_error(*outcome.failure));
    return true;
}

bool TForm1::waitForTurn(const std::string &folder, TurnSignal turn)
{
    // Only this wait keeps the window going (redrawn, moved, closed); the run is still on the
    // window's thread, and the lock's own thread waits in the system's queue meanwhile.
    // The status bar says so too: the wait may last, and the text area is not where the
    // focus is.
    const QString waiting
        = shiftJis(windowTexts::waitingForTurn) + toUnicode(folder, TextEncoding::Local8Bit);
    ui->Memo1->appendPlainText(waiting);
    showOutcome(waiting);
    QEventLoop wait;
    QSocketNotifier taken(turn, QSocketNotifier::Read);
    bool came = false;
    connect(&taken, &QSocketNotifier::activated, &wait, [&came, &wait] {
        came = true;
        wait.quit();
    });
    m_turnWait = &wait;
    m_closedWhileWaiting = false;
    // Ends early when the application quits.
    wait.exec();
    m_turnWait = nullptr;
    if (m_closedWhileWaiting)
        return false;
    // Files named on the command line that came meanwhile run after this run.
    if (came && !m_namedFiles.empty() && windowHandle() && windowHandle()->isExposed())
        startNamedFiles();
    return came;
}

void TForm1::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        stopPlay();
    if (event->isAccepted() && m_turnWait) {
        m_closedWhileWaiting = true;
        m_turnWait->quit();
    }
}

void TForm1::showLog(const QStringList &lines)
{
    // Replaced, not appended: the text area shows its first line at the top.
    ui->Memo1->setPlainText(lines.join(u'\n'));
}

void TForm1::showOutcome(const QString &text)
{
    // QLabel tells assistive technology of its new name (its text) itself.
    m_statusText->setText(text);
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    // A drop while a run waits for its turn is not taken.
    if (!m_turnWait && !droppedMelodies(*event->mimeData()).empty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    std::vector<std::string> fileNames = droppedMelodies(*event->mimeData());
    if (m_turnWait || fileNames.empty())
        return;
    event->acceptProposedAction();
    // A drop stops the play at once, as a run would.
    stopPlay();
    // The runs start once the drop is over, so that the program the files came from is not
    // kept waiting for them.
    QMetaObject::invokeMethod(
        this, [this, fileNames = std::move(fileNames)] { runMelodies(fileNames); },
        Qt::QueuedConnection);
}

void TForm1::runOnceShown(std::vector<std::string> fileNames)
{
    if (fileNames.empty())
        return;
    m_namedFiles = std::move(fileNames);
    if (!windowHandle())
        create();
    // The window is on the screen once it is exposed: mapped by the window manager on X11,
    // not merely asked to show. A window that is not (started minimised) runs them when it is.
    if (windowHandle()->isExposed())
        startNamedFiles();
    else
        windowHandle()->installEventFilter(this);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose
        && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        startNamedFiles();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::startNamedFiles()
{
    // Queued: the window first paints what its exposure asks for, since a run blocks it.
    QMetaObject::invokeMethod(this, &TForm1::runNamedFiles, Qt::QueuedConnection);
}

void TForm1::runNamedFiles()
{
    // While a run waits for its turn they stay, and its end starts them (waitForTurn).
    if (m_turnWait || m_namedFiles.empty())
        return;
    runMelodies(std::exchange(m_namedFiles, {}));
}

void TForm1::runMelodies(const std::vector<std::string> &fileNames)
{
    // Files dropped while a run waits for its turn are not taken.
    if (m_turnWait)
        return;
    ui->Memo1->clear();
    // The logs of the series so far, shown after each run, from the first line.
    QStringList shown;
    for (const std::string &fileName : fileNames) {
        // The edge of an event handler, like ToolButton1Click, for each file: a file that
        // fails is reported and the next one runs, as tolvane-cli goes on with its next FILE.
        try {
            if (!runMelody(fileName, shown))
                return; // the window was closed while the run waited
        } catch (const std::exception &error) {
            showOutcome(toUnicode(outcomeText(error)));
            Application::handleException(error);
        }
    }
}

} // namespace tolvane
