#include "platform/input/ButtonWatch.h"

#include "util/log/Log.h"
#include "platform/input/RawEvents.h"

#include <QGuiApplication>
#include <QSet>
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

    bool start()
    {
        return m_events.connect()
            && m_events.select(XCB_INPUT_RAW_BUTTON_PRESS,
                               [this](const xcb_generic_event_t *event) { handle(event); });
    }

private:
    void handle(const xcb_generic_event_t *event)
    {
        const auto *raw = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
        if (raw->detail != kLeftButton && raw->detail != kRightButton)
            return;
        if (pointerOverOwnWindow())
            return;
        // Handed over through the event loop: the handler may end this watch.
        m_events.post(m_onPress);
    }

    // Walks the window stack under the pointer from the root down (the
    // window manager's frame, then the client inside it, or a tray and the
    // icon embedded in it) and answers whether one of them is ours.
    bool pointerOverOwnWindow()
    {
        const QSet<xcb_window_t> own = ownWindows();
        if (own.isEmpty())
            return false;
        xcb_connection_t *connection = m_events.connection();
        xcb_window_t window = m_events.root();
        for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE; ++depth) {
            xcb_query_pointer_reply_t *reply =
                xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), nullptr);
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
    xinput::RawEvents m_events;
};

} // namespace

std::unique_ptr<ButtonWatch::Monitor> X11ButtonWatch::watchOutsidePresses(std::function<void()> onPress)
{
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
