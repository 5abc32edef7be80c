// A small application with one window, for the tests that quit an
// application by its process: it ends when its window is closed.

#include <QGuiApplication>
#include <QRasterWindow>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QRasterWindow window;
    window.setTitle(QStringLiteral("Window child"));
    window.resize(240, 120);
    window.show();
    return app.exec();
}
