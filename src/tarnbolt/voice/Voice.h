#pragma once

#include "platform/audio/AudioInput.h"
#include "platform/input/KeyWatch.h"
#include "platform/speech/Speech.h"
#include "tarnbolt/voice/VoiceKeys.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tarnbolt {

// Spoken requests: a tap of the chosen voice key starts listening, the text
// heard fills the prompt as it grows, and the final text is handed on when
// the user pauses, taps again or reaches the time cap: to be sent when the
// recogniser is sure of it, else as a draft; Esc cancels.
class VoiceInput : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QString key READ keyId WRITE setKeyId NOTIFY keyChanged)
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY phaseChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY phaseChanged)
    Q_PROPERTY(QString transcript READ transcript NOTIFY transcriptChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
public:
    enum class Phase { idle, preparing, listening, finishing, done, problem };

    static constexpr std::chrono::milliseconds watchdogTick{200};
    static constexpr std::chrono::milliseconds pauseToFinish{1800};
    static constexpr std::chrono::milliseconds sessionCap{60000};
    static constexpr std::chrono::milliseconds silenceToFail{7000};
    // How long the microphone may take to send its first sound.
    static constexpr std::chrono::milliseconds soundToArrive{5000};
    // What the microphone hears before the recogniser is ready is kept for
    // it, at most the latest 10 s.
    static constexpr qsizetype maximumPreRollSamples = platform::kSpeechSampleRate * 10;
    static constexpr double loudLevel = 0.3;
    static constexpr std::chrono::milliseconds doneShownFor{1000};
    static constexpr std::chrono::milliseconds problemShownFor{2500};
    static constexpr int maximumHints = 100;
    static inline const QString enabledKey = QStringLiteral("tarnbolt.voiceEnabled");
    static inline const QString keyKey = QStringLiteral("tarnbolt.voiceKey");

    static VoiceInput &shared();

    // Reads the settings; the program has one (`shared`).
    explicit VoiceInput(QObject *parent = nullptr);
    ~VoiceInput() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    VoiceKey key() const { return m_key; }
    void setKey(VoiceKey key);
    QString keyId() const { return m_key.id(); }
    void setKeyId(const QString &id);

    Phase phase() const { return m_phase; }
    QString phaseName() const;
    QString problem() const { return m_problem; }
    bool isActive() const;
    QString transcript() const { return m_transcript; }
    double level() const { return m_level; }

    std::function<void()> onTap;                          // the voice key was tapped
    std::function<void(const QString &)> onTranscript;    // the live transcript changed
    std::function<void(const QString &)> onRequest;       // the final text the recogniser is sure of, to send
    // The final text the recogniser is not sure of: left for the user to
    // read, send with Return or clear with Esc; never sent by the session.
    std::function<void(const QString &)> onDraft;
    std::function<void()> onCancel;                       // a session ended without sending
    // The names of the user's gestures' actions and of the user's own
    // shortcuts, for the recogniser's hints.
    std::function<QStringList()> gestureTitles;
    std::function<QStringList()> shortcutLabels;

    // Arms the chosen voice key when voice input is on; cancels a session when it is off.
    Q_INVOKABLE void applySettings();
    // Starts a session unless one is active.
    Q_INVOKABLE void start();
    // Ends a listening session and hands on its text.
    Q_INVOKABLE void finish();
    VoiceKeyWatcher &watcher() { return m_watcher; }

    // Phrases the recogniser is told to expect: fixed ones, the running
    // applications' names, the gestures' titles, the shortcuts' labels; first
    // of each, at most 100.
    QStringList hints() const;
    static QStringList hints(const QStringList &applications, const QStringList &gestureTitles);

public Q_SLOTS:
    // Stops an active session without handing anything on.
    void cancel();

Q_SIGNALS:
    void enabledChanged();
    void keyChanged();
    void phaseChanged();
    void transcriptChanged();
    void levelChanged();

private:
    QCoro::Task<> begin();
    QCoro::Task<> finishing();
    void setPhase(Phase phase, const QString &problem = {});
    void captured(const platform::Samples &samples);
    void startListening();
    void measured(double level);
    void heard(const QString &text);
    void check();
    void stopMicrophone();
    void fail(const QString &message);
    std::chrono::milliseconds now() const;

    bool m_enabled = true;
    VoiceKey m_key;
    VoiceKeyWatcher m_watcher;
    Phase m_phase = Phase::idle;
    QString m_problem;
    QString m_transcript;
    double m_level = 0;
    std::unique_ptr<platform::Transcription> m_transcription;
    std::unique_ptr<platform::AudioInput::Capture> m_capture;
    std::chrono::milliseconds m_lastHeard{0};
    std::chrono::milliseconds m_startedAt{0};
    bool m_soundHeard = false; // loud input in this session
    bool m_soundArrived = false; // the microphone has sent sound in this session
    platform::Samples m_preRoll; // heard before the recogniser was ready
    std::chrono::milliseconds m_preparingSince{0};
    QTimer m_watchdog;
    std::unique_ptr<platform::KeyWatch::Monitor> m_escape;
    std::unique_ptr<platform::KeyWatch::Monitor> m_localEscape;
    int m_session = 0; // counts sessions, so a delayed reset knows its own
};

} // namespace tarnbolt
