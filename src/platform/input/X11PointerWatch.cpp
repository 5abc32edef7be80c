#include "platform/input/PointerWatch.h"

#include "platform/input/RawEvents.h"
#include "platform/workspace/XcbProperties.h"
#include "util/log/Log.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace tarnbolt::platform {

namespace {

constexpr uint16_t kAnyButton = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3;

class RawMotionMonitor final : public PointerWatch::Monitor {
public:
    explicit RawMotionMonitor(std::function<void()> onMove)
        : m_onMove(std::move(onMove))
    {
    }

    bool start()
    {
        if (!m_events.connect()
            || !m_events.select(XCB_INPUT_RAW_MOTION, [this](const xcb_generic_event_t *) { moved(); }))
            return false;
        // A warped pointer (XWarpPointer: remote desktops, KVMs, xdotool) makes
        // no raw motion: a query at this pace finds it, while not paused.
        m_lastSeen = position();
        m_warpCheck.setInterval(kWarpCheck);
        QObject::connect(&m_warpCheck, &QTimer::timeout, [this] { checkForWarp(); });
        m_warpCheck.start();
        return true;
    }

    // The pace of the warp check now (for tests).
    std::chrono::milliseconds warpCheckInterval() const override
    {
        return m_warpCheck.isActive() ? m_warpCheck.intervalAsDuration() : std::chrono::milliseconds(0);
    }

    void setPaused(bool paused) override
    {
        if (paused == m_paused)
            return;
        m_paused = paused;
        m_events.setPaused(paused);
        if (paused) {
            m_warpCheck.stop();
        } else {
            m_lastSeen = position();
            m_warpCheck.start(kWarpCheck);
        }
    }

private:
    // How often a watch that is not paused looks for a warped pointer; each
    // look that finds the pointer where it was doubles the wait, up to
    // kSlowestWarpCheck, so a still pointer wakes the program about once a
    // second. Any motion brings the pace back.
    static constexpr std::chrono::milliseconds kWarpCheck{150};
    static constexpr std::chrono::milliseconds kSlowestWarpCheck{1200};

    std::optional<QPoint> position()
    {
        xcb_connection_t *connection = m_events.connection();
        const auto reply =
            xcb::adopt(xcb_query_pointer_reply(connection, xcb_query_pointer(connection, m_events.root()), nullptr));
        if (!reply)
            return std::nullopt;
        return QPoint(reply->root_x, reply->root_y);
    }

    void checkForWarp()
    {
        const std::optional<QPoint> now = position();
        if (!now || now == m_lastSeen) {
            m_warpCheck.setInterval(std::min(m_warpCheck.intervalAsDuration() * 2, kSlowestWarpCheck));
            return;
        }
        m_lastSeen = now;
        moved();
    }

    void keepPace()
    {
        if (m_warpCheck.isActive() && m_warpCheck.intervalAsDuration() != kWarpCheck)
            m_warpCheck.start(kWarpCheck);
    }

    // A burst of motions is one wake-up: the next one is posted only after
    // the last has run.
    void moved()
    {
        keepPace();
        if (m_pending || m_paused)
            return;
        m_pending = true;
        m_events.post([this] {
            m_pending = false;
            m_onMove();
        });
    }

    std::function<void()> m_onMove;
    xinput::RawEvents m_events;
    QTimer m_warpCheck;
    std::optional<QPoint> m_lastSeen;
    bool m_pending = false;
    bool m_paused = false;
};

// Input-only windows over the armed areas on a connection of their own,
// selecting nothing but the pointer's entering; the root's children are
// watched (SubstructureNotify) so that the windows go back above a window
// raised or mapped over them. On arrival the windows move off the screen
// (moved, not unmapped: unmapping would end a grab below). A click that
// comes before they are gone (a program's click right after its move) is
// caught by a synchronous passive grab on them and replayed once they are
// off the screen, so the window under the area gets it.
class X11ArrivalWatch final : public PointerWatch::ArrivalWatch {
public:
    explicit X11ArrivalWatch(std::function<void()> onArrive)
        : m_onArrive(std::move(onArrive))
    {
    }

    ~X11ArrivalWatch() override { delete m_notifier; }

    bool start()
    {
        m_connection = m_x.get();
        m_root = m_x.root();
        if (!m_connection)
            return false;
        const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &rootMask);
        xcb_flush(m_connection);
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { readEvents(); });
        return true;
    }

    void arm(const QList<QRect> &areas) override
    {
        // The server counts device pixels.
        const qreal ratio = qGuiApp && QGuiApplication::primaryScreen()
                                ? QGuiApplication::primaryScreen()->devicePixelRatio()
                                : 1.0;
        while (m_windows.size() < areas.size()) {
            const xcb_window_t window = xcb_generate_id(m_connection);
            const uint32_t values[] = {1, XCB_EVENT_MASK_ENTER_WINDOW}; // override-redirect, event mask
            xcb_create_window(m_connection, 0, window, m_root, -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                              XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
            xcb_grab_button(m_connection, 0, window, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_SYNC,
                            XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_BUTTON_INDEX_ANY,
                            XCB_MOD_MASK_ANY);
            xcb_map_window(m_connection, window);
            m_windows.append(window);
        }
        m_armed = false;
        for (qsizetype i = 0; i < m_windows.size(); ++i) {
            if (i >= areas.size() || areas[i].isEmpty()) {
                moveAway(m_windows[i]);
                continue;
            }
            const QRect &area = areas[i];
            const uint32_t geometry[] = {uint32_t(qRound(area.x() * ratio)), uint32_t(qRound(area.y() * ratio)),
                                         uint32_t(std::max(1, qRound(area.width() * ratio))),
                                         uint32_t(std::max(1, qRound(area.height() * ratio))), XCB_STACK_MODE_ABOVE};
            // Moved under the pointer, a window hears it enter at once.
            xcb_configure_window(m_connection, m_windows[i],
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                     | XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                                 geometry);
            m_armed = true;
        }
        xcb_flush(m_connection);
    }

private:
    bool ours(xcb_window_t window) const { return m_windows.contains(window); }

    void moveAway(xcb_window_t window)
    {
        const uint32_t away[] = {uint32_t(-100), uint32_t(-100), 1, 1};
        xcb_configure_window(m_connection, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                 | XCB_CONFIG_WINDOW_HEIGHT,
                             away);
    }

    void disarm()
    {
        for (const xcb_window_t window : std::as_const(m_windows))
            moveAway(window);
        m_armed = false;
    }

    void raise()
    {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        for (const xcb_window_t window : std::as_const(m_windows))
            xcb_configure_window(m_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }

    void readEvents()
    {
        if (xcb_connection_has_error(m_connection)) {
            m_notifier->setEnabled(false);
            return;
        }
        bool arrived = false;
        bool covered = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & 0x7f) {
            case XCB_ENTER_NOTIFY:
                if (m_armed && ours(reinterpret_cast<const xcb_enter_notify_event_t *>(event)->event)) {
                    disarm();
                    arrived = true;
                }
                break;
            case XCB_BUTTON_PRESS: {
                // Off the screen first, then the click goes on to the window
                // now under the pointer.
                disarm();
                arrived = true;
                const auto *press = reinterpret_cast<const xcb_button_press_event_t *>(event);
                xcb_allow_events(m_connection, XCB_ALLOW_REPLAY_POINTER, press->time);
                break;
            }
            case XCB_MAP_NOTIFY:
                covered = covered || !ours(reinterpret_cast<const xcb_map_notify_event_t *>(event)->window);
                break;
            case XCB_CONFIGURE_NOTIFY:
                covered = covered || !ours(reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window);
                break;
            default:
                break;
            }
            std::free(event);
        }
        if (covered && m_armed)
            raise();
        xcb_flush(m_connection);
        if (arrived && !m_pending) {
            m_pending = true;
            QTimer::singleShot(0, m_notifier, [this] {
                m_pending = false;
                m_onArrive();
            });
        }
    }

    std::function<void()> m_onArrive;
    xcb::Connection m_x;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    QList<xcb_window_t> m_windows;
    QSocketNotifier *m_notifier = nullptr;
    bool m_armed = false;
    bool m_pending = false;
};

} // namespace

std::unique_ptr<PointerWatch::ArrivalWatch> X11PointerWatch::watchArrival(std::function<void()> onArrive)
{
    if (qGuiApp && QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto watch = std::make_unique<X11ArrivalWatch>(std::move(onArrive));
    if (!watch->start())
        return nullptr;
    return watch;
}

// A connection of its own for the pointer queries, opened at the first one.
struct X11PointerWatch::Query {
    xcb::Connection connection;
};

X11PointerWatch::X11PointerWatch() = default;
X11PointerWatch::~X11PointerWatch() = default;

std::unique_ptr<PointerWatch::Monitor> X11PointerWatch::watchMotion(std::function<void()> onMove)
{
    if (qGuiApp && QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto monitor = std::make_unique<RawMotionMonitor>(std::move(onMove));
    if (!monitor->start()) {
        logLine(QStringLiteral("The pointer cannot be watched on this display."));
        return nullptr;
    }
    return monitor;
}

std::optional<PointerWatch::Pointer> X11PointerWatch::pointer()
{
    if (!m_query)
        m_query = std::make_unique<Query>();
    xcb_connection_t *connection = m_query->connection.get();
    if (!connection)
        return std::nullopt;
    const auto reply = xcb::adopt(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, m_query->connection.root()), nullptr));
    if (!reply)
        return std::nullopt;
    // The server counts device pixels; the desktop's coordinates are logical.
    const qreal ratio = qGuiApp && QGuiApplication::primaryScreen()
                            ? QGuiApplication::primaryScreen()->devicePixelRatio()
                            : 1.0;
    const QPoint position(qRound(reply->root_x / ratio), qRound(reply->root_y / ratio));
    return Pointer{position, (reply->mask & kAnyButton) != 0};
}

} // namespace tarnbolt::platform
