// The smallest Qt Quick tray program: the yardstick the start-up benchmark
// compares Tarnbolt with. It shows a tray icon and makes one (unseen) Qt
// Quick window with the same renderer, as Tarnbolt does, and does nothing
// else.

#include "tarnbolt/app/Renderer.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSystemTrayIcon>
#include <QUrl>

int main(int argc, char *argv[])
{
    tarnbolt::chooseRenderer();
    QApplication app(argc, argv);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::white);
        painter.drawEllipse(3, 3, 16, 16);
    }
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nRectangle { width: 100; height: 100 }\n", QUrl());
    view.setContent(QUrl(), &component, component.create());
    return app.exec();
}
