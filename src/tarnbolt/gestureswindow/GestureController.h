#pragma once

#include "gesturekit/GestureEngine.h"
#include "gesturekit/GestureStore.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt {

// The application's side of letter gestures: owns the one engine and the
// one store, keeps the gesture settings, decides in `apply` alone whether
// capture runs and in which mode, and carries out a letter's action.
class GestureController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QString trigger READ triggerId WRITE setTriggerId NOTIFY triggerChanged)
    Q_PROPERTY(bool isPracticing READ isPracticing WRITE setPracticing NOTIFY practicingChanged)
    Q_PROPERTY(bool isTrusted READ isTrusted NOTIFY trustedChanged)
    Q_PROPERTY(bool isRecording READ isRecording WRITE setRecording NOTIFY recordingChanged)
public:
    static constexpr int trustPollMs = 1500;
    static inline const QString enabledKey = QStringLiteral("tarnbolt.gesturesEnabled");
    static inline const QString triggerKey = QStringLiteral("tarnbolt.gestureTrigger");

    // The one controller, with its store in the program's data folder.
    static GestureController &shared();

    // A controller whose store lives in `directory`; the program has one (`shared`).
    explicit GestureController(const QString &directory, QObject *parent = nullptr);
    ~GestureController() override;

    gestures::GestureStore &store() { return *m_store; }
    gestures::GestureEngine &engine() { return m_engine; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    gestures::GestureTriggerKey trigger() const { return m_trigger; }
    void setTrigger(gestures::GestureTriggerKey trigger);
    QString triggerId() const { return m_trigger.id(); }
    void setTriggerId(const QString &id);
    bool isPracticing() const { return m_practicing; }
    void setPracticing(bool practicing);
    bool isTrusted() const { return m_trusted; }
    bool isRecording() const { return m_recording; }
    void setRecording(bool recording);

    // Starts a request; answers nothing when it started, else why not. Set by the hub.
    std::function<std::optional<QString>(const QString &)> runCommand;
    // Receives each stroke while the editor records. Call `apply` after setting or clearing it.
    std::function<void(const gestures::Stroke &)> recorder;
    // Called when the desktop's trust changes (the voice key is re-armed then).
    std::function<void()> onTrustChanged;

    // The one switch of capture: started while gestures are on, practice runs
    // or the editor records, and the desktop lets us watch; mode to match.
    // While trust is missing, a 1.5 s poll re-applies.
    Q_INVOKABLE void apply();
    Q_INVOKABLE void refreshTrust();
    Q_INVOKABLE void requestAccess();
    bool isPolling() const { return m_trustTimer.isActive(); }

    // Carries out an action; answers a failure to show, or nothing.
    std::optional<QString> run(const gestures::GestureAction &action);
    // What the pad shows while `letter` is being guessed: nothing unless an
    // enabled gesture has it.
    std::optional<gestures::GestureBadge> badge(const QString &letter);
    gestures::GestureEngine::Outcome perform(const QString &letter);

    // The icons of an action's installed applications, in order.
    static QList<QImage> icons(const gestures::GestureAction &action);
    // An application's display name cleaned up: no ".app", no "Microsoft ", "zoom.us" as "Zoom".
    static QString friendlyName(const QString &name);

Q_SIGNALS:
    void enabledChanged();
    void triggerChanged();
    void practicingChanged();
    void trustedChanged();
    void recordingChanged();

private:
    std::unique_ptr<gestures::GestureStore> m_store;
    gestures::GestureEngine m_engine;
    bool m_enabled = false;
    gestures::GestureTriggerKey m_trigger;
    bool m_practicing = false;
    bool m_trusted = false;
    bool m_recording = false;
    QTimer m_trustTimer;
};

} // namespace tarnbolt
