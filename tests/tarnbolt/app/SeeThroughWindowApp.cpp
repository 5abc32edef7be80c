// Another program's window with a see-through part, for the tests of what a
// screen capture holds: frameless at the place its arguments give (x y width
// height), its left half fully transparent and its right half opaque red.
//
//   see_through_window_app <x> <y> <width> <height>

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QSurfaceFormat>

#include <cstdlib>

namespace {

class Window final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(0, 0, width() / 2, height()), Qt::transparent);
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::red);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 5)
        return 2;
    Window window;
    QSurfaceFormat format = window.format();
    format.setAlphaBufferSize(8);
    window.setFormat(format);
    window.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    window.show();
    return app.exec();
}
