// Reads what the X screen shows, for the window's shell tests, in the screen's own pixels:
//
//   tolvane_screen_picture find PICTURE X Y WIDTH HEIGHT
//       prints "X,Y", the screen position where every opaque pixel of the PNG PICTURE shows
//       exactly, searched inside the rectangle; exits 1 when the picture shows nowhere there.
//       The translucent pixels of its edge are left out: they are blended with what lies
//       behind them.
//   tolvane_screen_picture runs X Y HEIGHT
//       prints the column of pixels from X,Y downwards as runs of one colour, "FIRST LAST
//       #rrggbb" a line.
//   tolvane_screen_picture save X Y WIDTH HEIGHT FILE
//       saves the rectangle as a PNG.
//
// It takes no scale factor of its own (QT_SCALE_FACTOR is ignored), so that its places are
// the screen's pixels.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

namespace {

int usage()
{
    std::fputs("usage: tolvane_screen_picture find PICTURE X Y WIDTH HEIGHT\n"
               "       tolvane_screen_picture runs X Y HEIGHT\n"
               "       tolvane_screen_picture save X Y WIDTH HEIGHT FILE\n",
        stderr);
    return 2;
}

QImage grab(int x, int y, int width, int height)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, x, y, width, height)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool showsAt(const QImage &screen, const QImage &picture, int left, int top)
{
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (qAlpha(pixel) == 255 && screen.pixel(left + x, top + y) != pixel)
                return false;
        }
    }
    return true;
}

int find(const char *pictureFile, int x, int y, int width, int height)
{
    const QImage picture
        = QImage(QString::fromLocal8Bit(pictureFile)).convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", pictureFile);
        return 2;
    }
    const QImage screen = grab(x, y, width, height);
    for (int top = 0; top + picture.height() <= screen.height(); ++top) {
        for (int left = 0; left + picture.width() <= screen.width(); ++left) {
            if (showsAt(screen, picture, left, top)) {
                std::printf("%d,%d\n", x + left, y + top);
                return 0;
            }
        }
    }
    return 1;
}

int runs(int x, int y, int height)
{
    const QImage column = grab(x, y, 1, height);
    int first = 0;
    for (int row = 1; row <= column.height(); ++row) {
        if (row < column.height() && column.pixel(0, row) == column.pixel(0, first))
            continue;
        std::printf("%d %d #%06x\n", y + first, y + row - 1, column.pixel(0, first) & 0xffffff);
        first = row;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qunsetenv("QT_SCALE_FACTOR");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    auto number = [&](int index) { return arguments.value(index).toInt(); };
    const QString command = arguments.value(1);
    if (command == u"find" && arguments.size() == 7)
        return find(argv[2], number(3), number(4), number(5), number(6));
    if (command == u"runs" && arguments.size() == 5)
        return runs(number(2), number(3), number(4));
    if (command == u"save" && arguments.size() == 7)
        return grab(number(2), number(3), number(4), number(5)).save(arguments.at(6)) ? 0 : 1;
    return usage();
}
