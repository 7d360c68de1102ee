#include "fmMain.h"

#include "ui_fmMain.h"

#include "Application.h"
#include "Messages.h"
#include "RunStep.h"
#include "SystemText.h"
#include "WindowTexts.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include <exception>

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

    // The design's fonts are Windows fonts; where they are missing, the IPA fonts stand in, so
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

    QFont designFont(const QString &family, bool fixedPitch)
    {
        QFont font(family);
        font.setPixelSize(fontPixelSize);
        if (fixedPitch) {
            font.setStyleHint(QFont::Monospace);
            font.setFixedPitch(true);
        }
        return font;
    }

    // The local files among dropped links that are melodies (extension .mld, any case).
    QStringList droppedMelodies(const QMimeData &data)
    {
        QStringList fileNames;
        for (const QUrl &url : data.urls()) {
            if (url.isLocalFile() && url.fileName().endsWith(u".mld", Qt::CaseInsensitive))
                fileNames.append(url.toLocalFile());
        }
        return fileNames;
    }

} // namespace

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , OpenDialog1(new QFileDialog(this))
{
    installFontSubstitutes();
    ui->setupUi(this);

    setFont(designFont(formFontFamily(), false));
    ui->Memo1->setFont(designFont(memoFontFamily(), true));

    // The form's face is the colour of a button face.
    QPalette facePalette = palette();
    facePalette.setColor(QPalette::Window, facePalette.color(QPalette::Button));
    setPalette(facePalette);

    // The bar makes the button for the action; it takes the component's name too.
    ui->ToolBar1->widgetForAction(ui->ToolButton1)->setObjectName(QStringLiteral("ToolButton1"));

    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setNameFilter(
        shiftJis(windowTexts::mldFileDescription) + QStringLiteral(" (*.mld)"));
    // A typed name is returned as chosen even when nothing of that name exists.
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog on every platform: it returns a typed name that does not exist, which
    // not every native dialog does, and it can be driven by the tests.
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);

    move(formPosition);
    resize(formOuterSize);

    connect(ui->ToolButton1, &QAction::triggered, this, &TForm1::ToolButton1Click);
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The frame's size is known only once the window is shown; the outer size includes it.
    // A window restored by the user (a spontaneous show) keeps the size it had.
    if (!event->spontaneous())
        resize(formOuterSize - (frameGeometry().size() - size()));
}

void TForm1::ToolButton1Click()
{
    // This is the edge of an event handler: nothing may go on into Qt's event loop.
    try {
        if (OpenDialog1->exec() != QDialog::Accepted)
            return;
        const QString fileName = OpenDialog1->selectedFiles().value(0);
        // The dialog opens on this name next time.
        OpenDialog1->selectFile(fileName);
        ui->Memo1->clear();
        runMelody(fileName);
    } catch (const std::exception &error) {
        Application::handleException(error);
    }
}

void TForm1::runMelody(const QString &fileName)
{
    const RunOutcome outcome = runPatch(QFile::encodeName(fileName).toStdString());
    QStringList shown;
    if (outcome.log) {
        for (const std::string &line : *outcome.log)
            shown.append(toUnicode(line, TextEncoding::ShiftJis));
    } else {
        shown.append(shiftJis(messages::logNotFound));
    }
    if (!shown.isEmpty())
        ui->Memo1->appendPlainText(shown.join(u'\n'));
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedMelodies(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const QStringList fileNames = droppedMelodies(*event->mimeData());
    if (fileNames.isEmpty())
        return;
    event->acceptProposedAction();
    // The runs start once the drop is over, so that the program the files came from is not
    // kept waiting for them.
    QMetaObject::invokeMethod(
        this, [this, fileNames] { runDroppedMelodies(fileNames); }, Qt::QueuedConnection);
}

void TForm1::runDroppedMelodies(const QStringList &fileNames)
{
    // The edge of an event handler, like ToolButton1Click; a failing file ends the series.
    try {
        ui->Memo1->clear();
        for (const QString &fileName : fileNames)
            runMelody(fileName);
    } catch (const std::exception &error) {
        Application::handleException(error);
    }
}

} // namespace tolvane
