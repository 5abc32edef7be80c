// A small application with one window, for the tests that quit an
// application by its process: it says "shown" on its output once its window
// is on screen, and ends when its window is closed.

#include <QGuiApplication>
#include <QRasterWindow>

#include <cstdio>

namespace {

class Window final : public QRasterWindow {
protected:
    void exposeEvent(QExposeEvent *event) override
    {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !m_told) {
            m_told = true;
            std::printf("shown\n");
            std::fflush(stdout);
        }
    }

private:
    bool m_told = false;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Window window;
    window.setTitle(QStringLiteral("Window child"));
    window.resize(240, 120);
    window.show();
    return app.exec();
}
