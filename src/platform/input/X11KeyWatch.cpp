#include "platform/input/KeyWatch.h"

#include "platform/input/OwnEvents.h"
#include "platform/input/X11Keyboard.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSocketNotifier>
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

    ~RawEscapeMonitor() override
    {
        delete m_notifier;
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    bool start()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return false;
        const xcb_query_extension_reply_t *input = xcb_get_extension_data(m_connection, &xcb_input_id);
        if (!input || !input->present)
            return false;
        m_opcode = input->major_opcode;
        xcb_input_xi_query_version_reply_t *version = xcb_input_xi_query_version_reply(
            m_connection, xcb_input_xi_query_version(m_connection, 2, 2), nullptr);
        const bool recent = version && (version->major_version > 2
                                        || (version->major_version == 2 && version->minor_version >= 1));
        std::free(version);
        if (!recent)
            return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return false;

        findTestDevices();
        X11Keyboard keyboard;
        keyboard.load(m_connection);
        m_escapeKeycodes = keyboard.keycodesOf(kEscapeKeysym);

        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } mask{};
        mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        mask.head.mask_len = 1;
        mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS;
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_input_xi_select_events_checked(m_connection, screens.data->root, 1, &mask.head));
        if (error) {
            std::free(error);
            return false;
        }
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { readEvents(); });
        return true;
    }

private:
    // The devices through which XTest events arrive ("Virtual core XTEST keyboard").
    void findTestDevices()
    {
        xcb_input_xi_query_device_reply_t *reply = xcb_input_xi_query_device_reply(
            m_connection, xcb_input_xi_query_device(m_connection, XCB_INPUT_DEVICE_ALL), nullptr);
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

    void readEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            handle(event);
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection))
            m_notifier->setEnabled(false);
    }

    void handle(xcb_generic_event_t *event)
    {
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            return;
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        if (generic->extension != m_opcode || generic->event_type != XCB_INPUT_RAW_KEY_PRESS)
            return;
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
        QMetaObject::invokeMethod(m_notifier, m_onEscape, Qt::QueuedConnection);
    }

    std::function<void()> m_onEscape;
    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    quint8 m_opcode = 0;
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
