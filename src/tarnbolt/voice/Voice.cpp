/*
 * Runs one spoken session at a time as a small state machine shared by coroutines, microphone
 * callbacks and a watchdog timer. `start()` enters preparing and calls `begin()`, which opens the
 * microphone and awaits the recogniser; `captured()` stores or forwards the sound, and
 * `startListening()` moves on once both sides are ready. From then on `check()` ends the session
 * on a pause, on silence or at the cap, and `finishing()` awaits the last words before handing the
 * text on. `cancel()` and `fail()` are the early exits. `m_session` ties late continuations and
 * timers to the session that made them.
 */
#include "tarnbolt/voice/Voice.h"

#include "platform/settings/SettingsStore.h"
#include "platform/workspace/Workspace.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "util/time/Clock.h"

#include <QPointer>
#include <QSet>

#include <utility>

namespace tarnbolt {

using namespace std::chrono_literals;

namespace {

// These come first in `hints()`, so the limit of 100 never cuts them; being 11 different phrases,
// they leave room for 89 others.
const QStringList kFixedHints{"Tarnbolt", "fill this form", "WhatsApp", "Slack",     "Outlook", "Teams",
                              "Zoom",     "Desktop",        "Downloads", "screenshots", "CV"};

} // namespace

VoiceInput &VoiceInput::shared()
{
    // Allocated once and never deleted, so the destructor does not run for this instance at
    // program exit.
    static VoiceInput *voice = [] {
        auto *made = new VoiceInput;
        made->gestureTitles = [] {
            QStringList titles;
            for (const gestures::LetterGesture &gesture : GestureController::shared().store().gestures())
                titles.append(gestures::title(gesture.action));
            return titles;
        };
        return made;
    }();
    return *voice;
}

// Missing settings mean enabled, and a missing or unknown key id means a double tap of Alt. The
// key is not armed here: nothing is watched until `applySettings()` runs.
VoiceInput::VoiceInput(QObject *parent)
    : QObject(parent)
{
    platform::SettingsStore &settings = platform::SettingsStore::shared();
    m_enabled = settings.boolValue(enabledKey).value_or(true);
    m_key = VoiceKey::fromId(settings.stringValue(keyKey).value_or(QString())).value_or(VoiceKey::doubleOption);
    m_lastHeard = m_startedAt = now();
    m_watchdog.setInterval(watchdogTick);
    connect(&m_watchdog, &QTimer::timeout, this, &VoiceInput::check);
}

VoiceInput::~VoiceInput()
{
    m_watcher.stop();
    stopMicrophone();
}

std::chrono::milliseconds VoiceInput::now() const
{
    return platform::Clock::shared().monotonic();
}

void VoiceInput::setEnabled(bool enabled)
{
    m_enabled = enabled;
    platform::SettingsStore::shared().setValue(enabledKey, enabled);
    Q_EMIT enabledChanged();
    applySettings();
}

void VoiceInput::setKey(VoiceKey key)
{
    const bool changed = !(key == m_key);
    m_key = key;
    if (changed) {
        platform::SettingsStore::shared().setValue(keyKey, key.id());
        Q_EMIT keyChanged();
    }
    applySettings();
}

// An unknown id is ignored: the current key stays and no signal is sent.
void VoiceInput::setKeyId(const QString &id)
{
    if (const std::optional<VoiceKey> key = VoiceKey::fromId(id))
        setKey(*key);
}

QString VoiceInput::phaseName() const
{
    switch (m_phase) {
    case Phase::idle:
        return QStringLiteral("idle");
    case Phase::preparing:
        return QStringLiteral("preparing");
    case Phase::listening:
        return QStringLiteral("listening");
    case Phase::finishing:
        return QStringLiteral("finishing");
    case Phase::done:
        return QStringLiteral("done");
    case Phase::problem:
        return QStringLiteral("problem");
    }
    return {};
}

// Done and problem do not count as active, so a new session may start while the last one's outcome
// is still on show.
bool VoiceInput::isActive() const
{
    return m_phase == Phase::preparing || m_phase == Phase::listening || m_phase == Phase::finishing;
}

// Leaving out `problem` clears the previous message, so each phase change also settles what the
// problem property reads.
void VoiceInput::setPhase(Phase phase, const QString &problem)
{
    m_phase = phase;
    m_problem = problem;
    Q_EMIT phaseChanged();
}

void VoiceInput::applySettings()
{
    m_watcher.key = m_key;
    QPointer<VoiceInput> self(this);
    // Looks up `onTap` at the moment of the tap, so it may be set or replaced after the key is
    // armed.
    m_watcher.onTap = [self] {
        if (self && self->onTap)
            self->onTap();
    };
    // The watcher's `start()` does nothing while it is watching, so stopping first gives a fresh
    // watch and drops a tap half made with the previous key.
    m_watcher.stop();
    if (m_enabled)
        m_watcher.start();
    else
        cancel();
}

void VoiceInput::start()
{
    if (isActive())
        return;
    // Must change before `begin()` copies it: a `begin()` or `finishing()` still waiting from an
    // earlier session then sees a different number and gives up.
    ++m_session;
    m_transcript.clear();
    Q_EMIT transcriptChanged();
    m_level = 0;
    Q_EMIT levelChanged();
    setPhase(Phase::preparing);
    begin();
}

// Duplicates are found without regard to case and the first spelling wins: an application named
// "slack" adds nothing after the fixed "Slack". Order matters, as whatever comes after the 100th
// kept phrase is dropped.
QStringList VoiceInput::hints(const QStringList &applications, const QStringList &gestureTitles)
{
    QStringList all = kFixedHints;
    for (const QString &name : applications)
        all.append(GestureController::friendlyName(name));
    all += gestureTitles;
    QStringList kept;
    QSet<QString> seen;
    for (const QString &phrase : all) {
        const QString folded = phrase.toLower();
        if (phrase.isEmpty() || seen.contains(folded))
            continue;
        seen.insert(folded);
        kept.append(phrase);
        if (kept.size() == maximumHints)
            break;
    }
    return kept;
}

QStringList VoiceInput::hints() const
{
    QStringList running;
    const auto applications = platform::Workspace::shared().runningApplications();
    for (const platform::WorkspaceApplication &application : applications.value_or(QList<platform::WorkspaceApplication>{})) {
        if (!application.localizedName.isEmpty())
            running.append(application.localizedName);
    }
    QStringList named = gestureTitles ? gestureTitles() : QStringList();
    if (shortcutLabels)
        named += shortcutLabels();
    return hints(running, named);
}

QCoro::Task<> VoiceInput::begin()
{
    QPointer<VoiceInput> self(this);
    const int session = m_session;
    // The desktop asks no permission for the microphone or for recognition
    // that runs on this computer.
    if (!platform::AudioInput::shared().hasInput()) {
        fail(QStringLiteral("No microphone found."));
        co_return;
    }
    // The microphone opens at once and what it hears while the recogniser
    // gets ready is kept for it: the first words are not lost to loading.
    m_preRoll.clear();
    // Cleared before the capture starts, because its callback sets both flags again.
    m_soundArrived = false;
    m_soundHeard = false;
    m_capture = platform::AudioInput::shared().start([self](const platform::Samples &samples) {
        if (self)
            self->captured(samples);
    });
    if (!m_capture) {
        fail(QStringLiteral("Couldn’t start the microphone."));
        co_return;
    }
    m_preparingSince = now();
    m_watchdog.start();
    const QStringList phrases = hints();
    std::unique_ptr<platform::Transcription> transcription = co_await platform::SpeechRecognizer::shared().make(phrases);
    // `self` is tested first, since no member may be read once the object is gone. The session
    // number catches a cancel followed by a new start, the phase a cancel alone; a recogniser that
    // arrives too late is destroyed with the local.
    if (!self || m_session != session || m_phase != Phase::preparing)
        co_return;
    if (!transcription) {
        fail(QStringLiteral("Speech recognition isn’t available right now."));
        co_return;
    }
    m_transcription = std::move(transcription);
    m_transcription->onText = [self](const QString &text) {
        if (self)
            self->heard(text);
    };
    // Handed over before any newer block can be appended, so the recogniser gets the sound in the
    // order it was spoken. The exchange leaves the buffer empty.
    if (!m_preRoll.isEmpty())
        m_transcription->append(std::exchange(m_preRoll, {}));
    startListening();
}

void VoiceInput::captured(const platform::Samples &samples)
{
    if (!isActive() || m_phase == Phase::finishing)
        return;
    m_soundArrived = true;
    if (m_transcription) {
        m_transcription->append(samples);
    } else {
        m_preRoll += samples;
        // Drops the oldest samples: with 12 s waiting, the first 2 s go and the latest 10 s stay.
        if (m_preRoll.size() > maximumPreRollSamples)
            m_preRoll.remove(0, m_preRoll.size() - maximumPreRollSamples);
    }
    // Measured before the phase may change, so that a loud first block has already set
    // `m_soundHeard` when `startListening()` looks at it.
    measured(platform::audio::loudness(samples));
    startListening();
}

void VoiceInput::startListening()
{
    // Listening is shown once the recogniser is ready and the microphone's
    // sound is coming: a device takes a moment to start recording, and what
    // is said before that is lost.
    if (m_phase != Phase::preparing || !m_transcription || !m_soundArrived)
        return;
    setPhase(Phase::listening);
    // The 60 s cap counts from here, so time spent preparing does not use it up.
    m_startedAt = now();
    // Without loud sound so far, `m_lastHeard` may date from an earlier session and would end this
    // one at once. After loud sound it is kept: if the user last spoke at 1000 ms and listening
    // begins at 3000 ms, the 1800 ms pause has already passed and the next check finishes.
    if (!m_soundHeard)
        m_lastHeard = m_startedAt;
    QPointer<VoiceInput> self(this);
    const auto onEscape = [self] {
        if (self)
            self->cancel();
    };
    m_escape = platform::KeyWatch::shared().watchUserEscape(platform::KeyWatch::Scope::global, onEscape);
    m_localEscape = platform::KeyWatch::shared().watchUserEscape(platform::KeyWatch::Scope::local, onEscape);
}

void VoiceInput::measured(double level)
{
    m_level = level;
    Q_EMIT levelChanged();
    // Loud input puts off both the pause and the silence limit; a level of exactly 0.3 does not
    // count.
    if ((m_phase == Phase::preparing || m_phase == Phase::listening) && level > loudLevel) {
        m_lastHeard = now();
        m_soundHeard = true;
    }
}

void VoiceInput::heard(const QString &text)
{
    // Still accepts text while finishing, when the final words come in. A repeat of the same text
    // is ignored and so does not prolong the pause.
    if (!isActive() || text.isEmpty() || text == m_transcript)
        return;
    m_transcript = text;
    m_lastHeard = now();
    Q_EMIT transcriptChanged();
    if (onTranscript)
        onTranscript(text);
}

void VoiceInput::check()
{
    const auto t = now();
    // A device that never sends sound is as good as none.
    if (m_phase == Phase::preparing && m_transcription && !m_soundArrived && t - m_preparingSince > soundToArrive) {
        fail(QStringLiteral("Couldn’t start the microphone."));
        return;
    }
    if (m_phase != Phase::listening)
        return;
    const bool capped = t - m_startedAt > sessionCap;
    if (!m_transcript.isEmpty()) {
        // With text, both the pause and the cap finish normally. Ticks are 200 ms apart, so a
        // pause of 1800 ms is noticed up to about 200 ms late.
        if (t - m_lastHeard > pauseToFinish || capped)
            finish();
        return;
    }
    // Speech the recogniser has not put into words yet ends with the pause
    // too: its final words are sent, or the user hears that nothing was.
    if (m_soundHeard && !capped && t - m_lastHeard > pauseToFinish) {
        finish();
        return;
    }
    // Without any text a session ends after 7 s without loud input, and, so
    // that steady noise cannot keep the microphone open, at the cap too.
    if (t - m_lastHeard > silenceToFail || capped)
        fail(QStringLiteral("Didn’t hear anything"));
}

void VoiceInput::finish()
{
    // A call while still preparing does nothing.
    if (m_phase != Phase::listening || !m_transcription)
        return;
    setPhase(Phase::finishing);
    stopMicrophone();
    finishing();
}

QCoro::Task<> VoiceInput::finishing()
{
    QPointer<VoiceInput> self(this);
    const int session = m_session;
    platform::Transcription *transcription = m_transcription.get();
    co_await transcription->finish();
    if (!self || m_session != session)
        co_return;
    // The pointer is followed only if it is still the current recogniser, and `sure` is read
    // before the reset destroys it.
    const bool sure = m_transcription.get() == transcription && transcription->sure;
    if (m_transcription.get() == transcription)
        m_transcription.reset();
    // Reached with another phase when the session was cancelled during the wait and no new one was
    // started.
    if (m_phase != Phase::finishing)
        co_return;
    const QString text = m_transcript.trimmed();
    if (text.isEmpty()) {
        fail(QStringLiteral("Didn’t hear anything"));
        co_return;
    }
    setPhase(Phase::done);
    if (sure) {
        if (onRequest)
            onRequest(text);
    } else if (onDraft) {
        onDraft(text);
    }
    // Uses the number copied before the wait, so a session started within this second, even from
    // the callbacks above, is left alone.
    QTimer::singleShot(doneShownFor, this, [this, session] {
        if (m_session == session && m_phase == Phase::done)
            setPhase(Phase::idle);
    });
}

void VoiceInput::cancel()
{
    if (!isActive())
        return;
    stopMicrophone();
    if (m_transcription) {
        m_transcription->cancel();
        // A finish still waiting holds on to it until it returns.
        m_transcription.release()->deleteLater();
    }
    setPhase(Phase::idle);
    if (onCancel)
        onCancel();
}

// Unlike `cancel()`, this does not call `onCancel`; the message stays for 2.5 s unless another
// session starts first.
void VoiceInput::fail(const QString &message)
{
    stopMicrophone();
    if (m_transcription) {
        m_transcription->cancel();
        m_transcription.release()->deleteLater();
    }
    setPhase(Phase::problem, message);
    const int session = m_session;
    QTimer::singleShot(problemShownFor, this, [this, session, message] {
        if (m_session == session && m_phase == Phase::problem && m_problem == message)
            setPhase(Phase::idle);
    });
}

// Also ends the watchdog and both Esc watches, but leaves `m_transcription` to the caller, as
// `finish()` still needs it. Calling it again is harmless.
void VoiceInput::stopMicrophone()
{
    m_watchdog.stop();
    m_escape.reset();
    m_localEscape.reset();
    m_capture.reset();
    m_preRoll.clear();
    if (m_level != 0) {
        m_level = 0;
        Q_EMIT levelChanged();
    }
}

} // namespace tarnbolt
