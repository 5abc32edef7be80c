/*
 * Doubles for the start-up code that append a text entry to one string list as calls arrive, so a
 * test can compare the whole sequence at once. The services object owns the list and hands a
 * reference to it to the controller it makes, which puts entries from both objects in a single
 * order. Some controller calls go on to the real base class after logging, while others stop at
 * the log entry. Tests set the public answer fields before start-up runs, then read the log and
 * the stored callbacks afterwards.
 */
#pragma once

// A start-up seam and a window hub that write every call into one shared log,
// so that tests can compare the order of the start-up steps.

#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/app/StartupServices.h"

#include "platform/statusitem/StatusItem.h"

#include <QStringList>

namespace tarnbolt::test {

class RecordingBubbleController final : public BubbleController {
public:
    // Keeps a reference and not a copy, so the list must outlive the controller. The entry is
    // added once the base constructor has finished.
    explicit RecordingBubbleController(QStringList &log)
        : m_log(log)
    {
        m_log.append(QStringLiteral("BubbleController.init"));
    }

    // The comma operator logs first and then calls the base, so anything the base call logs in
    // turn lands after this entry.
    void showBubbleIfWanted() override { record("showBubbleIfWanted"), BubbleController::showBubbleIfWanted(); }
    void setBubbleVisible(bool visible) override
    {
        record(visible ? "setBubbleVisible(true)" : "setBubbleVisible(false)");
        BubbleController::setBubbleVisible(visible);
    }
    // Logged only, with no base call, so no onboarding behaviour from the base class runs in a
    // test.
    void showOnboarding() override { record("showOnboarding"); }
    void openPrompt(bool capture) override { record(capture ? "openPrompt(capture)" : "openPrompt"); }
    void runFromMenuBar(const QString &text) override
    {
        // The text becomes part of the entry: "hi" is logged as "runFromMenuBar(hi)".
        m_log.append(QStringLiteral("runFromMenuBar(%1)").arg(text));
        BubbleController::runFromMenuBar(text);
    }
    void showMenuBarPanel() override { record("showMenuBarPanel"), BubbleController::showMenuBarPanel(); }
    void showSettingsPage() override { record("showSettingsPage"), BubbleController::showSettingsPage(); }
    void closeMenuBarPanel() override { record("closeMenuBarPanel"), BubbleController::closeMenuBarPanel(); }
    void setStatusButton(platform::StatusItem *item) override
    {
        record("setStatusButton");
        BubbleController::setStatusButton(item);
    }
    void setUpVoice() override { record("setUpVoice"); }
    void toggleVoice() override { record("toggleVoice"); }

private:
    void record(const char *what) { m_log.append(QLatin1String(what)); }
    QStringList &m_log;
};

class RecordingStartupServices final : public StartupServices {
public:
    QStringList log;
    platform::FakeStatusItem status;
    bool onboardingDone = true;
    // Empty by default, so updaterConfiguration() reports no configuration unless a test fills
    // this in.
    std::optional<QVariantMap> updaterInfo;
    bool updaterStarts = true;
    // Empty until setGestureRunCommand() runs; calling it earlier throws std::bad_function_call.
    // The same holds for voiceTap and setVoiceOnTap().
    std::function<std::optional<QString>(const QString &)> gestureCommand;
    std::function<void()> voiceTap;

    void enforceLoginItemOptIn() override { record("LaunchAtLogin.enforceOptIn"); }
    void subscribeCrashDiagnostics() override { record("CrashReportCollector.subscribe"); }
    void activateApplication() override { record("activate"); }
    std::unique_ptr<BubbleController> makeBubbleController() override
    {
        // The controller writes to this object's log, so it must be destroyed before these
        // services are.
        return std::make_unique<RecordingBubbleController>(log);
    }
    void becomeNotificationDelegate() override { record("notificationDelegate"); }
    void registerRoutineNotificationCategories() override { record("RoutineNotifier.registerCategories"); }
    // Answers from the field without a log entry, so expected sequences must leave it out, as with
    // updaterCanCheckNow() and statusItem().
    bool onboardingComplete() override { return onboardingDone; }
    std::optional<QVariantMap> updaterConfiguration() override
    {
        record("updaterConfiguration");
        return updaterInfo;
    }
    bool startUpdater() override
    {
        record("startUpdater");
        return updaterStarts;
    }
    bool updaterCanCheckNow() override { return true; }
    void checkForUpdates() override { record("checkForUpdates"); }
    platform::StatusItem &statusItem() override { return status; }
    void applyClipboardHistorySetting() override { record("ClipboardHistory.applySetting"); }
    void setGestureRunCommand(std::function<std::optional<QString>(const QString &)> command) override
    {
        record("GestureController.runCommand");
        gestureCommand = std::move(command);
    }
    void setVoiceOnTap(std::function<void()> onTap) override
    {
        record("VoiceInput.onTap");
        voiceTap = std::move(onTap);
    }
    void applyVoiceSettings() override { record("VoiceInput.applySettings"); }
    void applyGestures() override { record("GestureController.apply"); }
    void showHelp() override { record("HelpWindow.show"); }
    void contactSupport() override { record("HelpWindow.contactSupport"); }
    void showGestures() override { record("GesturesWindow.show"); }
    void quit() override { record("quit"); }

private:
    void record(const char *what) { log.append(QLatin1String(what)); }
};

} // namespace tarnbolt::test
