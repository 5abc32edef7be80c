// The settings section "Control from Telegram" drawn on the test desktop in
// each of its states, against the stand-in's relay; the screenshots go to the
// build folder (screenshots/telegram-*.png) for people to look at.

#include "RemoteFixture.h"

#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/telegram/views/TelegramSection.h"

#include "support/QmlViewTesting.h"

#include <QPainter>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace tarnbolt::test {
namespace {

using namespace std::chrono_literals;

class TelegramSectionViewTest : public RemoteFixture {
protected:
    void show()
    {
        DesignKit::registerTypes();
        section = std::make_unique<TelegramSection>(*remote);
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
        waitUntil([] { return false; }, 300ms); // the spinner and the switch draw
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

TEST_F(TelegramSectionViewTest, ConnectsShowsTheLinkAndDisconnectsInTwoTaps)
{
    MessageCollector warnings;
    startRemote();
    show();
    ASSERT_TRUE(waitUntil([&] { return remote->isAvailable(); }));
    EXPECT_TRUE(shows("telegramConnect"));
    EXPECT_FALSE(shows("telegramSwitch"));
    EXPECT_EQ(text("telegramSubtitle"), QStringLiteral("Text your computer from your phone"));
    snapshot(QStringLiteral("telegram-not-connected"));

    tap("telegramConnect");
    ASSERT_TRUE(waitUntil([&] { return shows("telegramCancel"); }));
    EXPECT_EQ(opener().opened.size(), 1);
    snapshot(QStringLiteral("telegram-linking"));
    tap("telegramCancel");
    EXPECT_FALSE(remote->isLinking());
    EXPECT_TRUE(shows("telegramConnect"));

    // Linked on the relay: the next status shows it.
    bot().completeLink();
    section->appeared();
    ASSERT_TRUE(waitUntil([&] { return shows("telegramConnected"); }));
    EXPECT_EQ(text("telegramConnected"),
              QStringLiteral("Connected to Ana Lima. Works while this computer is awake and Tarnbolt is open."));
    EXPECT_TRUE(shows("telegramSwitch"));
    EXPECT_EQ(text("telegramSubtitle"), QStringLiteral("On"));
    remote->setEnabled(false);
    EXPECT_EQ(text("telegramSubtitle"), QStringLiteral("Paused"));
    remote->setEnabled(true);
    snapshot(QStringLiteral("telegram-connected"));

    tap("telegramDisconnect");
    EXPECT_EQ(text("telegramDisconnect"), QStringLiteral("Disconnect?"));
    EXPECT_TRUE(remote->isLinked());
    tap("telegramDisconnect");
    EXPECT_FALSE(remote->isLinked());
    EXPECT_TRUE(shows("telegramConnect"));
    EXPECT_EQ(text("telegramDisconnect"), QStringLiteral("Disconnect"));

    // A connect that cannot reach the backend shows why, under the block.
    services.server.addStep(standin::Step::on(QStringLiteral("/v1/telegram/link"))
                                .answer(standin::Reply::error(500, QStringLiteral("Down."))));
    tap("telegramConnect");
    ASSERT_TRUE(waitUntil([&] { return shows("telegramError"); }));
    EXPECT_EQ(text("telegramError"), QStringLiteral("Couldn’t reach Tarnbolt. Check your connection and try again."));
    EXPECT_TRUE(shows("telegramConnect"));
    snapshot(QStringLiteral("telegram-error"));
    warnings.stop();
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
}

} // namespace
} // namespace tarnbolt::test
