#pragma once

#include "platform/input/SyntheticInput.h"
#include "platform/input/X11Keyboard.h"

#include <QHash>

struct xcb_connection_t;

namespace tarnbolt::platform {

// Posts events through the XTest extension on a connection of its own to
// $DISPLAY. Modifier flags are pressed as the real modifier keys just
// before the event and released after it. A character or key the keyboard
// mapping does not hold is lent one of the keycodes that make nothing, for
// as long as this object lives; the mapping is given back at the end.
class X11SyntheticInput final : public SyntheticInput {
public:
    // `display` as for xcb_connect; empty means $DISPLAY.
    explicit X11SyntheticInput(const QString &display = QString());
    ~X11SyntheticInput() override;

    bool available() const override;
    std::optional<QPointF> pointerPosition() const override;
    void moveTo(QPointF point) override;
    void buttonDown(MouseButton button, QPointF point, ModifierFlags flags, int clickState) override;
    void buttonUp(MouseButton button, QPointF point, ModifierFlags flags, int clickState) override;
    void leftDragged(QPointF point, ModifierFlags flags) override;
    void scrollLines(int vertical, int horizontal, ModifierFlags flags) override;
    void typeText(const QString &text) override;
    void keyDown(quint32 keysym, ModifierFlags flags) override;
    void keyUp(quint32 keysym, ModifierFlags flags) override;
    void pause(std::chrono::milliseconds duration) override;

private:
    struct Key {
        quint8 keycode = 0;
        bool shift = false;
    };
    // The keycode (and whether Shift is needed) that makes `keysym`,
    // lending a free keycode when the mapping has none.
    std::optional<Key> keyFor(quint32 keysym);
    void fake(quint8 type, quint8 detail, int x = 0, int y = 0);
    void pressKey(quint8 keycode, bool down);
    void pressModifiers(ModifierFlags flags, bool down);
    void motion(QPointF point);
    void button(quint8 number, bool down);
    void flush();

    xcb_connection_t *m_connection = nullptr;
    bool m_available = false;
    quint32 m_root = 0;
    int m_rootWidth = 0;
    int m_rootHeight = 0;
    X11Keyboard m_keyboard;
    bool m_keyboardLoaded = false;
    QList<quint8> m_spare;             // free keycodes not lent yet
    QHash<quint32, quint8> m_lent;     // keysym -> keycode lent to it
    QList<quint8> m_lentOrder;         // oldest loan first
};

} // namespace tarnbolt::platform
