/*
 * Keeps at most one system-wide key combination grabbed and turns its presses into calls of the
 * action. registerHotKey() translates the key code, grabs the new combination and only then
 * releases the old one; m_registered changes only after a successful grab. Presses arrive through
 * the signal of the key service, are compared with m_registered and are passed on through the
 * event loop. Every refusal is logged and reported with a text from failureMessage().
 */
#include "tarnbolt/command/GlobalHotKeyManager.h"

#include "util/log/Log.h"

#include <QCoreApplication>

namespace tarnbolt {

GlobalHotKeyManager::GlobalHotKeyManager(std::function<void()> action, platform::GlobalHotKeys &keys, QObject *parent)
    : QObject(parent)
    , m_action(std::move(action))
    , m_keys(keys)
{
    connect(&m_keys, &platform::GlobalHotKeys::pressed, this, &GlobalHotKeyManager::onPressed);
}

GlobalHotKeyManager::~GlobalHotKeyManager()
{
    // The key service is held by reference and used here, so it must outlive this object.
    if (m_registered)
        m_keys.ungrab(*m_registered);
}

bool GlobalHotKeyManager::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers)
{
    const std::optional<platform::HotKeyCombination> wanted = KeyboardShortcutOption::combination(keyCode, modifiers);
    const auto kept = m_registered ? std::optional<QString>(KeyboardShortcutOption::nameOf(*m_registered))
                                   : std::nullopt;
    // The key code has no combination, so there is no name to show: the message says "This
    // shortcut" and the log gives the raw code.
    if (!wanted) {
        const QString message = failureMessage(QStringLiteral("This shortcut"), kept,
                                               platform::GlobalHotKeys::GrabResult::UnknownKey);
        platform::logLine(QStringLiteral("hot key with key code %1 not registered").arg(keyCode));
        emit registrationFailed(message);
        return false;
    }
    // Asking for the current combination succeeds without touching the grab. Going on would end in
    // an ungrab of the very combination just asked for.
    if (m_registered == wanted)
        return true;

    // The new combination is grabbed before the old one is let go, so that a
    // refused grab leaves the program with the hot key it had.
    const platform::GlobalHotKeys::GrabResult result = m_keys.grab(*wanted);
    if (result != platform::GlobalHotKeys::GrabResult::Grabbed) {
        const QString name = KeyboardShortcutOption::nameOf(*wanted);
        platform::logLine(QStringLiteral("hot key %1 not registered").arg(name));
        emit registrationFailed(failureMessage(name, kept, result));
        return false;
    }
    // Must come before the assignment below, which overwrites the only record of the old
    // combination.
    if (m_registered)
        m_keys.ungrab(*m_registered);
    m_registered = wanted;
    return true;
}

QString GlobalHotKeyManager::failureMessage(const QString &wanted, const std::optional<QString> &kept,
                                            platform::GlobalHotKeys::GrabResult reason)
{
    QString first;
    switch (reason) {
    case platform::GlobalHotKeys::GrabResult::HeldByAnotherProgram:
        first = QCoreApplication::translate("GlobalHotKeyManager", "%1 is already used by another application.")
                    .arg(wanted);
        break;
    case platform::GlobalHotKeys::GrabResult::UnknownKey:
        first = QCoreApplication::translate("GlobalHotKeyManager", "%1 is not available on this keyboard.").arg(wanted);
        break;
    // Grabbed is not a failure and registerHotKey() never passes it; it is listed so that the
    // switch covers it.
    case platform::GlobalHotKeys::GrabResult::NoDisplay:
    case platform::GlobalHotKeys::GrabResult::Grabbed:
        first = QCoreApplication::translate("GlobalHotKeyManager", "%1 could not be set up.").arg(wanted);
        break;
    }
    const QString second =
        kept ? QCoreApplication::translate("GlobalHotKeyManager", "Tarnbolt still opens with %1.").arg(*kept)
             : QCoreApplication::translate("GlobalHotKeyManager", "Tarnbolt has no keyboard shortcut for now.");
    return first + QLatin1Char(' ') + second;
}

void GlobalHotKeyManager::onPressed(const platform::HotKeyCombination &combination)
{
    // The signal carries whichever combination was pressed, so others are dropped here, as is any
    // press while nothing is registered.
    if (!m_registered || combination != *m_registered)
        return;
    // The call is queued with this object as its context: Qt discards it if the manager is
    // destroyed first. A press already queued still runs the action after the combination has
    // changed.
    QMetaObject::invokeMethod(
        this, [this] { m_action(); }, Qt::QueuedConnection);
}

} // namespace tarnbolt
