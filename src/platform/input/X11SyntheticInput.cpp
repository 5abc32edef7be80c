/*
 * Plays pointer, button, wheel and key input into the X server through the XTest extension. The
 * constructor sets m_available only when the connection, the extension and the screen are all
 * there; without it, moving, clicking, scrolling and typing do nothing. Each of these actions
 * queues its requests in order through fake and sends them with flush at its end. Keysyms become
 * keycodes in keyFor, which lends an unused keycode to a keysym the layout lacks; the destructor
 * clears those loans on the server.
 */
#include "platform/input/X11SyntheticInput.h"

#include "platform/input/OwnEvents.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace tarnbolt::platform {

namespace {

constexpr quint32 kShiftL = 0xffe1;
constexpr quint32 kControlL = 0xffe3;
constexpr quint32 kKeysymAltL = 0xffe9;
constexpr quint32 kKeysymSuperL = 0xffeb;

// The main display's top-left corner on the X screen.
QPoint mainDisplayOrigin()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().topLeft() : QPoint();
}

} // namespace

X11SyntheticInput::X11SyntheticInput(const QString &display)
{
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    // An empty name means the display named by the DISPLAY variable. The bytes are kept in a local
    // so that they outlive the call.
    m_connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection))
        return;
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(m_connection, &xcb_test_id);
    if (!xtest || !xtest->present)
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return;
    m_root = screens.data->root;
    m_rootWidth = screens.data->width_in_pixels;
    m_rootHeight = screens.data->height_in_pixels;
    m_available = true;
}

X11SyntheticInput::~X11SyntheticInput()
{
    if (m_available && !m_lent.isEmpty() && m_keyboard.keysymsPerKeycode() > 0) {
        // An all-zero row makes the keycode empty again, so it counts as unused to the next
        // program that looks.
        const std::vector<xcb_keysym_t> none(std::size_t(m_keyboard.keysymsPerKeycode()), 0);
        for (const quint8 keycode : std::as_const(m_lentOrder))
            xcb_change_keyboard_mapping(m_connection, 1, keycode, quint8(m_keyboard.keysymsPerKeycode()), none.data());
        // Waits for a reply, which shows that the server has handled the mapping changes before
        // the connection closes; the focus itself is not used.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11SyntheticInput::available() const
{
    return m_available;
}

std::optional<QPointF> X11SyntheticInput::pointerPosition() const
{
    if (!m_available)
        return std::nullopt;
    xcb_query_pointer_reply_t *reply
        = xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr);
    if (!reply)
        return std::nullopt;
    const QPoint origin = mainDisplayOrigin();
    // The reverse of the shift in motion: with the main display at x 1920, a root_x of 2020 gives
    // 100.
    const QPointF position(reply->root_x - origin.x(), reply->root_y - origin.y());
    std::free(reply);
    return position;
}

void X11SyntheticInput::flush()
{
    xcb_flush(m_connection);
}

void X11SyntheticInput::fake(quint8 type, quint8 detail, int x, int y)
{
    xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, m_root, qint16(x), qint16(y), 0);
}

void X11SyntheticInput::motion(QPointF point)
{
    const QPoint origin = mainDisplayOrigin();
    const auto place = [](double value, int offset, int size) {
        // With a root 3840 wide and an offset of 1920, 100.4 lands on 2020 and 5000 is held at
        // 3839. NaN or infinity goes to 0.
        double at = std::isfinite(value) ? value + offset : 0.0;
        at = std::clamp(at, 0.0, double(std::max(size - 1, 0)));
        return int(std::lround(at));
    };
    fake(XCB_MOTION_NOTIFY, 0, place(point.x(), origin.x(), m_rootWidth), place(point.y(), origin.y(), m_rootHeight));
}

void X11SyntheticInput::button(quint8 number, bool down)
{
    fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number);
}

void X11SyntheticInput::pressKey(quint8 keycode, bool down)
{
    // Noted before the event is queued, so the Esc watch can claim the press as this program's own
    // and not the user's. Releases go unnoted because that watch looks at presses alone.
    if (down)
        OwnEvents::shared().notePosted(keycode);
    fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode);
}

std::optional<X11SyntheticInput::Key> X11SyntheticInput::keyFor(quint32 keysym)
{
    if (!m_keyboardLoaded) {
        m_keyboard.load(m_connection);
        m_spare = m_keyboard.unusedKeycodes();
        m_keyboardLoaded = true;
    }
    // Loans come before the mapping: one made since the last load is not in m_keyboard, and the
    // same keysym would be lent a second keycode.
    if (const auto lent = m_lent.constFind(keysym); lent != m_lent.constEnd())
        return Key{*lent, false};
    if (const auto place = m_keyboard.find(keysym))
        return Key{place->keycode, place->level == 1};
    // Lend a free keycode to this keysym (the oldest loan when none is free).
    const int perKeycode = m_keyboard.keysymsPerKeycode();
    if (perKeycode <= 0)
        return std::nullopt;
    quint8 keycode = 0;
    if (!m_spare.isEmpty()) {
        keycode = m_spare.takeLast();
    } else if (!m_lentOrder.isEmpty()) {
        // Taking a keycode back must also drop its old keysym from m_lent, or that keysym would
        // later type the new one's character.
        keycode = m_lentOrder.takeFirst();
        for (auto it = m_lent.begin(); it != m_lent.end(); ++it) {
            if (*it == keycode) {
                m_lent.erase(it);
                break;
            }
        }
    } else {
        return std::nullopt;
    }
    std::vector<xcb_keysym_t> keysyms(std::size_t(perKeycode), 0);
    keysyms[0] = keysym;
    // The same keysym at the Shift level, so a held Shift does not change what is typed.
    if (perKeycode > 1)
        keysyms[1] = keysym;
    xcb_change_keyboard_mapping(m_connection, 1, keycode, quint8(perKeycode), keysyms.data());
    m_lent.insert(keysym, keycode);
    m_lentOrder.append(keycode);
    return Key{keycode, false};
}

void X11SyntheticInput::pressModifiers(ModifierFlags flags, bool down)
{
    const std::pair<ModifierFlag, quint32> modifiers[] = {
        {ModifierFlag::shift, kShiftL},
        {ModifierFlag::control, kControlL},
        {ModifierFlag::option, kKeysymAltL},
        {ModifierFlag::command, kKeysymSuperL},
    };
    // Pressed in this order, released in the reverse one.
    for (int i = 0; i < 4; ++i) {
        // On release i = 0 picks index 3, so the Super key, pressed last, comes up first.
        const auto &[flag, keysym] = modifiers[down ? i : 3 - i];
        if (!flags.testFlag(flag))
            continue;
        if (const auto key = keyFor(keysym))
            pressKey(key->keycode, down);
    }
}

void X11SyntheticInput::moveTo(QPointF point)
{
    if (!m_available)
        return;
    motion(point);
    flush();
}

namespace {
quint8 buttonNumber(MouseButton button)
{
    switch (button) {
    case MouseButton::left:
        return 1;
    case MouseButton::middle:
        return 2;
    case MouseButton::right:
        return 3;
    }
    return 1;
}
} // namespace

void X11SyntheticInput::buttonDown(MouseButton which, QPointF point, ModifierFlags flags, int)
{
    if (!m_available)
        return;
    motion(point);
    // These stay down until buttonUp, which needs the same flags to let them all go.
    pressModifiers(flags, true);
    button(buttonNumber(which), true);
    flush();
}

void X11SyntheticInput::buttonUp(MouseButton which, QPointF point, ModifierFlags flags, int)
{
    if (!m_available)
        return;
    motion(point);
    // The button goes up while the modifiers are still held, so the release carries them too.
    button(buttonNumber(which), false);
    pressModifiers(flags, false);
    flush();
}

void X11SyntheticInput::leftDragged(QPointF point, ModifierFlags)
{
    // The modifiers are still down from the button press.
    if (!m_available)
        return;
    motion(point);
    flush();
}

void X11SyntheticInput::scrollLines(int vertical, int horizontal, ModifierFlags flags)
{
    if (!m_available)
        return;
    pressModifiers(flags, true);
    // Buttons 4 and 5 scroll up and down, 6 and 7 left and right, one line a click.
    const auto clicks = [this](quint8 number, int count) {
        for (int i = 0; i < count; ++i) {
            button(number, true);
            button(number, false);
        }
    };
    // A vertical of -3 gives three clicks of button 5; 0 gives none.
    clicks(vertical >= 0 ? 4 : 5, std::abs(vertical));
    clicks(horizontal >= 0 ? 6 : 7, std::abs(horizontal));
    pressModifiers(flags, false);
    flush();
}

void X11SyntheticInput::typeText(const QString &text)
{
    if (!m_available || text.isEmpty())
        return;
    m_keyboardLoaded = false; // the user may have switched layouts since
    char32_t previous = 0;
    // Whole code points, so a character outside the basic plane is handled once and not as two
    // surrogates.
    for (const char32_t character : text.toUcs4()) {
        // A CR LF pair is one line break: CR has already typed Return, so LF is skipped, while LF
        // LF types two.
        const bool crlf = previous == U'\r' && character == U'\n';
        previous = character;
        if (crlf)
            continue;
        const auto keysym = keysymForCharacter(character);
        if (!keysym)
            continue;
        const auto key = keyFor(*keysym);
        if (!key)
            continue;
        if (key->shift)
            pressModifiers(ModifierFlag::shift, true);
        pressKey(key->keycode, true);
        pressKey(key->keycode, false);
        if (key->shift)
            pressModifiers(ModifierFlag::shift, false);
    }
    flush();
}

void X11SyntheticInput::keyDown(quint32 keysym, ModifierFlags flags)
{
    if (!m_available)
        return;
    pressModifiers(flags, true);
    if (const auto key = keyFor(keysym))
        pressKey(key->keycode, true);
    flush();
}

void X11SyntheticInput::keyUp(quint32 keysym, ModifierFlags flags)
{
    if (!m_available)
        return;
    // Goes up before the modifiers, the reverse of keyDown; a lent keysym finds the keycode it was
    // pressed with while its loan lasts.
    if (const auto key = keyFor(keysym))
        pressKey(key->keycode, false);
    pressModifiers(flags, false);
    flush();
}

void X11SyntheticInput::pause(std::chrono::milliseconds duration)
{
    // Sent before the sleep, or anything still queued would reach the server only after the wait.
    if (m_available)
        flush();
    std::this_thread::sleep_for(duration);
}

} // namespace tarnbolt::platform
