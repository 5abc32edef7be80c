// A screenshot of the design kit in a key-capable panel on the test desktop,
// written to the build folder (screenshots/design-kit.png) for people to look at.

#include "support/TestSupport.h"
#include "tarnbolt/command/DesignSystem.h"
#include "tarnbolt/command/KeyablePanel.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

QStringList &warnings()
{
    static QStringList list;
    return list;
}

void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings().append(message);
}

// The colour at the middle of the left edge of `objectName`, `inset` points in.
QColor colourInside(const QImage &image, QQuickItem *root, const char *objectName, qreal inset)
{
    auto *item = root->findChild<QQuickItem *>(QString::fromLatin1(objectName));
    if (!item)
        return {};
    const QPointF point = item->mapToScene(QPointF(inset, item->height() / 2));
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(qRound(point.x() * ratio), qRound(point.y() * ratio));
}

TEST(DesignKitScreenshot, DrawsEveryControlInAPanel)
{
    DesignKit::registerTypes();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    KeyablePanel panel;
    panel.setSource(QUrl::fromLocalFile(QStringLiteral(TARNBOLT_GALLERY_QML)));
    ASSERT_TRUE(panel.rootObject()) << panel.errors().size();
    panel.setPosition(100, 100);
    panel.makeKeyAndOrderFront();
    ASSERT_TRUE(test::waitUntil([&] { return panel.isExposed(); }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(600)); // the canvases and the ring draw

    const QImage image = panel.grabWindow();
    qInstallMessageHandler(previous);
    ASSERT_FALSE(image.isNull());
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    const QString path = QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/design-kit.png");
    EXPECT_TRUE(image.save(path));
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();

    // The filled red tile and the glow pill's surface are where they belong.
    const QColor tile = colourInside(image, panel.rootObject(), "filledTile", 4);
    EXPECT_GT(tile.red(), 180) << tile.name().toStdString();
    EXPECT_LT(tile.green(), 120) << tile.name().toStdString();
    const QColor surface = colourInside(image, panel.rootObject(), "glowPill", 8);
    EXPECT_LT(surface.red(), 30) << surface.name().toStdString();
    EXPECT_LT(qAbs(surface.blue() - surface.red()), 8) << surface.name().toStdString();
    const QColor run = colourInside(image, panel.rootObject(), "runGradient", 30);
    EXPECT_GT(run.red(), 200) << run.name().toStdString();
}

} // namespace
