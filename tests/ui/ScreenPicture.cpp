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
//   tolvane_screen_picture mark BEFORE AFTER
//       prints the contrast ratio of a mark drawn between two saved pictures of one place (a
//       focus frame), as "RATIO" with two decimals: along each of the four sides of the
//       rectangle the changed pixels span, the colour that most of its changed pixels took,
//       against what they were before; the lowest of the four.
//       Exits 1 when no pixel changed.
//
// It takes no scale factor of its own (QT_SCALE_FACTOR is ignored), so that its places are
// the screen's pixels.

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

int usage()
{
    std::fputs("usage: tolvane_screen_picture find PICTURE X Y WIDTH HEIGHT\n"
               "       tolvane_screen_picture runs X Y HEIGHT\n"
               "       tolvane_screen_picture save X Y WIDTH HEIGHT FILE\n"
               "       tolvane_screen_picture mark BEFORE AFTER\n",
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

// The relative luminance of a colour, as the contrast ratio of WCAG 2 takes it.
double luminance(QRgb pixel)
{
    const auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel))
        + 0.0722 * linear(qBlue(pixel));
}

double contrast(QRgb one, QRgb other)
{
    const double lighter = std::max(luminance(one), luminance(other));
    const double darker = std::min(luminance(one), luminance(other));
    return (lighter + 0.05) / (darker + 0.05);
}

int mark(const char *beforeFile, const char *afterFile)
{
    const QImage before
        = QImage(QString::fromLocal8Bit(beforeFile)).convertToFormat(QImage::Format_RGB32);
    const QImage after
        = QImage(QString::fromLocal8Bit(afterFile)).convertToFormat(QImage::Format_RGB32);
    if (before.isNull() || after.isNull() || before.size() != after.size()) {
        std::fprintf(stderr, "cannot compare %s with %s\n", beforeFile, afterFile);
        return 2;
    }
    QRect changed;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
        }
    }
    if (changed.isEmpty())
        return 1;
    // Each side's line is the colour most of its changed pixels have (the corners are
    // blended, and a picture may be drawn over the line); its contrast is the lowest against
    // what those pixels were, the bar's shades behind them.
    double lowest = std::numeric_limits<double>::infinity();
    const auto side = [&](QPoint from, QPoint step, int length) {
        QHash<QRgb, int> counts;
        for (int index = 0; index < length; ++index) {
            const QPoint at = from + step * index;
            if (before.pixel(at) != after.pixel(at))
                ++counts[after.pixel(at)];
        }
        QRgb line = 0;
        int most = 0;
        for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
            if (count.value() > most) {
                line = count.key();
                most = count.value();
            }
        }
        for (int index = 0; index < length; ++index) {
            const QPoint at = from + step * index;
            if (after.pixel(at) == line && before.pixel(at) != line)
                lowest = std::min(lowest, contrast(before.pixel(at), line));
        }
    };
    side(changed.topLeft(), QPoint(1, 0), changed.width());
    side(changed.bottomLeft(), QPoint(1, 0), changed.width());
    side(changed.topLeft(), QPoint(0, 1), changed.height());
    side(changed.topRight(), QPoint(0, 1), changed.height());
    std::printf("%.2f\n", lowest);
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
    if (command == u"mark" && arguments.size() == 4)
        return mark(argv[2], argv[3]);
    return usage();
}
