#include "platform/input/KeyWatch.h"

#include "platform/input/OwnEvents.h"
#include "platform/input/X11Keyboard.h"
#include "util/log/Log.h"
#include "platform/input/RawEvents.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace tarnbolt::platform {

namespace {

constexpr quint32 kEscapeKeysym = 0xff1b;

// XInput2 raw key presses on the root window: they come for every key the
// X server delivers, whichever window has the focus.
class RawEscapeMonitor final : public KeyWatch::Monitor {
public:
    explicit RawEscapeMonitor(std::function<void()> onEscape)
        : m_onEscape(std::move(onEscape))
    {
    }

    bool start()
    {
        if (!m_events.connect())
            return false;
        findTestDevices();
        X11Keyboard keyboard;
        keyboard.load(m_events.connection());
        m_escapeKeycodes = keyboard.keycodesOf(kEscapeKeysym);
        return m_events.select(XCB_INPUT_RAW_KEY_PRESS, [this](const xcb_generic_event_t *event) { handle(event); });
    }

private:
    // The devices through which XTest events arrive ("Virtual core XTEST keyboard").
    void findTestDevices()
    {
        xcb_connection_t *connection = m_events.connection();
        xcb_input_xi_query_device_reply_t *reply = xcb_input_xi_query_device_reply(
            connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr);
        if (!reply)
            return;
        for (auto devices = xcb_input_xi_query_device_infos_iterator(reply); devices.rem;
             xcb_input_xi_device_info_next(&devices)) {
            const QByteArray name(xcb_input_xi_device_info_name(devices.data), devices.data->name_len);
            if (name.contains("XTEST"))
                m_testDevices.append(devices.data->deviceid);
        }
        std::free(reply);
    }

    void handle(const xcb_generic_event_t *event)
    {
        const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
        const quint32 keycode = raw->detail;
        if (!m_escapeKeycodes.contains(quint8(keycode)))
            return;
        // Only the XTest devices carry synthetic presses; a press from a
        // keyboard is the user's even while one of ours is on its way.
        const bool synthetic = m_testDevices.isEmpty() || m_testDevices.contains(raw->sourceid);
        if (synthetic && OwnEvents::shared().claim(keycode, OwnEvents::Watch::raw))
            return;
        // Handed over through the event loop: the handler may end this watch.
        m_events.post(m_onEscape);
    }

    std::function<void()> m_onEscape;
    xinput::RawEvents m_events;
    QList<quint8> m_escapeKeycodes;
    QList<quint16> m_testDevices;
};

// Esc pressed in one of this program's own windows: reported and swallowed.
class LocalEscapeFilter final : public QObject {
public:
    explicit LocalEscapeFilter(std::function<void()> onEscape)
        : m_onEscape(std::move(onEscape))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only at the window, where each press arrives once.
        if (event->type() != QEvent::KeyPress || !qobject_cast<QWindow *>(watched))
            return false;
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape)
            return false;
        if (OwnEvents::shared().claim(key->nativeScanCode(), OwnEvents::Watch::local))
            return false;
        m_onEscape();
        return true;
    }

private:
    std::function<void()> m_onEscape;
};

class LocalEscapeMonitor final : public KeyWatch::Monitor {
public:
    explicit LocalEscapeMonitor(std::function<void()> onEscape)
        : m_filter(new LocalEscapeFilter(std::move(onEscape)))
    {
        QCoreApplication::instance()->installEventFilter(m_filter);
    }
    ~LocalEscapeMonitor() override { delete m_filter; }

private:
    QPointer<LocalEscapeFilter> m_filter;
};

} // namespace

std::unique_ptr<KeyWatch::Monitor> X11KeyWatch::watchUserEscape(Scope scope, std::function<void()> onEscape)
{
    if (scope == Scope::local) {
        if (!QCoreApplication::instance())
            return nullptr;
        return std::make_unique<LocalEscapeMonitor>(std::move(onEscape));
    }
    auto monitor = std::make_unique<RawEscapeMonitor>(std::move(onEscape));
    if (!monitor->start()) {
        logLine(QStringLiteral("The keyboard cannot be watched for Esc on this display."));
        return nullptr;
    }
    return monitor;
}

} // namespace tarnbolt::platform
