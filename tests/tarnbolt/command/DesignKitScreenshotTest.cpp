// A screenshot of the design kit in a key-capable panel on the test desktop,
// written to the build folder (screenshots/design-kit.png) for people to look at.

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/command/KeyablePanel.h"

#include <QImage>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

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
    test::MessageCollector warnings;
    KeyablePanel panel;
    panel.setSource(QUrl::fromLocalFile(QStringLiteral(TARNBOLT_GALLERY_QML)));
    ASSERT_TRUE(panel.rootObject()) << panel.errors().size();
    panel.setPosition(100, 100);
    panel.makeKeyAndOrderFront();
    ASSERT_TRUE(test::waitUntil([&] { return panel.isExposed(); }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(600)); // the canvases and the ring draw

    const QImage image = panel.grabWindow();
    warnings.stop();
    ASSERT_FALSE(image.isNull());
    const QString path =
        test::saveScreenshot(image, QStringLiteral(TARNBOLT_SCREENSHOT_DIR), QStringLiteral("design-kit"));
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();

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
