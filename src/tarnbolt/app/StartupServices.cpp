/*
 * Carries out the steps of the start-up sequence, mostly by passing them on to the program's
 * shared services. The object itself owns just the tray status item, made in the constructor and
 * lent out by reference, so it must outlive the users of that reference. The updater methods
 * consistently answer that there is no updater, and callbacks given to the setters are stored in
 * the shared objects, not here.
 */
#include "tarnbolt/app/StartupServices.h"

#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/StartupNotices.h"
#include "tarnbolt/backend/CrashReports.h"
#include "tarnbolt/gestureswindow/GesturesWindow.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/voice/Voice.h"
#include "tarnbolt/menubar/HelpView.h"
#include "tarnbolt/menubar/LaunchAtLogin.h"
#include "tarnbolt/notes/ClipboardHistory.h"
#include "tarnbolt/routines/RoutineNotifier.h"

#include "platform/settings/SettingsStore.h"
#include "platform/statusitem/StatusItem.h"

#include <QApplication>

namespace tarnbolt {

DefaultStartupServices::DefaultStartupServices()
    : m_statusItem(std::make_unique<platform::TrayStatusItem>())
{
}

// Defined here because the header only declares StatusItem, and the unique_ptr needs the whole
// type to delete it.
DefaultStartupServices::~DefaultStartupServices() = default;

void DefaultStartupServices::enforceLoginItemOptIn()
{
    LaunchAtLogin::enforceOptIn();
}

void DefaultStartupServices::subscribeCrashDiagnostics()
{
    platform::CrashDiagnosticManager::shared().add(&CrashReportCollector::shared());
}

void DefaultStartupServices::activateApplication()
{
    // A regular application that lives on when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
}

std::unique_ptr<BubbleController> DefaultStartupServices::makeBubbleController()
{
    return std::make_unique<BubbleController>();
}

void DefaultStartupServices::becomeNotificationDelegate()
{
    // Notification actions are answered by the routines' notifier.
}

void DefaultStartupServices::registerRoutineNotificationCategories()
{
    RoutineNotifier::registerCategories();
}

bool DefaultStartupServices::onboardingComplete()
{
    // A value that was never stored counts as not complete, so a first start leads to the
    // onboarding.
    return platform::SettingsStore::shared().boolValue(BubbleController::kOnboardingCompleteKey).value_or(false);
}

std::optional<QVariantMap> DefaultStartupServices::updaterConfiguration()
{
    // Linux installations are updated by the system's package manager: no
    // installation carries an update configuration of its own.
    return std::nullopt;
}

bool DefaultStartupServices::startUpdater()
{
    // False also keeps the update entry out of the status menu, should a configuration ever be
    // returned above.
    return false;
}

bool DefaultStartupServices::updaterCanCheckNow()
{
    return false;
}

void DefaultStartupServices::checkForUpdates()
{
}

platform::StatusItem &DefaultStartupServices::statusItem()
{
    return *m_statusItem;
}

void DefaultStartupServices::applyClipboardHistorySetting()
{
    ClipboardHistory::shared().applySetting();
}

void DefaultStartupServices::setGestureRunCommand(std::function<std::optional<QString>(const QString &)> command)
{
    // Replaces the command set before; whatever the function captures must live as long as it can
    // be called.
    GestureController::shared().runCommand = std::move(command);
}

void DefaultStartupServices::setVoiceOnTap(std::function<void()> onTap)
{
    VoiceInput::shared().onTap = std::move(onTap);
}

void DefaultStartupServices::applyVoiceSettings()
{
    VoiceInput::shared().applySettings();
}

void DefaultStartupServices::applyGestures()
{
    // A change of the desktop's trust re-arms the voice key.
    GestureController::shared().onTrustChanged = [] { VoiceInput::shared().applySettings(); };
    // Comes after the handler is set, so that a trust change reported during apply() already finds
    // it.
    GestureController::shared().apply();
}

void DefaultStartupServices::showHelp()
{
    HelpWindow::show();
}

void DefaultStartupServices::contactSupport()
{
    HelpWindow::contactSupport();
}

void DefaultStartupServices::showGestures()
{
    GesturesWindow::show();
}

void DefaultStartupServices::quit()
{
    // Asks the event loop to end with code 0 and returns at once, so the caller's remaining code
    // still runs.
    QCoreApplication::exit(0);
}

void DefaultStartupServices::gatherStartupNotices(TarnboltModel &model)
{
    StartupNotices::gather(model);
}

} // namespace tarnbolt
