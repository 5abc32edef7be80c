#pragma once

#include "platform/statusitem/StatusItem.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QVariantMap>

#include <memory>
#include <optional>

class QMenu;

namespace tarnbolt {

class BubbleController;
class StartupServices;

// The program's entry: runs the start-up sequence, owns the window hub and
// the status item with its drawn logo and menu, and answers reopen requests
// (a second launch of the program). Lives on the main thread for the whole process.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(StartupServices &services, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence, in its fixed order.
    void applicationDidFinishLaunching();
    // Puts the tray icon up alone, so that it shows while the rest of the
    // start-up is made (applicationDidFinishLaunching completes it).
    void showStatusIcon();
    // The user opened the program again while it runs. Always answers true.
    bool applicationShouldHandleReopen();

    void statusItemClicked(platform::StatusItem::Click click);

    // Status menu actions.
    void openTarnbolt();
    void showBubble();
    void hideBubble();
    void showWelcomeTour();
    void showHelp();
    void contactSupport();
    void showGestures();
    void showSettings();
    void checkForUpdates();
    void quitApp();

    // The notice a recognised gesture shows instead of its done badge, or
    // nothing when its request was started.
    std::optional<QString> runGestureCommand(const QString &request);

    BubbleController *bubbleController() const { return m_bubbleController.get(); }
    QMenu *statusMenu() const { return m_statusMenu.get(); }
    bool updaterStarted() const { return m_updaterStarted; }

    // True when the installation's update configuration is complete and sound.
    static bool hasUpdaterConfiguration(const std::optional<QVariantMap> &info);
    static inline const QString kUpdateFeedKey = QStringLiteral("TBUpdateFeedURL");
    static inline const QString kUpdatePublicKeyKey = QStringLiteral("TBUpdatePublicKey");

    // The status item's logo: four rounded bars, the first at the top.
    struct LogoBar {
        QRectF rect; // in the drawing's own coordinates, y down
        qreal radius;
        QColor color;
    };
    static QList<LogoBar> statusBarLogoBars(const QRectF &bounds);
    static QIcon makeStatusBarLogo();

private:
    void startUpdaterIfConfigured();
    void setupStatusItem(BubbleController &controller);

    StartupServices &m_services;
    std::unique_ptr<BubbleController> m_bubbleController;
    std::unique_ptr<QMenu> m_statusMenu;
    bool m_updaterStarted = false;
};

} // namespace tarnbolt
