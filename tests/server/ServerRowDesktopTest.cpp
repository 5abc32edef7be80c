// The settings panel's Server row against the real service: the address
// typed into its field and "Test connection" clicked, on the test desktop;
// what the test reports for a service that serves, one that waits for the
// owner's approval (and never gets a second waiting device from the test),
// one without a model, and an address where nothing listens. And the
// start-up's "No server is set up" notice.

#include "server/ServiceOnThread.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/StartupNotices.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/menubar/SettingsPanelSurface.h"
#include "tarnbolt/backend/HttpExchange.h"
#include "support/TestSupport.h"

#include "platform/input/ButtonWatch.h"
#include "platform/input/GlobalHotKeys.h"
#include "platform/statusitem/StatusItem.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QQuickItem>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace tarnbolt::test {
namespace {

// A port where nothing listens: taken, then let go.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

class ServerRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        qunsetenv("TARNBOLT_BASE_URL");
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, &buttons});
        tray.setVisible(true);
        hub->setStatusButton(&tray);
    }
    void TearDown() override { hub.reset(); }

    static QQuickItem *find(QQuickItem *root, const char *name)
    {
        return root ? root->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
    }

    // The settings panel beside the prompt panel, once it is on screen.
    QQuickItem *openSettings()
    {
        hub->openPrompt(false);
        hub->model().setShowSettings(true);
        KeyablePanel *panel = nullptr;
        waitUntil([&] {
            for (QWindow *window : QGuiApplication::topLevelWindows()) {
                auto *keyable = dynamic_cast<KeyablePanel *>(window);
                if (keyable && keyable != hub->promptPanel() && keyable->isVisible() && keyable->rootObject()
                    && find(keyable->rootObject(), "serverAddressField"))
                    panel = keyable;
            }
            return panel != nullptr && panel->isExposed();
        });
        m_panel = panel;
        return panel ? panel->rootObject() : nullptr;
    }

    // Types the address as the user does and clicks "Test connection"; the
    // report once the test is over.
    QString testConnection(QQuickItem *root, const QString &address)
    {
        QQuickItem *field = find(root, "serverAddressField");
        QQuickItem *button = find(root, "testConnectionButton");
        if (!field || !button || !m_panel)
            return QStringLiteral("(no Server row)");
        field->setProperty("text", address);
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(m_panel, Qt::LeftButton, {}, centre.toPoint());
        QQuickItem *report = find(root, "connectionReport");
        waitUntil([&] {
            const QString text = report->property("text").toString();
            return !text.isEmpty() && !text.startsWith(QStringLiteral("Testing"));
        });
        return report->property("text").toString();
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<ErrorReporter> reporter{std::make_unique<ErrorReporter>()};
    platform::FakeGlobalHotKeys hotKeys;
    platform::FakeButtonWatch buttons;
    platform::FakeStatusItem tray;
    std::unique_ptr<BubbleController> hub;
    QWindow *m_panel = nullptr;
};

} // namespace

TEST_F(ServerRow, TestConnectionSaysWhatItFoundAndStoresTheAddress)
{
    ServiceOnThread serving;
    ServiceOnThread noModel([](server::Config &config) { config.models.clear(); });
    QQuickItem *root = openSettings();
    ASSERT_NE(root, nullptr);

    // Typed without a scheme: stored as http://…, and the model named.
    const QString address = QStringLiteral("127.0.0.1:%1").arg(serving.port);
    EXPECT_EQ(testConnection(root, address),
              QStringLiteral("Connected to http://127.0.0.1:%1. The model is fake.").arg(serving.port));
    EXPECT_EQ(settings->stringValue(QString::fromLatin1(HttpExchange::kBackendUrlKey)),
              QStringLiteral("http://127.0.0.1:%1").arg(serving.port));

    EXPECT_EQ(testConnection(root, noModel.url()),
              QStringLiteral("Reached %1, but no model is configured on the server: give it one in its config file "
                             "(\"model\").")
                  .arg(noModel.url()));

    // For people to look at: the row with a report.
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    static_cast<QQuickWindow *>(m_panel)->grabWindow().save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/server-row.png"));

    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    const QString report = testConnection(root, nowhere);
    EXPECT_TRUE(report.startsWith(QStringLiteral("Cannot reach %1: ").arg(nowhere))) << report.toStdString();
}

TEST_F(ServerRow, ADeviceWaitingForApprovalIsToldTheCommandAndNoSecondDeviceWaits)
{
    // Listening on every address: a device registers only with the owner's approval.
    ServiceOnThread serving([](server::Config &config) { config.listen = QHostAddress::AnyIPv4; });
    QQuickItem *root = openSettings();
    ASSERT_NE(root, nullptr);

    const QString first = testConnection(root, serving.url());
    EXPECT_TRUE(first.startsWith(QStringLiteral("Reached %1. ").arg(serving.url()))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("tarnbolt-server devices approve "))) << first.toStdString();
    const QString second = testConnection(root, serving.url());
    EXPECT_EQ(second, first);

    QList<server::Device> devices;
    serving.onThread([&] { devices = serving.service->storage().devices(); });
    ASSERT_EQ(devices.size(), 1);
    EXPECT_FALSE(devices.first().approved);
    serving.onThread([&] { serving.service->storage().approveDevice(devices.first().deviceHash); });

    EXPECT_EQ(testConnection(root, serving.url()),
              QStringLiteral("Connected to %1. The model is fake.").arg(serving.url()));
    serving.onThread([&] { devices = serving.service->storage().devices(); });
    EXPECT_EQ(devices.size(), 1);
}

TEST_F(ServerRow, TheStartUpNoticeSaysSoWhenNoServerAnswers)
{
    const auto answers = [](const QString &address) {
        platform::SettingsStore::shared().setValue(QString::fromLatin1(HttpExchange::kBackendUrlKey), address);
        std::optional<bool> result;
        [](std::optional<bool> *out) -> QCoro::Task<> {
            QCoro::Task<bool> asking = StartupNotices::serverAnswers();
            *out = co_await kept(asking);
        }(&result);
        waitUntil([&] { return result.has_value(); });
        return result.value_or(true);
    };
    ServiceOnThread serving;
    EXPECT_TRUE(answers(serving.url()));
    EXPECT_FALSE(answers(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())));
    EXPECT_FALSE(answers(QStringLiteral("http://no-such-host.invalid")));

    // Gathered at start: the notice shows in the prompt panel until dismissed.
    StartupNotices::gather(hub->model());
    // An address was set: the notice names it.
    const QString silent = QStringLiteral("The server at http://no-such-host.invalid does not answer — open Settings › Server");
    ASSERT_EQ(StartupNotices::noServer(StartupNotices::setAddress()), silent);
    ASSERT_TRUE(waitUntil([&] { return hub->model().startupNotice().contains(silent); }));
    hub->openPrompt(false);
    QQuickItem *notice = nullptr;
    // The layout shown (classic or glow) has its own line.
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem *item : hub->promptPanel()->rootObject()->findChildren<QQuickItem *>(QStringLiteral("startupNotice"))) {
            if (item->isVisible())
                notice = item;
        }
        return notice != nullptr;
    }));
    EXPECT_TRUE(notice->property("text").toString().contains(silent));
    hub->model().dismissStartupNotice();
    EXPECT_FALSE(notice->isVisible());
}

} // namespace tarnbolt::test

namespace tarnbolt::test {
namespace {

// From the popover's notice to a connected server: the notice names the
// silent address, a click on it opens the popover's settings page with the
// Server row's field (empty fields read "Not set") taking the keyboard, and
// the address of a running service tested there says "Connected to …".
TEST_F(ServerRow, ThePopoversNoticeLeadsToTheServerRowAndAConnection)
{
    const QString silent = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    platform::SettingsStore::shared().setValue(QString::fromLatin1(HttpExchange::kBackendUrlKey), silent);
    StartupNotices::gather(hub->model());
    const QString line = QStringLiteral("The server at %1 does not answer — open Settings › Server").arg(silent);
    ASSERT_TRUE(waitUntil([&] { return hub->model().startupNotice().contains(line); }))
        << hub->model().startupNotice().toStdString();

    hub->showMenuBarPanel();
    ASSERT_TRUE(waitUntil([&] { return hub->menuBarPanel() && hub->menuBarPanel()->isExposed(); }));
    KeyablePanel &popover = *hub->menuBarPanel();
    m_panel = &popover;
    QQuickItem *link = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        link = find(popover.rootObject(), "startupNoticeLink");
        return link && link->isVisible() && link->isEnabled();
    }));
    const QPointF at = link->mapToScene(QPointF(link->width() / 2, link->height() / 2));
    QTest::mouseClick(&popover, Qt::LeftButton, {}, at.toPoint());

    QQuickItem *page = find(popover.rootObject(), "settingsPage");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); })) << "the settings page never opened";
    QQuickItem *field = find(page, "serverAddressField");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(waitUntil([&] { return field->hasActiveFocus(); })) << "the Server field does not have the keyboard";
    EXPECT_EQ(field->property("text").toString(), silent);
    EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("Not set"));

    ServiceOnThread serving;
    EXPECT_EQ(testConnection(page, serving.url()),
              QStringLiteral("Connected to %1. The model is fake.").arg(serving.url()));
    // The answer shows whole in the page's visible part, not below it.
    QQuickItem *report = find(page, "connectionReport");
    ASSERT_NE(report, nullptr);
    QQuickItem *scroller = report->parentItem();
    while (scroller && !scroller->inherits("QQuickFlickable"))
        scroller = scroller->parentItem();
    ASSERT_NE(scroller, nullptr);
    const auto inSight = [&] {
        const QRectF where = report->mapRectToItem(scroller, QRectF(0, 0, report->width(), report->height()));
        const QRectF inWindow = report->mapRectToScene(QRectF(0, 0, report->width(), report->height()));
        return where.top() >= 0 && where.bottom() <= scroller->height() && inWindow.bottom() <= popover.height();
    };
    EXPECT_TRUE(waitUntil(inSight)) << "the answer lies outside the visible part of the page";
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    EXPECT_TRUE(popover.grabWindow().save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/popover-server-row.png")));
}

// The same notice in the prompt panel: a click opens the settings panel
// beside it with the Server row's field taking the keyboard.
TEST_F(ServerRow, ThePromptPanelsNoticeOpensTheSettingsWithTheServerFieldTakingTheKeyboard)
{
    const QString silent = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    platform::SettingsStore::shared().setValue(QString::fromLatin1(HttpExchange::kBackendUrlKey), silent);
    StartupNotices::gather(hub->model());
    ASSERT_TRUE(waitUntil([&] { return hub->model().startupNotice().contains(QStringLiteral("Settings › Server")); }));

    hub->openPrompt(false);
    ASSERT_TRUE(waitUntil([&] { return hub->promptPanel() && hub->promptPanel()->isExposed(); }));
    KeyablePanel &prompt = *hub->promptPanel();
    QQuickItem *link = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        link = nullptr;
        for (QQuickItem *item : prompt.rootObject()->findChildren<QQuickItem *>(QStringLiteral("startupNoticeLink")))
            if (item->isVisible() && item->isEnabled())
                link = item;
        return link != nullptr;
    })) << "no notice to click in the prompt panel";
    const QPointF at = link->mapToScene(QPointF(link->width() / 2, link->height() / 2));
    QTest::mouseClick(&prompt, Qt::LeftButton, {}, at.toPoint());

    Surface *settings = hub->surface(SettingsPanelSurface::kName);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(waitUntil([&] { return settings->panel() && settings->panel()->isExposed(); }))
        << "the settings panel never opened";
    KeyablePanel &panel = *settings->panel();
    m_panel = &panel;
    QQuickItem *field = find(panel.rootObject(), "serverAddressField");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(waitUntil([&] { return panel.isActive() && field->hasActiveFocus(); }))
        << "the Server field does not have the keyboard";
    EXPECT_EQ(field->property("text").toString(), silent);
}

} // namespace
} // namespace tarnbolt::test
