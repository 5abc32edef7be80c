#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt {

class BubbleController;
class TarnboltModel;

namespace platform {
class StatusItem;
}

// What the start-up sequence and the status menu call on the rest of the
// program, in one place, so that the sequence can be checked step by step.
// `DefaultStartupServices` reaches the program's shared services.
class StartupServices {
public:
    virtual ~StartupServices() = default;

    virtual void enforceLoginItemOptIn() = 0;
    virtual void subscribeCrashDiagnostics() = 0;
    virtual void activateApplication() = 0;
    virtual std::unique_ptr<BubbleController> makeBubbleController() = 0;
    virtual void becomeNotificationDelegate() = 0;
    virtual void registerRoutineNotificationCategories() = 0;
    virtual bool onboardingComplete() = 0;

    // Software updates: the update configuration (feed address and signing
    // key), when the installation carries one.
    virtual std::optional<QVariantMap> updaterConfiguration() = 0;
    virtual bool startUpdater() = 0;
    virtual bool updaterCanCheckNow() = 0;
    virtual void checkForUpdates() = 0;

    virtual platform::StatusItem &statusItem() = 0;
    virtual void applyClipboardHistorySetting() = 0;
    virtual void setGestureRunCommand(std::function<std::optional<QString>(const QString &)> command) = 0;
    virtual void setVoiceOnTap(std::function<void()> onTap) = 0;
    virtual void applyVoiceSettings() = 0;
    virtual void applyGestures() = 0;

    virtual void showHelp() = 0;
    virtual void contactSupport() = 0;
    virtual void showGestures() = 0;
    virtual void quit() = 0;
    // What the user should hear of at start (no server, settings set aside,
    // running as root), given to the model's start-up notice.
    virtual void gatherStartupNotices(TarnboltModel &) {}
};

class DefaultStartupServices final : public StartupServices {
public:
    DefaultStartupServices();
    ~DefaultStartupServices() override;

    void enforceLoginItemOptIn() override;
    void subscribeCrashDiagnostics() override;
    void activateApplication() override;
    std::unique_ptr<BubbleController> makeBubbleController() override;
    void becomeNotificationDelegate() override;
    void registerRoutineNotificationCategories() override;
    bool onboardingComplete() override;
    std::optional<QVariantMap> updaterConfiguration() override;
    bool startUpdater() override;
    bool updaterCanCheckNow() override;
    void checkForUpdates() override;
    platform::StatusItem &statusItem() override;
    void applyClipboardHistorySetting() override;
    void setGestureRunCommand(std::function<std::optional<QString>(const QString &)> command) override;
    void setVoiceOnTap(std::function<void()> onTap) override;
    void applyVoiceSettings() override;
    void applyGestures() override;
    void showHelp() override;
    void contactSupport() override;
    void showGestures() override;
    void quit() override;
    void gatherStartupNotices(TarnboltModel &model) override;

private:
    std::unique_ptr<platform::StatusItem> m_statusItem;
};

} // namespace tarnbolt
