/*
 * Connects the gesture engine to the settings, the gesture store and the installed applications.
 * The setters record a choice, and those that bear on capture end in apply, which sets the
 * engine's mode and then starts or stops it. While capture runs, the engine calls back through the
 * functions set in the constructor: templates to compare with, badge for a guess and perform for a
 * finished letter. perform looks the letter up in the store and hands its action to run, whose
 * text, if there is one, is shown as a notice.
 */
#include "tarnbolt/gestureswindow/GestureController.h"

#include "platform/applications/ApplicationCatalogue.h"
#include "platform/input/InputMonitor.h"
#include "platform/settings/SettingsStore.h"
#include "util/paths/AppPaths.h"

#include <QPointer>

namespace tarnbolt {

using namespace gestures;

namespace {

// The brand violet: the trail's glow and the letter tile.
const QColor kViolet = QColor::fromRgbF(0.42f, 0.36f, 0.90f);

std::optional<platform::Application> installed(const QString &identifier)
{
    return platform::ApplicationCatalogue::shared().applicationForIdentifier(identifier);
}

} // namespace

GestureController &GestureController::shared()
{
    // Created on first use and never deleted, so references to it hold until the process ends.
    static GestureController *controller = new GestureController(platform::AppPaths::dataDir());
    return *controller;
}

// Only loads the settings and wires the engine. Capture does not start before the first call of
// apply.
GestureController::GestureController(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_store(std::make_unique<GestureStore>(directory))
{
    m_trusted = platform::InputMonitor::shared().canWatch();
    platform::SettingsStore &settings = platform::SettingsStore::shared();
    m_enabled = settings.boolValue(enabledKey).value_or(false);
    const QString stored = settings.stringValue(triggerKey).value_or(QString());
    // A missing or unknown stored value falls back to the option key.
    m_trigger = stored == QStringLiteral("control") ? GestureTriggerKey::control
                : stored == QStringLiteral("function") ? GestureTriggerKey::function
                                                        : GestureTriggerKey::option;
    m_engine.setTrigger(m_trigger);
    m_engine.setAccent(kViolet);

    m_trustTimer.setInterval(trustPollMs);
    connect(&m_trustTimer, &QTimer::timeout, this, &GestureController::apply);

    QPointer<GestureController> self(this);
    GestureStore *store = m_store.get();
    // The store belongs to this controller, so its plain pointer is used only after self has been
    // checked.
    m_engine.templates = [self, store] { return self ? store->activeTemplates() : QList<GestureTemplate>{}; };
    m_engine.describe = [self](const QString &letter) {
        return self ? self->badge(letter) : std::optional<GestureBadge>{};
    };
    m_engine.perform = [self](const QString &letter) -> GestureEngine::Outcome {
        if (!self)
            return GestureEngine::Notice{QStringLiteral("Gestures are off.")};
        return self->perform(letter);
    };
    m_engine.unassigned = [](const QString &letter) {
        return letter + QStringLiteral(" isn’t set up yet. Add it from the Tarnbolt menu.");
    };
}

GestureController::~GestureController() = default;

// Saved and announced even when the value is the same, and apply runs again each time.
void GestureController::setEnabled(bool enabled)
{
    m_enabled = enabled;
    platform::SettingsStore::shared().setValue(enabledKey, enabled);
    Q_EMIT enabledChanged();
    apply();
}

void GestureController::setTrigger(GestureTriggerKey trigger)
{
    m_trigger = trigger;
    platform::SettingsStore::shared().setValue(triggerKey, trigger.id());
    m_engine.setTrigger(trigger);
    Q_EMIT triggerChanged();
}

// An unknown id is ignored: the current trigger and the stored one both stay.
void GestureController::setTriggerId(const QString &id)
{
    if (const std::optional<GestureTriggerKey> key = GestureTriggerKey::fromId(id))
        setTrigger(*key);
}

// Practice is not written to the settings, so a new controller starts without it. It can run
// capture even while gestures are switched off.
void GestureController::setPracticing(bool practicing)
{
    m_practicing = practicing;
    Q_EMIT practicingChanged();
    apply();
}

// Only the flag that views read. What puts the engine in record mode is the recorder function, so
// the two have to be set and cleared together.
void GestureController::setRecording(bool recording)
{
    if (m_recording == recording)
        return;
    m_recording = recording;
    Q_EMIT recordingChanged();
}

void GestureController::refreshTrust()
{
    // X asks no permission to watch the keyboard and the pointer: capture is
    // trusted wherever the display lets its input be watched.
    const bool trusted = platform::InputMonitor::shared().canWatch();
    if (trusted == m_trusted)
        return;
    // Stored before anyone is told, so that the signal's handlers and onTrustChanged read the new
    // value.
    m_trusted = trusted;
    Q_EMIT trustedChanged();
    if (onTrustChanged)
        onTrustChanged();
}

void GestureController::requestAccess()
{
    // There is nothing to ask for: watching the input needs no permission.
    apply();
}

void GestureController::apply()
{
    // Comes first because the choices below, and the poll timer, depend on the current trust.
    refreshTrust();
    // The recorder wins over practice, and practice over live use. The mode is set before the
    // engine starts, so that no stroke is handled in the previous one.
    if (recorder) {
        QPointer<GestureController> self(this);
        m_engine.mode = GestureEngine::Record{[self](const Stroke &points) {
            // Looked up again for each stroke, since the editor may have cleared the recorder
            // after this mode was set.
            if (self && self->recorder)
                self->recorder(points);
        }};
    } else if (m_practicing) {
        m_engine.mode = GestureEngine::Practice{};
    } else {
        m_engine.mode = GestureEngine::Live{};
    }
    // With gestures off, practice or a recorder alone still keeps capture going. When none of the
    // three holds, the poll ends too, as there is nothing left to wait for.
    if (!m_enabled && !m_practicing && !recorder) {
        m_engine.stop();
        m_trustTimer.stop();
        return;
    }
    if (m_trusted)
        m_engine.start();
    else
        m_engine.stop();
    // The check on isActive matters because starting a running QTimer begins its interval anew, so
    // frequent calls of apply could keep putting the poll off.
    if (!m_trusted && !m_trustTimer.isActive())
        m_trustTimer.start();
    else if (m_trusted)
        m_trustTimer.stop();
}

// A group shows the icon of its first installed application: if the first of three is missing, the
// second one's is used. An action without icons gets an empty image.
std::optional<GestureBadge> GestureController::badge(const QString &letter)
{
    const std::optional<LetterGesture> gesture = m_store->gesture(letter);
    if (!gesture || !gesture->isEnabled)
        return std::nullopt;
    const QList<QImage> images = icons(gesture->action);
    return GestureBadge{gesture->letter, title(gesture->action), images.isEmpty() ? QImage() : images.first(),
                        GestureBadge::Style::guess};
}

GestureEngine::Outcome GestureController::perform(const QString &letter)
{
    const std::optional<LetterGesture> gesture = m_store->gesture(letter);
    if (!gesture || !gesture->isEnabled)
        return GestureEngine::Notice{QStringLiteral("Nothing is set up for %1.").arg(letter)};
    if (const std::optional<QString> failure = run(gesture->action))
        return GestureEngine::Notice{*failure};
    if (std::optional<GestureBadge> shown = badge(letter))
        return GestureEngine::Done{*shown};
    // Reached when the gesture was removed or switched off while its action ran, so that badge no
    // longer finds it.
    return GestureEngine::Done{{letter, title(gesture->action), QImage(), GestureBadge::Style::success}};
}

std::optional<QString> GestureController::run(const GestureAction &action)
{
    platform::ApplicationCatalogue &catalogue = platform::ApplicationCatalogue::shared();
    if (const auto *app = std::get_if<OpenApp>(&action)) {
        const std::optional<platform::Application> found = installed(app->bundleID);
        if (!found)
            return QStringLiteral("%1 isn’t installed on this computer").arg(app->name);
        catalogue.launch(found->id);
        return std::nullopt;
    }
    if (const auto *apps = std::get_if<OpenApps>(&action)) {
        QList<platform::Application> found;
        for (const QString &id : apps->bundleIDs) {
            if (const std::optional<platform::Application> application = installed(id))
                found.append(*application);
        }
        // A group fails only when none of its applications is found. With two of three installed,
        // those two are launched and the missing one is not mentioned.
        if (found.isEmpty())
            return QStringLiteral("None of %1 is installed on this computer").arg(apps->name);
        for (const platform::Application &application : found)
            catalogue.launch(application.id);
        return std::nullopt;
    }
    // The action is taken to be a RunCommand here, as the other two kinds have returned. std::get
    // throws on any other kind, so a new kind of action needs its own branch above.
    if (runCommand)
        return runCommand(std::get<RunCommand>(action).text);
    return std::nullopt;
}

QList<QImage> GestureController::icons(const GestureAction &action)
{
    QStringList ids;
    if (const auto *app = std::get_if<OpenApp>(&action))
        ids = {app->bundleID};
    else if (const auto *apps = std::get_if<OpenApps>(&action))
        ids = apps->bundleIDs;
    // A RunCommand leaves ids empty and so gives an empty list. Applications that are not
    // installed are skipped, so the result can be shorter than the action's own list.
    QList<QImage> images;
    for (const QString &id : ids) {
        if (const std::optional<platform::Application> application = installed(id))
            images.append(platform::applicationIcon(*application).pixmap(36, 36).toImage());
    }
    return images;
}

QString GestureController::friendlyName(const QString &name)
{
    QString cleaned = name;
    if (cleaned.endsWith(QStringLiteral(".app")))
        cleaned.chop(4);
    const QString prefix = QStringLiteral("Microsoft ");
    // The prefix has 10 characters, so at least 11 are needed for something to remain. "Microsoft
    // Word.app" first loses its ending and then the prefix, which leaves "Word"; the prefix alone
    // is kept as it is.
    if (cleaned.startsWith(prefix) && cleaned.toUcs4().size() >= 11)
        cleaned = cleaned.mid(prefix.size());
    if (cleaned == QStringLiteral("zoom.us"))
        return QStringLiteral("Zoom");
    return cleaned;
}

} // namespace tarnbolt
