// A window to drag files from, for the desktop test: pressing the mouse button on it starts a
// drag of the files named on the command line, which the X server's drag-and-drop protocol
// carries to whatever window the button is released over, as from a file manager.

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

namespace {

class DragSource : public QWidget {
public:
    explicit DragSource(QList<QUrl> urls)
        : m_urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("DragSource"));
        resize(120, 80);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *drag = new QDrag(this);
        auto *mimeData = new QMimeData;
        mimeData->setUrls(m_urls);
        drag->setMimeData(mimeData);
        drag->exec(Qt::CopyAction);
    }

private:
    QList<QUrl> m_urls;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QList<QUrl> urls;
    for (const QString &name : QApplication::arguments().mid(1))
        urls.append(QUrl::fromLocalFile(QFileInfo(name).absoluteFilePath()));
    DragSource source(urls);
    source.move(20, 20);
    source.show();
    return QApplication::exec();
}
