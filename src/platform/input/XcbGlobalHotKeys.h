#pragma once

#include "platform/input/GlobalHotKeys.h"

#include <QByteArray>
#include <QSet>

#include <xcb/xcb.h>

struct _XCBKeySymbols;

class QSocketNotifier;

namespace tarnbolt::platform {

// Hot keys as passive key grabs on the root window, over a connection of
// their own to the X server. Each combination is grabbed four times, with
// and without Caps Lock and Num Lock, so that those locks do not stop it.
class XcbGlobalHotKeys final : public GlobalHotKeys {
    Q_OBJECT
public:
    // `display` empty: the DISPLAY of the environment.
    explicit XcbGlobalHotKeys(const QByteArray &display = {});
    ~XcbGlobalHotKeys() override;

    GrabResult grab(const HotKeyCombination &combination) override;
    void ungrab(const HotKeyCombination &combination) override;
    QList<HotKeyCombination> grabbed() const override;

    // Handles one event read from the connection: a key press of a grabbed
    // combination emits `pressed`. Public for the benchmark, which feeds
    // events without a server round trip.
    void handleEvent(const xcb_generic_event_t *event);

    // The key code a grab of `keysym` uses; 0 when the keyboard has none.
    std::uint8_t keycodeFor(std::uint32_t keysym) const;
    // The X modifier mask that stands for `modifiers` (HotKeyModifier bits).
    std::uint16_t maskFor(std::uint8_t modifiers) const;

private:
    struct Grab {
        HotKeyCombination combination;
        xcb_keycode_t keycode = 0;
        std::uint16_t mask = 0;
    };

    void readModifierMasks();
    void useDetectableAutoRepeat();
    bool grabKey(xcb_keycode_t keycode, std::uint16_t mask);
    void ungrabKey(xcb_keycode_t keycode, std::uint16_t mask);
    void readEvents();
    void regrabAfterMappingChange();

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    _XCBKeySymbols *m_symbols = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QList<Grab> m_grabs;
    std::uint16_t m_numLockMask = 0;
    std::uint16_t m_superMask = XCB_MOD_MASK_4;
    std::uint16_t m_altMask = XCB_MOD_MASK_1;
    // Keys pressed and not yet released, to tell auto-repeat from a new press.
    bool m_detectableAutoRepeat = false;
    QSet<xcb_keycode_t> m_heldKeys;
    // Without detectable auto-repeat, a repeat is a release and a press with
    // the same time stamp.
    xcb_keycode_t m_lastReleaseKey = 0;
    xcb_timestamp_t m_lastReleaseTime = 0;
};

} // namespace tarnbolt::platform
