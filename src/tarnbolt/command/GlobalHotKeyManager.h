#pragma once

#include "platform/input/GlobalHotKeys.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarnbolt {

// The owner of the program's one system-wide hot key. A press of the
// registered combination runs `action` on the main thread, from the event
// loop (never inside the key event itself); each press runs it once.
class GlobalHotKeyManager : public QObject {
    Q_OBJECT
public:
    explicit GlobalHotKeyManager(std::function<void()> action,
                                 platform::GlobalHotKeys &keys = platform::GlobalHotKeys::shared(),
                                 QObject *parent = nullptr);
    // Releases the registered hot key.
    ~GlobalHotKeyManager() override;

    // Registers the combination of a key code and modifier mask in place of
    // the current one. When it cannot be registered (another application
    // holds it, or the key does not exist), the current one stays registered,
    // `registrationFailed` tells the user, and the answer is false.
    bool registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers);
    bool registerOption(const KeyboardShortcutOption &option)
    {
        return registerHotKey(option.keyCode, option.carbonModifiers);
    }

    // The combination registered now; none before the first success.
    std::optional<platform::HotKeyCombination> registeredHotKey() const { return m_registered; }

    // The text that tells the user why `wanted` could not be registered and
    // which shortcut, if any, still works.
    static QString failureMessage(const QString &wanted, const std::optional<QString> &kept,
                                  platform::GlobalHotKeys::GrabResult reason);

signals:
    void registrationFailed(const QString &message);

private:
    void onPressed(const platform::HotKeyCombination &combination);

    std::function<void()> m_action;
    platform::GlobalHotKeys &m_keys;
    std::optional<platform::HotKeyCombination> m_registered;
};

} // namespace tarnbolt
