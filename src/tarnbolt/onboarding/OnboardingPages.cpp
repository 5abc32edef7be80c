/*
 * Backs the tour's pages with small QObjects whose properties the views bind to. The Telegram and
 * gestures pages keep no copy of their state: they read a shared object on every call and pass its
 * change signal on as their own. The permissions and all-set pages cache the last value seen, one
 * refreshed by a timer, the other read back after each write. Example and option lists are turned
 * into lists of string-keyed maps, so a view reads fields by key instead of knowing the C++ types.
 */
#include "tarnbolt/onboarding/OnboardingPages.h"

#include "tarnbolt/onboarding/OnboardingDemos.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/menubar/LaunchAtLogin.h"
#include "tarnbolt/telegram/TelegramRemote.h"

#include "gesturekit/BuiltinLetters.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/applications/ApplicationCatalogue.h"
#include "platform/input/KeyNames.h"
#include "platform/settings/SettingsStore.h"

#include <QUrl>

namespace tarnbolt {

// ---------------------------------------------------------------------------
// Capabilities

QVariantList CapabilitiesPageState::capabilities()
{
    QVariantList list;
    for (const OnboardingExamples::Capability &item : OnboardingExamples::capabilities())
        list.append(QVariantMap{{QStringLiteral("id"), item.id},
                                {QStringLiteral("title"), item.title},
                                {QStringLiteral("detail"), item.detail},
                                {QStringLiteral("symbol"), item.symbol},
                                {QStringLiteral("tint"), item.tint}});
    return list;
}

// ---------------------------------------------------------------------------
// Telegram

TelegramPageState::TelegramPageState(QObject *parent)
    : QObject(parent)
{
    TelegramRemote &remote = TelegramRemote::shared();
    // Connected before the refresh is started, so a change signalled during that call still
    // reaches the page. With `this` as the receiver, Qt drops the connection when the page goes,
    // while the shared remote lives on.
    connect(&remote, &TelegramRemote::changed, this, &TelegramPageState::linkedChanged);
    // The outcome reaches the page through the remote's link state only.
    remote.refreshStatus();
}

bool TelegramPageState::linked() const
{
    return TelegramRemote::shared().isLinked();
}

QString TelegramPageState::statusLine() const
{
    if (!linked())
        return QStringLiteral("Connect it any time in Settings ▸ Control from Telegram.");
    // The bot the relay reported; until it has named one, no name is made up.
    const std::optional<QString> bot = TelegramRemote::shared().botUsername();
    // A missing name and an empty one end in the same neutral wording; a bot named "abc" gives
    // "@abc". The test of `bot` comes first because `*bot` may be read only when a value is there.
    const QString chat = bot && !bot->isEmpty() ? QStringLiteral("@") + *bot : QStringLiteral("your Tarnbolt bot");
    return QStringLiteral("Telegram is connected. Open the chat with %1 to try it.").arg(chat);
}

// ---------------------------------------------------------------------------
// Gestures

GesturesPageState::GesturesPageState(QObject *parent)
    : QObject(parent)
{
    GestureController &gestures = GestureController::shared();
    // Connected before the default is applied below, so a change signalled by that call is
    // forwarded too.
    connect(&gestures, &GestureController::enabledChanged, this, &GesturesPageState::enabledChanged);
    // A user who never chose gets gestures on; any stored choice stays.
    if (!platform::SettingsStore::shared().contains(GestureController::enabledKey))
        gestures.setEnabled(true);
}

QList<QPointF> GesturesPageState::strokeOf(const QString &letter)
{
    const QList<gestures::Stroke> shapes = gestures::BuiltinLetters::shapes(letter);
    // first() must not be called on an empty list, so a letter without shapes leaves here.
    if (shapes.isEmpty())
        return {};
    return shapes.first();
}

QVariantList GesturesPageState::examples()
{
    QVariantList list;
    for (const OnboardingExamples::GestureExample &item : OnboardingExamples::gestureExamples()) {
        // The points become a nested list inside the map. A letter without a stroke still gets its
        // entry, with an empty `stroke`.
        QVariantList stroke;
        for (const QPointF &point : strokeOf(item.letter))
            stroke.append(point);
        list.append(QVariantMap{{QStringLiteral("id"), item.id},
                                {QStringLiteral("letter"), item.letter},
                                {QStringLiteral("title"), item.title},
                                {QStringLiteral("detail"), item.detail},
                                {QStringLiteral("symbol"), item.symbol},
                                {QStringLiteral("tint"), item.tint},
                                {QStringLiteral("stroke"), stroke}});
    }
    return list;
}

bool GesturesPageState::enabled() const
{
    return GestureController::shared().isEnabled();
}

void GesturesPageState::setEnabled(bool enabled)
{
    // Emits nothing itself: the page's enabledChanged comes from the controller through the
    // constructor's connection, so a change made elsewhere, such as from the tray, takes the same
    // path.
    GestureController::shared().setEnabled(enabled);
}

QString GesturesPageState::statusLine() const
{
    // Shares enabledChanged with the switch, so text and switch are read again together.
    return enabled() ? QStringLiteral("Gestures are on. Change them any time from the tray.")
                     : QStringLiteral("Gestures are off. Turn them on any time from the tray.");
}

QString GesturesPageState::triggerKey()
{
    return GestureController::shared().trigger().name();
}

QStringList GesturesPageState::iconsFor(int id) const
{
    const auto &list = OnboardingExamples::gestureExamples();
    // `id` is used as a position in the example list, so the examples' ids have to match their
    // order. With four examples, 0 to 3 are accepted; -1 and 4 give an empty list.
    if (id < 0 || id >= list.size())
        return {};
    QStringList sources;
    for (const QString &identifier : list[id].apps) {
        // Applications that are not installed are skipped without leaving a gap. Percent-encoding
        // keeps the identifier one segment of the address: a "/" in it becomes "%2F" and cannot
        // split the path.
        if (platform::ApplicationCatalogue::shared().applicationForIdentifier(identifier))
            sources.append(QStringLiteral("image://onboardingappicon/")
                           + QString::fromUtf8(QUrl::toPercentEncoding(identifier)));
    }
    return sources;
}

// ---------------------------------------------------------------------------
// Permissions

PermissionsPageState::PermissionsPageState(QObject *parent)
    : QObject(parent)
    , m_granted(platform::Accessibility::shared().isTrusted())
{
    // m_granted already holds the state read in the initialiser list, so the first poll signals
    // only if something changed since construction.
    m_poll.setInterval(kPollMs);
    m_poll.setTimerType(Qt::PreciseTimer);
    connect(&m_poll, &QTimer::timeout, this, &PermissionsPageState::poll);
    // The timer is a member, so polling ends with the page and needs no explicit stop.
    m_poll.start();
}

QString PermissionsPageState::howToText()
{
    return QStringLiteral("Your desktop kept its accessibility support off. Turn on “Assistive technologies” in your "
                          "desktop’s accessibility settings (on GNOME: gsettings set org.gnome.desktop.interface "
                          "toolkit-accessibility true), then log out and back in.");
}

void PermissionsPageState::poll()
{
    const bool trusted = platform::Accessibility::shared().isTrusted();
    // Done before the early return below: a request can fail while m_granted is already true, and
    // the text would then stay up, because trusted == m_granted leaves the method.
    if (trusted && !m_howTo.isEmpty())
        setHowTo(QString());
    if (trusted == m_granted)
        return;
    // Stored before the signal, since views read accessibilityGranted() again while handling it.
    m_granted = trusted;
    emit accessibilityGrantedChanged();
}

void PermissionsPageState::requestAccessibility()
{
    // Success changes nothing here; poll() alone updates m_granted and clears an earlier how-to
    // text, so the page may lag by up to about a second.
    if (platform::Accessibility::shared().requestTrust())
        return;
    // The page shows the outcome at its next check.
    setHowTo(howToText());
}

void PermissionsPageState::setHowTo(const QString &text)
{
    // A second refused request sets the same text again; without this test each press would signal
    // a change that is none.
    if (text == m_howTo)
        return;
    m_howTo = text;
    emit howToChanged();
}

// ---------------------------------------------------------------------------
// All set

AllSetPageState::AllSetPageState(QObject *parent)
    : QObject(parent)
    , m_launchAtLogin(LaunchAtLogin::isEnabled())
{
}

void AllSetPageState::setLaunchAtLogin(bool enabled)
{
    LaunchAtLogin::set(enabled);
    // Read back rather than taken from `enabled`: if the desktop refuses a `true`, m_launchAtLogin
    // stays false.
    const bool now = LaunchAtLogin::isEnabled();
    // Emitted also when unchanged: the switch the user flipped settles back.
    m_launchAtLogin = now;
    emit launchAtLoginChanged();
}

QVariantList AllSetPageState::shortcutOptions()
{
    QVariantList list;
    for (const KeyboardShortcutOption &option : KeyboardShortcutOption::allCases())
        list.append(QVariantMap{{QStringLiteral("id"), option.id}, {QStringLiteral("displayName"), option.displayName}});
    return list;
}

QString AllSetPageState::shortcutName(const QString &id)
{
    return KeyboardShortcutOption::option(id).displayName;
}

int AllSetPageState::shortcutIndex(const QString &id)
{
    // Walks the same list in the same order as shortcutOptions(), so the result can serve as a row
    // index in a picker filled from it. Reordering one without the other would select the wrong
    // row.
    const auto &all = KeyboardShortcutOption::allCases();
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i].id == id)
            return int(i);
    }
    return -1;
}

QVariantList AllSetPageState::keycaps(const QString &display)
{
    QVariantList keys;
    // `single` tells one-character keys from named ones: "A" gives true, "Shift" gives false.
    for (const QString &part : platform::KeyNames::keycapsOf(display))
        keys.append(QVariantMap{{QStringLiteral("text"), part},
                                {QStringLiteral("single"), OnboardingExamples::characterCount(part) == 1}});
    return keys;
}

} // namespace tarnbolt
