/*
 * Reports left and right button presses that happen outside the program's own windows. start()
 * opens a separate X connection and selects XInput2 raw presses on the root window; a socket
 * notifier then runs readEvents() from Qt's event loop. handle() filters each event, asks the
 * server what lies under the pointer and queues the callback. Destroying the monitor ends the
 * watch.
 */
#include "platform/pointer/ButtonWatch.h"

#include "platform/log/Log.h"

#include <QGuiApplication>
#include <QSet>
#include <QSocketNotifier>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace tarnbolt::platform {

namespace {

constexpr quint32 kLeftButton = 1;
constexpr quint32 kRightButton = 3;

// The X windows of the program that exist now.
QSet<xcb_window_t> ownWindows()
{
    QSet<xcb_window_t> ids;
    if (!qGuiApp)
        return ids;
    for (QWindow *window : QGuiApplication::allWindows()) {
        // winId() would create a native window for one that has none yet, so only those with a
        // handle are asked.
        if (window->handle())
            ids.insert(static_cast<xcb_window_t>(window->winId()));
    }
    return ids;
}

class RawButtonMonitor final : public ButtonWatch::Monitor {
public:
    explicit RawButtonMonitor(std::function<void()> onPress)
        : m_onPress(std::move(onPress))
    {
    }

    ~RawButtonMonitor() override
    {
        // The notifier goes before the connection whose descriptor it watches. Callbacks still
        // queued on it are dropped with it, so onPress does not run once the monitor is gone.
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
        // The server must hear the client's version before other XInput2 requests. From 2.1 on,
        // raw presses also arrive while another client holds a grab, for example with a menu open.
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
        m_root = screens.data->root;

        // The request reads the mask words right behind the header, so both lie in one struct;
        // mask_len counts 4-byte words.
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } mask{};
        mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        mask.head.mask_len = 1;
        mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
        // Waits for the server's answer, so that a refusal makes start() fail.
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_input_xi_select_events_checked(m_connection, m_root, 1, &mask.head));
        if (error) {
            std::free(error);
            return false;
        }
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { readEvents(); });
        return true;
    }

private:
    void readEvents()
    {
        // Reads until the queue is empty: the queries in handle() may already have taken further
        // events off the socket, and the notifier would not fire for those.
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            handle(event);
            std::free(event);
        }
        // A broken connection would keep the descriptor readable and the notifier firing without
        // end.
        if (xcb_connection_has_error(m_connection))
            m_notifier->setEnabled(false);
    }

    void handle(xcb_generic_event_t *event)
    {
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            return;
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        if (generic->extension != m_opcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
            return;
        const auto *raw = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
        if (raw->detail != kLeftButton && raw->detail != kRightButton)
            return;
        if (pointerOverOwnWindow())
            return;
        // Handed over through the event loop: the handler may end this watch.
        QMetaObject::invokeMethod(m_notifier, m_onPress, Qt::QueuedConnection);
    }

    // Walks the window stack under the pointer from the root down (the
    // window manager's frame, then the client inside it, or a tray and the
    // icon embedded in it) and answers whether one of them is ours.
    bool pointerOverOwnWindow()
    {
        const QSet<xcb_window_t> own = ownWindows();
        if (own.isEmpty())
            return false;
        xcb_window_t window = m_root;
        // Each query names the child under the pointer: going from root to frame to client takes
        // two. A window that vanishes in between gives no reply, and the press counts as outside.
        // The limit bounds the round trips.
        for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE; ++depth) {
            xcb_query_pointer_reply_t *reply =
                xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, window), nullptr);
            if (!reply)
                return false;
            const xcb_window_t child = reply->child;
            std::free(reply);
            if (child != XCB_WINDOW_NONE && own.contains(child))
                return true;
            window = child;
        }
        return false;
    }

    std::function<void()> m_onPress;
    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    quint8 m_opcode = 0;
};

} // namespace

std::unique_ptr<ButtonWatch::Monitor> X11ButtonWatch::watchOutsidePresses(std::function<void()> onPress)
{
    // On other Qt platforms winId() is not an X window id, so own windows could not be told from
    // others.
    if (qGuiApp && QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto monitor = std::make_unique<RawButtonMonitor>(std::move(onPress));
    if (!monitor->start()) {
        logLine(QStringLiteral("The mouse cannot be watched for clicks elsewhere on this display."));
        return nullptr;
    }
    return monitor;
}

} // namespace tarnbolt::platform
