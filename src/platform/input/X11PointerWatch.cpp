#include "platform/input/PointerWatch.h"

#include "platform/input/RawEvents.h"
#include "platform/workspace/XcbProperties.h"
#include "util/log/Log.h"

#include <QGuiApplication>
#include <QScreen>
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

} // namespace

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
