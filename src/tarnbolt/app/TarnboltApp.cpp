/*
 * Runs the start-up sequence, builds the status icon with its menu, and turns clicks and menu
 * choices into calls on the bubble controller or the services. applicationDidFinishLaunching() has
 * to run first, as it makes the controller; until then the handlers that need one do nothing and a
 * gesture's request is turned down. The updater is settled before the menu is built, because the
 * menu takes its update entry from m_updaterStarted at that moment. The icon is drawn in code from
 * four coloured bars.
 */
#include "tarnbolt/app/TarnboltApp.h"

#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/StartupServices.h"
#include "tarnbolt/designkit/DesignSystem.h"

#include "util/log/Log.h"

#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

namespace tarnbolt {

namespace {

// The logo's side in device-independent pixels; makeStatusBarLogo() multiplies it by each scale.
constexpr int kLogoSize = 18;

} // namespace

AppDelegate::AppDelegate(StartupServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    m_services.enforceLoginItemOptIn();
    m_services.subscribeCrashDiagnostics();
    m_services.activateApplication();
    m_bubbleController = m_services.makeBubbleController();
    BubbleController &controller = *m_bubbleController;
    // Both actions are set before the bubble or the onboarding is shown below, so whatever appears
    // already has them.
    controller.setQuitAction([this] { m_services.quit(); });
    controller.setShowGestures([this] { m_services.showGestures(); });

    m_services.becomeNotificationDelegate();
    m_services.registerRoutineNotificationCategories();

    if (m_services.onboardingComplete())
        controller.showBubbleIfWanted();
    else
        controller.showOnboarding();

    // Must stay ahead of setupStatusItem(), which reads m_updaterStarted once; the other way round
    // the menu would lack its update entry even with a running updater.
    startUpdaterIfConfigured();
    setupStatusItem(controller);
    m_services.applyClipboardHistorySetting();

    m_services.setGestureRunCommand([this](const QString &request) { return runGestureCommand(request); });
    controller.setUpVoice();
    // The callback is handed to a service that may keep it longer than the controller lives. The
    // QPointer turns null when the controller is destroyed, and a tap then does nothing.
    QPointer<BubbleController> weakController(&controller);
    m_services.setVoiceOnTap([weakController] {
        if (weakController)
            weakController->toggleVoice();
    });
    // The gesture command and the tap callback are in place before these settings are applied, so
    // a tap or gesture that follows at once finds its handler.
    m_services.applyVoiceSettings();
    m_services.applyGestures();
    m_services.gatherStartupNotices(controller.model());
    platform::logLine(QStringLiteral("started"));
}

// Returns the reason when the request is turned down, and nothing when it was handed to the
// controller.
std::optional<QString> AppDelegate::runGestureCommand(const QString &request)
{
    if (!m_bubbleController)
        return QStringLiteral("Tarnbolt isn’t ready yet.");
    TarnboltModel &model = m_bubbleController->model();
    if (model.isWorking())
        return QStringLiteral("Tarnbolt is busy with another task");
    // Set after the busy test and before the run: a refused gesture must not leave the flag behind
    // for a later run that did not come from a gesture.
    model.nextRunFromGesture = true;
    m_bubbleController->runFromMenuBar(request);
    return std::nullopt;
}

// Accepts a configuration only if the feed and the key are both real strings, the feed's scheme is
// http or https in any letter case, neither holds a double underscore, and the key is not blank. A
// key of three spaces fails, for example, as does one stored as a number.
bool AppDelegate::hasUpdaterConfiguration(const std::optional<QVariantMap> &info)
{
    if (!info)
        return false;
    const QVariant feedValue = info->value(kUpdateFeedKey);
    const QVariant keyValue = info->value(kUpdatePublicKeyKey);
    // Compares the stored types, because toString() would also turn a number into text and let it
    // pass.
    if (feedValue.typeId() != QMetaType::QString || keyValue.typeId() != QMetaType::QString)
        return false;
    const QString feed = feedValue.toString();
    const QString key = keyValue.toString();
    const QString scheme = QUrl(feed, QUrl::StrictMode).scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return false;
    // Two underscores mark a build placeholder that was never filled in.
    if (feed.contains(QLatin1String("__")) || key.contains(QLatin1String("__")))
        return false;
    return !key.trimmed().isEmpty();
}

void AppDelegate::startUpdaterIfConfigured()
{
    if (!hasUpdaterConfiguration(m_services.updaterConfiguration()))
        return;
    m_updaterStarted = m_services.startUpdater();
}

void AppDelegate::checkForUpdates()
{
    // Asked again at each call, since an updater that has started may still be unable to check at
    // this moment.
    if (!m_updaterStarted || !m_services.updaterCanCheckNow())
        return;
    m_services.checkForUpdates();
}

void AppDelegate::showStatusIcon()
{
    m_services.statusItem().show(makeStatusBarLogo(), QStringLiteral("Tarnbolt"));
}

void AppDelegate::setupStatusItem(BubbleController &controller)
{
    platform::StatusItem &item = m_services.statusItem();
    if (!item.isVisible())
        showStatusIcon();
    // The item belongs to the services and can be the same one on a second call. A doubled
    // connection would handle one click twice, opening the panel and closing it again.
    connect(&item, &platform::StatusItem::clicked, this, &AppDelegate::statusItemClicked, Qt::UniqueConnection);
    controller.setStatusButton(&item);

    // Assigning a new menu deletes any earlier one, so a second call does not pile up entries.
    m_statusMenu = std::make_unique<QMenu>();
    QMenu &menu = *m_statusMenu;
    DesignKit::styleMenu(menu);
    menu.addAction(QStringLiteral("Open Tarnbolt"), this, &AppDelegate::openTarnbolt);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Show Bubble"), this, &AppDelegate::showBubble);
    menu.addAction(QStringLiteral("Hide Bubble"), this, &AppDelegate::hideBubble);
    menu.addSeparator();
    if (m_updaterStarted) {
        menu.addAction(QStringLiteral("Check for Updates..."), this, &AppDelegate::checkForUpdates);
        menu.addSeparator();
    }
    menu.addAction(QStringLiteral("Welcome Tour…"), this, &AppDelegate::showWelcomeTour);
    menu.addAction(QStringLiteral("Gestures…"), this, &AppDelegate::showGestures);
    menu.addAction(QStringLiteral("Settings…"), this, &AppDelegate::showSettings);
    menu.addAction(QStringLiteral("Tarnbolt Help"), this, &AppDelegate::showHelp);
    menu.addAction(QStringLiteral("Contact Support…"), this, &AppDelegate::contactSupport);
    menu.addSeparator();
    QAction *quit = menu.addAction(QStringLiteral("Quit Tarnbolt"), this, &AppDelegate::quitApp);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void AppDelegate::statusItemClicked(platform::StatusItem::Click click)
{
    using Click = platform::StatusItem::Click;
    // A left click with Control counts as a right click. Before the menu exists, either one falls
    // through and toggles the panel.
    if (m_statusMenu && (click == Click::Right || click == Click::LeftWithControl)) {
        m_services.statusItem().popUpMenu(m_statusMenu.get());
        return;
    }
    if (!m_bubbleController)
        return;
    if (m_bubbleController->isMenuBarPanelVisible())
        m_bubbleController->closeMenuBarPanel();
    else
        m_bubbleController->showMenuBarPanel();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    // Without a controller nothing is shown, yet the answer is still true.
    if (m_bubbleController) {
        if (m_services.statusItem().isVisible()) {
            m_bubbleController->showMenuBarPanel();
        } else {
            // Never leave the user without a surface.
            m_bubbleController->setBubbleVisible(true);
            m_bubbleController->openPrompt(true);
        }
    }
    return true;
}

void AppDelegate::openTarnbolt()
{
    if (m_bubbleController)
        m_bubbleController->showMenuBarPanel();
}

void AppDelegate::showBubble()
{
    if (m_bubbleController)
        m_bubbleController->setBubbleVisible(true);
}

void AppDelegate::hideBubble()
{
    if (m_bubbleController)
        m_bubbleController->setBubbleVisible(false);
}

void AppDelegate::showWelcomeTour()
{
    if (m_bubbleController)
        m_bubbleController->showOnboarding();
}

void AppDelegate::showSettings()
{
    if (m_bubbleController)
        m_bubbleController->showSettingsPage();
}

void AppDelegate::showHelp()
{
    m_services.showHelp();
}

void AppDelegate::contactSupport()
{
    m_services.contactSupport();
}

void AppDelegate::showGestures()
{
    m_services.showGestures();
}

void AppDelegate::quitApp()
{
    m_services.quit();
}

// Lays out four bars of equal height, top to bottom, inside an inset square. For bounds of 18 by
// 18 the inset is 2.52, the inner side 12.96, each gap 1.296 and each bar (12.96 - 3.888) / 4 =
// 2.268 high. The last bar starts at 2.52 + 6.804 + 3.888 = 13.212 and ends at 15.48, exactly on
// the inner bottom edge.
QList<AppDelegate::LogoBar> AppDelegate::statusBarLogoBars(const QRectF &bounds)
{
    struct BarStyle {
        double red, green, blue, xFraction, widthFraction;
    };
    // Offset and width are shares of the inner width; their sum must not pass 1, or the bar would
    // leave the inner area. The largest sum here is 0.85.
    static constexpr BarStyle styles[4] = {
        {0.90, 0.30, 0.24, 0.10, 0.75},
        {0.55, 0.76, 0.22, 0.00, 0.60},
        {0.20, 0.60, 0.86, 0.15, 0.70},
        {0.95, 0.77, 0.20, 0.00, 0.45},
    };

    const qreal inset = 0.14 * bounds.width();
    const QRectF inner = bounds.adjusted(inset, inset, -inset, -inset);
    const qreal gap = 0.1 * inner.height();
    const qreal barHeight = (inner.height() - 3 * gap) / 4;
    const qreal radius = 0.3 * barHeight;

    QList<LogoBar> bars;
    for (int i = 0; i < 4; ++i) {
        const BarStyle &style = styles[i];
        // Bar i sits i bars and i gaps below the inner top edge (y grows downwards here).
        const qreal top = inner.top() + barHeight * i + gap * i;
        const QRectF rect(inner.left() + inner.width() * style.xFraction, top, inner.width() * style.widthFraction,
                          barHeight);
        bars.append({rect, radius, QColor::fromRgbF(style.red, style.green, style.blue, 1.0)});
    }
    return bars;
}

QIcon AppDelegate::makeStatusBarLogo()
{
    QIcon icon;
    for (const int scale : {1, 2, 3}) {
        QPixmap pixmap(kLogoSize * scale, kLogoSize * scale);
        // Lets the painter work in the same 18 by 18 units at every scale. Without it the logo
        // would fill only the top left quarter of the 36-pixel picture.
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's content is undefined, so it is cleared before the bars are drawn.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (const LogoBar &bar : statusBarLogoBars(QRectF(0, 0, kLogoSize, kLogoSize))) {
            painter.setBrush(bar.color);
            painter.drawRoundedRect(bar.rect, bar.radius, bar.radius);
        }
        // The painter has to let go of the pixmap before the icon takes its copy.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace tarnbolt
