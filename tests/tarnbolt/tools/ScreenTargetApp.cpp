// A small window of another application for the screen-control tests: it
// shows four coloured quadrants and reports on standard output what reaches
// it: "ready <window id> <x> <y> <width> <height>", then lines "press
// <button> <x> <y>", "release <button> <x> <y>", "wheel <dx> <dy>" and "key
// <keysym> <modifiers> <text as UTF-8 hex>", positions in global coordinates.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class Target final : public QWidget {
public:
    Target()
    {
        setFocusPolicy(Qt::StrongFocus);
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(300, 200, 400, 300);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const int w = width() / 2;
        const int h = height() / 2;
        painter.fillRect(0, 0, w, h, QColor(255, 0, 0));
        painter.fillRect(w, 0, width() - w, h, QColor(0, 255, 0));
        painter.fillRect(0, h, w, height() - h, QColor(0, 0, 255));
        painter.fillRect(w, h, width() - w, height() - h, QColor(255, 255, 255));
        if (!m_ready) {
            m_ready = true;
            QTimer::singleShot(200, this, [this] {
                const QPoint origin = mapToGlobal(QPoint(0, 0));
                say(QStringLiteral("ready %1 %2 %3 %4 %5")
                        .arg(winId())
                        .arg(origin.x())
                        .arg(origin.y())
                        .arg(width())
                        .arg(height()));
            });
        }
    }
    void mousePressEvent(QMouseEvent *event) override { report(QStringLiteral("press"), event); }
    void mouseReleaseEvent(QMouseEvent *event) override { report(QStringLiteral("release"), event); }
    void wheelEvent(QWheelEvent *event) override
    {
        say(QStringLiteral("wheel %1 %2").arg(event->angleDelta().x()).arg(event->angleDelta().y()));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        say(QStringLiteral("key %1 %2 %3")
                .arg(event->nativeVirtualKey())
                .arg(int(event->modifiers()))
                .arg(QString::fromLatin1(event->text().toUtf8().toHex())));
    }

private:
    void report(const QString &what, QMouseEvent *event)
    {
        const QPoint at = event->globalPosition().toPoint();
        say(QStringLiteral("%1 %2 %3 %4").arg(what).arg(int(event->button())).arg(at.x()).arg(at.y()));
    }

    bool m_ready = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Target target;
    target.show();
    return app.exec();
}
