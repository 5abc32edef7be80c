// Screenshots of the command bar's views in real windows on the test
// desktop: the prompt panel in its classic and its glow layout, and the
// command window with a finished result. The pictures go to the build
// folder for a person to look at; the test checks that each was drawn.

#include "CommandBarViewFixture.h"

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace tarnbolt;

namespace {

class CommandBarScreenshots : public test::CommandBarViewFixture {
protected:
    // Shows `file` in a window of its own size on a plain backdrop, and
    // saves what the window shows as `name`.png.
    void shoot(const QString &file, const QVariantMap &properties, const QString &name)
    {
        std::unique_ptr<QQuickItem> item(
            test::createItem(engine, QUrl(QStringLiteral("qrc:/tarnbolt/command/") + file), properties));
        ASSERT_TRUE(item);
        QQuickWindow window;
        window.setColor(QColor(0x5a, 0x61, 0x70));
        item->setParentItem(window.contentItem());
        item->setPosition(QPointF(30, 30));
        window.resize(int(item->implicitWidth() + item->width()) / 2 + 60, 200);
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return window.isExposed(); }));
        test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        window.resize(int(std::max(item->width(), item->implicitWidth())) + 60,
                      int(std::max(item->height(), item->implicitHeight())) + 60);
        test::waitUntil([] { return false; }, std::chrono::milliseconds(400));
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(image.height(), 150);
        // Something besides the backdrop was drawn in the middle.
        EXPECT_NE(image.pixelColor(image.width() / 2, image.height() / 2), window.color());
        EXPECT_FALSE(test::saveScreenshot(image, QStringLiteral(TARNBOLT_SCREENSHOT_DIR), name).isEmpty())
            << name.toStdString();
        window.hide();
        item.reset();
    }
};

TEST_F(CommandBarScreenshots, ThePromptPanelInTheClassicLayout)
{
    model.setBubbleStyle(QStringLiteral("black"));
    model.setAppearanceRawValue(QStringLiteral("dark"));
    model.setShowKeyTips(true);
    model.setProfileDocumentName(QStringLiteral("Curriculum vitae.pdf"));
    shoot(QStringLiteral("PromptView.qml"), promptProperties(), QStringLiteral("prompt-classic"));

    model.setAppearanceRawValue(QStringLiteral("light"));
    model.setSelectedFiles({QUrl::fromLocalFile(QStringLiteral("/home/me/Pictures/beach.png")),
                            QUrl::fromLocalFile(QStringLiteral("/home/me/Pictures/dunes.heic"))});
    model.setShowShortcutDrawer(true);
    shoot(QStringLiteral("PromptView.qml"), promptProperties(), QStringLiteral("prompt-classic-light-files-drawer"));
}

TEST_F(CommandBarScreenshots, ThePromptPanelInTheGlowLayout)
{
    model.setBubbleStyle(QStringLiteral("glow"));
    model.setShowKeyTips(true);
    shoot(QStringLiteral("PromptView.qml"), promptProperties(), QStringLiteral("prompt-glow"));

    model.setPrompt(QStringLiteral("Find the 20 largest files eating my storage"));
    model.setStatus(QStringLiteral("Done — Moved 3 files"));
    shoot(QStringLiteral("PromptView.qml"), promptProperties(), QStringLiteral("prompt-glow-typed"));
}

TEST_F(CommandBarScreenshots, TheCommandWindowWithAResult)
{
    model.setAppearanceRawValue(QStringLiteral("dark"));
    model.setStatus(QStringLiteral("Done — Moved 3 screenshots into Pictures/Screenshots"));
    model.setCommandOutput(QStringLiteral("Moved Screenshot 1.png\nMoved Screenshot 2.png\nMoved Screenshot 3.png"));
    model.setLastUndoCommand(QStringLiteral("mv ~/Pictures/Screenshots/*.png ~/Desktop/"));
    model.setIsUndoAvailable(true);
    const QVariantMap properties{{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(&command)},
                                 {QStringLiteral("appModel"), QVariant::fromValue<QObject *>(&model)}};
    shoot(QStringLiteral("CommandWindowView.qml"), properties, QStringLiteral("command-window-result"));

    model.setAppearanceRawValue(QStringLiteral("light"));
    model.setIsWorking(true);
    model.setStatus(QStringLiteral("Reading your screen"));
    shoot(QStringLiteral("CommandWindowView.qml"), properties, QStringLiteral("command-window-running-light"));
}

} // namespace
