#pragma once

// The settings section "Control from Telegram" on the test desktop, driven
// as a person does: shown in a window of its own for a remote, its parts
// found by object name, tapped with the mouse and photographed (into
// TARNBOLT_SCREENSHOT_DIR, which the test target defines).

#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/telegram/TelegramRemote.h"
#include "tarnbolt/telegram/views/TelegramSection.h"

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tarnbolt::test {

class TelegramSectionDriver {
protected:
    void show(TelegramRemote &remote)
    {
        DesignKit::registerTypes();
        section = std::make_unique<TelegramSection>(remote);
        view = std::make_unique<QQuickView>();
        view->setColor(QColor(32, 32, 36));
        view->setInitialProperties({{QStringLiteral("state"), QVariant::fromValue<QObject *>(section.get())}});
        view->setSource(QUrl(TelegramSection::viewUrl()));
        // On screen: the settings page tells the section so.
        section->appeared();
        QStringList errors;
        for (const QQmlError &error : view->errors())
            errors.append(error.toString());
        ASSERT_TRUE(view->rootObject()) << errors.join(QLatin1Char('\n')).toStdString();
        view->rootObject()->setWidth(312);
        view->setPosition(80, 80);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return view->isExposed(); }));
    }
    QQuickItem *item(const char *name) { return view->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    bool shows(const char *name)
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    QString text(const char *name) { return item(name) ? item(name)->property("text").toString() : QString(); }
    void tap(const char *name)
    {
        QQuickItem *target = item(name);
        ASSERT_TRUE(target) << name;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        // A section that grew (a wrapped line) reaches below the window it was shown in.
        if (centre.y() + target->height() > view->height()) {
            view->resize(view->width(), int(centre.y() + target->height()));
            waitUntil([&] { return view->height() > centre.y(); });
        }
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    void snapshot(const QString &name)
    {
        waitUntil([] { return false; }, std::chrono::milliseconds(300)); // the spinner and the switch draw
        const QImage image = view->grabWindow();
        ASSERT_FALSE(image.isNull());
        // With room around it, as a settings page shows it.
        QImage framed(image.size() + QSize(28, 24), QImage::Format_RGB32);
        framed.fill(view->color());
        QPainter(&framed).drawImage(QPoint(14, 12), image);
        EXPECT_FALSE(saveScreenshot(framed, QStringLiteral(TARNBOLT_SCREENSHOT_DIR), name).isEmpty());
    }

    std::unique_ptr<TelegramSection> section;
    std::unique_ptr<QQuickView> view;
};

} // namespace tarnbolt::test
