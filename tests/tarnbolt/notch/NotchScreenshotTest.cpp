// The island on the test desktop in every phase and card, as the X server
// shows it: written to screenshots/ for people to look at, and checked for
// its outline (a black plate of the island's size with flared top corners,
// the desktop showing around it). Opened by the pointer resting at the
// notch; the chips are clicked with the pointer. Where a larger island
// stood before, the desktop must show again (with a compositing manager too).

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notch/views/NotchController.h"
#include "tarnbolt/notch/views/NotchPanel.h"

#include "../app/XTestPointer.h"
#include "platform/applications/XdgApplicationCatalogue.h"
#include "platform/capture/ColourSampler.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/PowerSupplies.h"
#include "support/QmlViewTesting.h"
#include "support/RunningAppFixture.h"
#include "support/TestSupport.h"
#include "util/Shared.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRasterWindow>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace std::chrono_literals;

namespace {

// A light backdrop over the top of the screen, below the island.
class Backdrop final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), QColor(0xd8, 0xdc, 0xe2));
    }
};

// A jokes service that answers every request with one joke as plain text.
class JokeServer final : public QTcpServer {
public:
    JokeServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    const QByteArray body = "Why did the scarecrow win an award? He was outstanding in his field.";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                                  "Content-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

void settle(std::chrono::milliseconds time)
{
    waitUntil([] { return false; }, time);
}

// A battery tree for the battery probe: 64 %, discharging, 88 % of its
// design capacity, 311 cycles.
void writeBattery(const QString &root)
{
    QDir(root).mkpath(QStringLiteral("BAT0"));
    const std::pair<const char *, const char *> attributes[] = {
        {"type", "Battery"},           {"status", "Discharging"},          {"capacity", "64"},
        {"energy_now", "27500000"},    {"power_now", "9000000"},           {"energy_full", "44000000"},
        {"energy_full_design", "50000000"}, {"cycle_count", "311"}};
    for (const auto &[name, value] : attributes) {
        QFile file(root + QStringLiteral("/BAT0/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(value) + '\n');
    }
}

class NotchScreenshotTest : public ::testing::Test {
protected:
    NotchScreenshotTest()
    {
        writeBattery(supplies.path());
        settings->setValue(NotchController::kShowNotchKey, true);
        settings->setValue(NotchController::kOnboardingCompleteKey, true);
        NotchController::Services services;
        services.sampler = &sampler;
        controller = std::make_unique<NotchController>(model, engine, [] { return false; }, [] {}, services);
    }
    ~NotchScreenshotTest() override { controller.reset(); }

    QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }
    int centre() const { return screen().center().x() + 1 - screen().width() % 2; }
    static bool composited() { return qEnvironmentVariableIsSet("TARNBOLT_TEST_COMPOSITOR"); }

    // The plate, once it has sprung to the island's size; null when it does not.
    QQuickItem *plateAtSize()
    {
        QQuickItem *plate = findItem(controller->panel().rootObject(), QStringLiteral("notchPlate"));
        const bool sized = plate && waitUntil([&] {
            const QSizeF size = controller->islandSize();
            return std::abs(plate->width() - size.width()) < 0.5 && std::abs(plate->height() - size.height()) < 0.5;
        }, 10s);
        return sized ? plate : nullptr;
    }

    // Waits until the island has its size for what it shows and the plate
    // has sprung to it, then saves what the screen shows there and checks
    // the outline against it.
    void shoot(const char *name)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(plateAtSize());
        settle(900ms); // the body's fade and the cards' counts
        const QSizeF size = controller->islandSize();
        const int w = int(size.width());
        const int h = int(size.height());
        const QRect area(centre() - w / 2 - 40, screen().top(), w + 80, h + 40);
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                .toImage();
        QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
        const QString suffix = qEnvironmentVariableIsSet("TARNBOLT_TEST_COMPOSITOR") ? QStringLiteral("-composited")
                                                                                     : QString();
        EXPECT_TRUE(shot.save(
            QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/notch-%1%2.png").arg(QLatin1String(name), suffix)));
        // In the image: the island's left edge is at 40.
        const auto at = [&](int x, int y) { return shot.pixelColor(x, y).lightness(); };
        EXPECT_LT(at(40 + w / 2, h - 4), 40) << "the plate's bottom middle is black";
        EXPECT_LT(at(40 + 20, h - 30), 40) << "inside the left side of the body";
        // With a compositing manager the island's shadow darkens the
        // backdrop around it, still far lighter than the plate.
        const int open = composited() ? 100 : 150;
        EXPECT_GT(at(40 + w / 2, h + 6), open) << "the backdrop shows below the island";
        EXPECT_GT(at(40 + 3, h / 2), open) << "the flare leaves the side open below the top";
        EXPECT_GT(at(40 + w - 3, h / 2), open);
        EXPECT_LT(at(40 + 8, 0), 60) << "the top edge widens into the flare";
        EXPECT_GT(at(40 + 16, h - 2), open) << "the rounded bottom corner";

        // Where a larger island stood before, outside the new one (and its
        // flared top corners), the desktop shows again: no pixel of the old
        // island stays behind when it shrinks.
        // The island with its flared top corners, and its shadow's reach.
        const int reach = composited() ? 30 : 0;
        const QRect now(centre() - w / 2 - 16 - reach, screen().top(), w + 32 + 2 * reach, h + 4 + reach);
        const QRect before = previous;
        previous = QRect(centre() - w / 2, screen().top(), w, h);
        if (before.isEmpty() || now.contains(before))
            return;
        const QImage old = QGuiApplication::primaryScreen()
                               ->grabWindow(0, before.x(), before.y(), before.width(), before.height())
                               .toImage();
        int stale = 0;
        int looked = 0;
        for (int y = 2; y < before.height() - 2; y += 5) {
            for (int x = 2; x < before.width() - 2; x += 5) {
                if (now.contains(before.topLeft() + QPoint(x, y)))
                    continue;
                ++looked;
                if (old.pixelColor(x, y).lightness() < 150)
                    ++stale;
            }
        }
        EXPECT_EQ(stale, 0) << "of " << looked << " points where the larger island stood, " << stale
                            << " are still dark";
    }

    // Compares `now` (the top middle of the screen, 600 × 260) with the bare
    // `desktop` where an island of `before`'s size stood and the island of
    // its present size does not (with its flared top corners): each point
    // there shows the desktop as it was. Saves `now` as "notch-<name>-bare".
    void expectBareDesktop(const QImage &desktop, const QImage &now, QSizeF before, const char *name)
    {
        SCOPED_TRACE(name);
        QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
        const QString suffix = qEnvironmentVariableIsSet("TARNBOLT_TEST_COMPOSITOR") ? QStringLiteral("-composited")
                                                                                     : QString();
        now.save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/notch-%1-bare%2.png").arg(QLatin1String(name), suffix));
        const QSizeF size = controller->phase() == NotchPhase::closed && !controller->state().hasNotch()
                                ? QSizeF()
                                : controller->islandSize();
        const int reach = composited() && !size.isEmpty() ? 30 : 0; // the shadow's
        const QRect island(now.width() / 2 - int(size.width()) / 2 - 16 - reach, 0,
                           int(size.width()) + 32 + 2 * reach, int(size.height()) + 4 + reach);
        const QRect stood(now.width() / 2 - int(before.width()) / 2, 0, int(before.width()), int(before.height()));
        int stale = 0;
        int looked = 0;
        for (int y = stood.top() + 2; y < stood.bottom() - 2; y += 3) {
            for (int x = stood.left() + 2; x < stood.right() - 2; x += 3) {
                if (!size.isEmpty() && island.contains(x, y))
                    continue;
                ++looked;
                const QColor was = desktop.pixelColor(x, y);
                const QColor is = now.pixelColor(x, y);
                if (std::abs(was.red() - is.red()) + std::abs(was.green() - is.green())
                        + std::abs(was.blue() - is.blue())
                    > 30)
                    ++stale;
            }
        }
        EXPECT_GT(looked, 50);
        EXPECT_EQ(stale, 0) << "of " << looked << " points where the larger island stood, " << stale
                            << " differ from the desktop";
    }

    // Where the island stood at the last screenshot (screen coordinates).
    QRect previous;
    // Written before anything reads the data folders.
    RunningAppFixture app{QStringLiteral(NOTCH_APP_FIXTURE_SHARE)};
    platform::SharedOverride<platform::ApplicationCatalogue> catalogue{
        std::make_unique<platform::XdgApplicationCatalogue>()};
    QTemporaryDir supplies;
    platform::SharedOverride<platform::PowerSupplies> powerSupplies{
        std::make_unique<platform::PowerSupplies>(supplies.path())};
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeColourSampler sampler;
    XTestPointer pointer;
    QQmlEngine engine;
    TarnboltModel model;
    std::unique_ptr<NotchController> controller;
};

TEST_F(NotchScreenshotTest, EveryPhaseAndCard)
{
    ASSERT_TRUE(pointer.connected());
    MessageCollector messages;
    Backdrop backdrop;
    backdrop.setFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::X11BypassWindowManagerHint);
    backdrop.setGeometry(QRect(screen().left(), screen().top(), screen().width(), 420));
    backdrop.show();
    ASSERT_TRUE(waitUntil([&] { return backdrop.isExposed(); }));

    // The pointer rests at the notch: the prompt bar.
    pointer.moveTo(centre(), 400);
    pointer.moveTo(centre(), screen().top());
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == NotchPhase::peek; }, 5s));
    shoot("peek");
    // Typed into the field, the send arrow shows.
    model.setPrompt(QStringLiteral("Find the tax PDFs from last spring"));
    shoot("prompt");
    model.setPrompt(QString());

    // Working, then a step that waits for the user's OK, a question and the result.
    pointer.moveTo(centre(), 300);
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == NotchPhase::closed; }, 5s));
    settle(700ms);
    model.setStatus(QStringLiteral("Searching Documents for tax PDFs…"));
    model.setIsWorking(true);
    ASSERT_TRUE(waitUntil([&] { return controller->state().liveContent() == NotchLiveContent::working; }));
    shoot("working");
    model.setPendingConfirmation(PendingConfirmation(QStringLiteral("Move 12 old screenshots from the Desktop to the Trash"),
                                                     QStringLiteral("gio trash ~/Desktop/Screenshot*.png"), true));
    ASSERT_TRUE(waitUntil([&] { return controller->state().liveContent() == NotchLiveContent::confirm; }));
    shoot("confirmation");
    model.setPendingConfirmation(std::nullopt);
    model.setPendingAgentSession(QStringLiteral("session"));
    model.setResultSummary(QStringLiteral("Which year's tax PDFs do you mean: 2024 or 2025?"));
    ASSERT_TRUE(waitUntil([&] { return controller->state().liveContent() == NotchLiveContent::question; }));
    shoot("question");
    model.setPendingAgentSession(std::nullopt);
    QTemporaryDir files;
    QStringList paths;
    for (const char *name : {"Tax return 2025.pdf", "Receipts March.pdf", "Pay slip April.pdf", "Notes.txt"}) {
        QFile file(files.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        paths << file.fileName();
    }
    model.setCommandOutput(paths.join(QLatin1Char('\n')));
    model.setResultSummary(QStringLiteral("Found 4 files from last spring in Documents; the tax return is the newest."));
    model.setStatus(QStringLiteral("Done — found 4 files"));
    model.setIsUndoAvailable(true);
    model.setIsWorking(false);
    ASSERT_TRUE(waitUntil([&] { return controller->state().liveContent() == NotchLiveContent::result; }));
    shoot("result");
    model.setStatus(QStringLiteral("Failed: The agent service could not be reached."));
    model.setResultSummary(std::nullopt);
    model.setCommandOutput(QString());
    model.setIsUndoAvailable(false);
    shoot("result-failed");

    // The cards: the chips clicked on the prompt bar.
    controller->close();
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == NotchPhase::closed; }));
    settle(700ms);
    pointer.moveTo(centre(), screen().top());
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == NotchPhase::peek; }, 5s));
    settle(500ms);
    const auto clickChip = [&](const QString &id) {
        QQuickItem *chip = findItem(controller->panel().rootObject(), QStringLiteral("notchChip_") + id,
                                    Visibility::visibleOnly);
        ASSERT_TRUE(chip);
        const QPointF inWindow = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2));
        const QPoint global = controller->panel().mapToGlobal(inWindow.toPoint());
        pointer.click(global.x(), global.y());
    };
    clickChip(QStringLiteral("slow"));
    ASSERT_TRUE(waitUntil([&] { return controller->state().card() && !controller->state().card()->isWorking(); }, 10s));
    shoot("card-slow");

    // The busiest applications with their icons: the fixture application's
    // own (an orange square) and, for a process that has ended, none.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    const qint32 endedPid = qint32(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());
    MacLoad load;
    load.cpuPercent = 76;
    load.memoryPercent = 58;
    load.topApps = {{qint32(app.pid()), QStringLiteral("Sketchpad"), 61.6, 900},
                    {endedPid, QStringLiteral("Gone"), 12.4, 20}};
    controller->state().setCard(NotchCard::slow(load));
    QQuickItem *icon = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        icon = findItem(controller->panel().rootObject(), QStringLiteral("appIcon_%1").arg(app.pid()),
                        Visibility::visibleOnly);
        return icon != nullptr;
    }));
    shoot("card-slow-icons");
    // The icon is looked up and drawn a moment after its row shows.
    QColor onScreen;
    const auto distance = [&] {
        const QPoint iconCentre = controller->panel().mapToGlobal(
            icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2)).toPoint());
        onScreen = QGuiApplication::primaryScreen()->grabWindow(0, iconCentre.x(), iconCentre.y(), 1, 1).toImage().pixelColor(0, 0);
        return std::abs(onScreen.red() - RunningAppFixture::kColour.red())
               + std::abs(onScreen.green() - RunningAppFixture::kColour.green())
               + std::abs(onScreen.blue() - RunningAppFixture::kColour.blue());
    };
    EXPECT_TRUE(waitUntil([&] { return distance() < 12; })) << "the icon's middle shows " << onScreen.name().toStdString();
    EXPECT_FALSE(findItem(controller->panel().rootObject(), QStringLiteral("appIcon_%1").arg(endedPid),
                          Visibility::visibleOnly));

    controller->state().setCard(std::nullopt);
    controller->close();
    settle(700ms);
    pointer.moveTo(centre(), 300);
    pointer.moveTo(centre(), screen().top());
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == NotchPhase::peek; }, 5s));
    settle(500ms);
    clickChip(QStringLiteral("battery"));
    ASSERT_TRUE(waitUntil([&] { return controller->state().card() && !controller->state().card()->isWorking(); }, 10s));
    shoot("card-battery");

    controller->runTool(NotchTool::color);
    ASSERT_TRUE(sampler.isRunning());
    sampler.finish(QColor(0x2a, 0x9d, 0x8f));
    shoot("card-colour");

    // The joke from a local service, "spoken" by a script that takes a second.
    JokeServer jokes;
    ASSERT_TRUE(jokes.listen(QHostAddress::LocalHost));
    qputenv("TARNBOLT_JOKES_URL", QStringLiteral("http://127.0.0.1:%1/").arg(jokes.serverPort()).toUtf8());
    const QString speech = supplies.filePath(QStringLiteral("speak.sh"));
    QFile script(speech);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ncat > /dev/null\nsleep 4\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("TARNBOLT_SPEECH_COMMAND", speech.toUtf8());
    controller->runTool(NotchTool::joke);
    ASSERT_TRUE(waitUntil([&] { return controller->state().card() == NotchCard::joke(JokeStage::telling()); }, 10s));
    shoot("card-joke-telling");
    ASSERT_TRUE(waitUntil([&] { return controller->state().card() == NotchCard::joke(JokeStage::landed()); }, 10s));
    shoot("card-joke");
    qunsetenv("TARNBOLT_JOKES_URL");
    qunsetenv("TARNBOLT_SPEECH_COMMAND");

    messages.stop();
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.text();
}

// A window's own pixels with their alpha, as `xwd -id` reads them from the X
// server (the screen under a compositing manager shows other windows'
// leftovers; the window's pixels are its own). Null when xwd fails.
QImage windowPixels(WId window)
{
    QProcess xwd;
    xwd.start(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), QString::number(window)});
    if (!xwd.waitForFinished(20000) || xwd.exitCode() != 0)
        return {};
    const QByteArray data = xwd.readAllStandardOutput();
    const auto card = [&](int index) -> quint32 {
        const auto *p = reinterpret_cast<const uchar *>(data.constData()) + 4 * index;
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    };
    if (data.size() < 100)
        return {};
    const quint32 headerSize = card(0);
    const int width = int(card(4));
    const int height = int(card(5));
    const bool lsbFirst = card(7) == 0;
    const quint32 bitsPerPixel = card(11);
    const quint32 bytesPerLine = card(12);
    const quint32 colours = card(19);
    const qsizetype start = qsizetype(headerSize) + qsizetype(colours) * 12;
    if (bitsPerPixel != 32 || data.size() < start + qsizetype(bytesPerLine) * height)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const uchar *>(data.constData()) + start + qsizetype(bytesPerLine) * y;
        for (int x = 0; x < width; ++x) {
            const uchar *p = row + 4 * x;
            const quint32 pixel = lsbFirst ? quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]
                                           : quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
            image.setPixel(x, y, pixel);
        }
    }
    return image;
}

// The island's shadow (black at 45 % blurred by 18, 8 below) is drawn with a
// compositing manager only; without one the margins are cut away and stay so.
TEST_F(NotchScreenshotTest, TheIslandCastsItsShadowOnlyUnderACompositingManager)
{
    pointer.moveTo(centre(), 400);
    pointer.moveTo(centre(), screen().top());
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == NotchPhase::peek; }, 5s));
    QQuickItem *plate = plateAtSize();
    ASSERT_TRUE(plate);
    settle(600ms);
    QQuickItem *shadow = findItem(controller->panel().rootObject(), QStringLiteral("notchShadow"));
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->isVisible(), composited());
    if (!composited())
        return;

    const QImage pixels = windowPixels(controller->panel().winId());
    ASSERT_FALSE(pixels.isNull());
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    pixels.save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/notch-shadow-window-composited.png"));
    // The plate in the panel: centred, from the top.
    const QRectF drawn = plate->mapRectToScene(QRectF(0, 0, plate->width(), plate->height()));
    const int middle = int(drawn.center().x());
    const int bottom = int(drawn.bottom());
    const auto alpha = [&](int x, int y) { return qAlpha(pixels.pixel(x, y)); };
    const auto dark = [&](int x, int y) {
        const QRgb pixel = pixels.pixel(x, y);
        return qRed(pixel) < 10 && qGreen(pixel) < 10 && qBlue(pixel) < 10;
    };
    EXPECT_EQ(alpha(middle, bottom - 4), 255) << "the plate itself";
    // Below the plate: about half of 45 % where the offset outline's edge
    // blurs (8 down), fading to nothing by the panel's margin.
    EXPECT_GT(alpha(middle, bottom + 4), int(255 * 0.25));
    EXPECT_LT(alpha(middle, bottom + 4), int(255 * 0.45) + 2);
    EXPECT_TRUE(dark(middle, bottom + 4));
    EXPECT_GT(alpha(middle, bottom + 8), int(255 * 0.15));
    EXPECT_GT(alpha(middle, bottom + 4), alpha(middle, bottom + 14));
    EXPECT_GT(alpha(middle, bottom + 14), alpha(middle, bottom + 22));
    EXPECT_LT(alpha(middle, std::min(pixels.height() - 1, bottom + 29)), 8);
    // Beside it (the plate's side runs 14 in from its flared top corners),
    // less: the outline is not moved sideways; none far out.
    const int side = int(drawn.right()) - 14 + 4;
    EXPECT_GT(alpha(side, bottom - 20), 10);
    EXPECT_LT(alpha(side, bottom - 20), alpha(middle, bottom + 4));
    EXPECT_LT(alpha(std::min(pixels.width() - 1, int(drawn.right()) + 28), bottom - 20), 8);
}

// With nothing behind the island but the desktop itself, a shrinking
// island leaves the desktop as it was where the larger one stood (a
// compositing manager too must be made to draw there again).
TEST_F(NotchScreenshotTest, AShrinkingIslandLeavesTheBareDesktop)
{
    const QRect area(centre() - 300, screen().top(), 600, 260);
    const auto grab = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    };
    settle(500ms);
    const QImage desktop = grab();

    QTemporaryDir files;
    QStringList paths;
    for (const char *name : {"Tax return 2025.pdf", "Receipts March.pdf", "Pay slip April.pdf"}) {
        QFile file(files.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        paths << file.fileName();
    }
    QQuickItem *plate = nullptr;
    const auto settled = [&] {
        plate = findItem(controller->panel().rootObject(), QStringLiteral("notchPlate"));
        const QSizeF size = controller->islandSize();
        return plate && std::abs(plate->width() - size.width()) < 0.5
               && std::abs(plate->height() - size.height()) < 0.5;
    };
    model.setIsWorking(true);
    model.setCommandOutput(paths.join(QLatin1Char('\n')));
    model.setResultSummary(QStringLiteral("Found 3 files from last spring in Documents; the tax return is the newest."));
    model.setStatus(QStringLiteral("Done — found 3 files"));
    model.setIsWorking(false);
    ASSERT_TRUE(waitUntil([&] { return controller->state().liveContent() == NotchLiveContent::result; }));
    ASSERT_TRUE(waitUntil(settled, 10s));
    settle(600ms);
    const QSizeF large = controller->islandSize();

    // The same result without its files and summary: a shorter island.
    model.setCommandOutput(QString());
    model.setResultSummary(std::nullopt);
    model.setStatus(QStringLiteral("Done"));
    ASSERT_TRUE(waitUntil([&] { return controller->islandSize().height() < large.height() - 20; }, 5s));
    ASSERT_TRUE(waitUntil(settled, 10s));
    settle(900ms);
    expectBareDesktop(desktop, grab(), large, "shrunk");

    // Closed: nothing of the island is left (there is no notch to stay).
    controller->close();
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == NotchPhase::closed; }));
    settle(1500ms);
    expectBareDesktop(desktop, grab(), large, "closed");

    // The prompt bar, closed again as the pointer leaves.
    pointer.moveTo(centre(), 400);
    pointer.moveTo(centre(), screen().top());
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == NotchPhase::peek; }, 5s));
    ASSERT_TRUE(waitUntil(settled, 10s));
    settle(600ms);
    const QSizeF prompt = controller->islandSize();
    pointer.moveTo(centre(), 400);
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == NotchPhase::closed; }, 5s));
    settle(1500ms);
    expectBareDesktop(desktop, grab(), prompt, "prompt-closed");
}

} // namespace
