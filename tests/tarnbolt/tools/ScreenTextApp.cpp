// Another application's windows for the screen-text test: a normal window at
// the back, a normal window in front of it with large known text, and a
// narrow utility palette on top beside them, each shown after the one before
// is on screen. Then it reports on standard output
// "ready <back id> <front id> <palette id> <x> <y> <width> <height>", the
// last four the front window's area on the desktop.

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <utility>

namespace {

class Page final : public QWidget {
public:
    Page(QStringList lines, QRect geometry, Qt::WindowFlags flags = {})
        : QWidget(nullptr, flags)
        , m_lines(std::move(lines))
    {
        setGeometry(geometry);
    }

    std::function<void()> onShown;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(44);
        painter.setFont(font);
        painter.setPen(Qt::black);
        int y = 84;
        for (const QString &line : std::as_const(m_lines)) {
            painter.drawText(40, y, line);
            y += 88;
        }
        if (onShown) {
            // Give the window manager a moment to stack the window first.
            QTimer::singleShot(300, this, std::exchange(onShown, nullptr));
        }
    }

private:
    QStringList m_lines;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Page back({QStringLiteral("Back window"), QStringLiteral("Nothing here counts")}, QRect(40, 120, 700, 400));
    Page front({QStringLiteral("Harbour tide tables"), QStringLiteral("Seven ferries leave at noon"),
                QStringLiteral("Lighthouse keeper Marta")},
               QRect(300, 260, 900, 420));
    Page palette({QStringLiteral("Tools")}, QRect(1400, 200, 240, 300), Qt::Tool);

    back.onShown = [&] { front.show(); };
    front.onShown = [&] { palette.show(); };
    palette.onShown = [&] {
        const QPoint origin = front.mapToGlobal(QPoint(0, 0));
        std::printf("ready %llu %llu %llu %d %d %d %d\n", static_cast<unsigned long long>(back.winId()),
                    static_cast<unsigned long long>(front.winId()), static_cast<unsigned long long>(palette.winId()),
                    origin.x(), origin.y(), front.width(), front.height());
        std::fflush(stdout);
    };
    back.show();
    return app.exec();
}
