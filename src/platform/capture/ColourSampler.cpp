/*
 * Picks a screen colour under X11 by holding the pointer and keyboard on a connection of its own
 * until the user decides. start() builds a Grab, whose begin() takes the devices and sets up a
 * notifier; when the server sends something, the notifier has read() look for a click or a key.
 * The first outcome ends the grab and then goes to the callback. A Grab is held in m_grab only
 * while a pick runs, and destroying it gives the devices back.
 */
#include "platform/capture/ColourSampler.h"

#include "platform/workspace/XcbProperties.h"
#include "util/Shared.h"
#include "util/log/Log.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

namespace tarnbolt::platform {

ColourSampler &ColourSampler::shared()
{
    return Shared<ColourSampler>::get();
}

std::unique_ptr<ColourSampler> ColourSampler::makeDefault()
{
    return std::make_unique<X11ColourSampler>();
}

namespace {

// The cross of the X cursor font.
constexpr uint16_t kCrosshairGlyph = 34;

// The colour of the pixel at (x, y) of the root window.
std::optional<QColor> pixelAt(xcb_connection_t *connection, xcb_window_t root, int16_t x, int16_t y)
{
    const auto image = xcb::adopt(xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, ~0u), nullptr));
    // Shallower screens do not keep a byte for each channel, so no colour is read from them.
    if (!image || image->depth < 24)
        return std::nullopt;
    const uint8_t *data = xcb_get_image_data(image.get());
    const int length = xcb_get_image_data_length(image.get());
    if (!data || length < 3)
        return std::nullopt;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // 24-bit true colour in 32-bit pixels: blue, green, red in the server's byte order.
    if (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST)
        return QColor(data[2], data[1], data[0]);
    // With the high byte first the unused byte leads: 00 30 20 10 gives red 0x30, as 10 20 30 00
    // does in the branch above.
    if (length < 4)
        return std::nullopt;
    return QColor(data[1], data[2], data[3]);
}

} // namespace

struct X11ColourSampler::Grab {
    xcb::Connection connection;
    xcb_cursor_t cursor = XCB_NONE;
    xcb_font_t font = XCB_NONE;
    // Declared after the connection and so destroyed before it: the descriptor is no longer
    // watched when the connection goes.
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void(std::optional<QColor>)> done;

    // Also cleans up after a begin() that failed halfway: ids still XCB_NONE are skipped, and
    // ungrabbing what is not held has no effect. The flush sends the requests, which xcb otherwise
    // keeps in its buffer.
    ~Grab()
    {
        xcb_connection_t *c = connection.get();
        if (!c)
            return;
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        if (cursor != XCB_NONE)
            xcb_free_cursor(c, cursor);
        if (font != XCB_NONE)
            xcb_close_font(c, font);
        xcb_flush(c);
    }

    bool begin()
    {
        xcb_connection_t *c = connection.get();
        if (!c)
            return false;
        font = xcb_generate_id(c);
        xcb_open_font(c, font, 6, "cursor");
        cursor = xcb_generate_id(c);
        // In the cursor font each shape is followed by its mask, hence the glyph + 1; the cross is
        // black with a white edge.
        xcb_create_glyph_cursor(c, cursor, font, font, kCrosshairGlyph, kCrosshairGlyph + 1, 0, 0, 0, 0xffff, 0xffff,
                                0xffff);
        const auto pointer = xcb::adopt(xcb_grab_pointer_reply(
            c,
            xcb_grab_pointer(c, 0, connection.root(), XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC, XCB_NONE, cursor, XCB_CURRENT_TIME),
            nullptr));
        // The pointer is indispensable: the grab is refused while another client holds it, and
        // then there is no pick.
        if (!pointer || pointer->status != XCB_GRAB_STATUS_SUCCESS)
            return false;
        const auto keyboard = xcb::adopt(xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, connection.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr));
        // Without the keyboard the pick still works; only Esc does not cancel it.
        if (!keyboard || keyboard->status != XCB_GRAB_STATUS_SUCCESS)
            logLine(QStringLiteral("The colour pick could not take the keyboard; the right button cancels it."));
        xcb_flush(c);
        notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        return true;
    }

    // The outcome of the events read so far: a colour, a cancel, or none yet.
    std::optional<std::optional<QColor>> read()
    {
        // The outer optional tells whether the pick is over, the inner one holds the colour. A
        // pixel that cannot be read therefore ends the pick like a cancel.
        xcb_connection_t *c = connection.get();
        std::optional<std::optional<QColor>> outcome;
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const auto owned = xcb::adopt(event);
            // After an outcome the queue is still emptied and each event freed, but a second click
            // changes nothing.
            if (outcome)
                continue;
            // The top bit marks events sent by another client: 0x84 becomes 4, a button press.
            switch (event->response_type & 0x7f) {
            case XCB_BUTTON_PRESS: {
                const auto *press = reinterpret_cast<const xcb_button_press_event_t *>(event);
                if (press->detail == 1)
                    outcome = pixelAt(c, connection.root(), press->root_x, press->root_y);
                else if (press->detail == 3)
                    outcome = std::optional<QColor>();
                break;
            }
            case XCB_KEY_PRESS:
                outcome = std::optional<QColor>();
                break;
            default:
                break;
            }
        }
        // A broken connection brings no more events, so it counts as a cancel.
        if (!outcome && xcb_connection_has_error(c))
            outcome = std::optional<QColor>();
        return outcome;
    }
};

// Defaulted here, where Grab is complete, as unique_ptr needs to destroy it.
X11ColourSampler::X11ColourSampler() = default;
X11ColourSampler::~X11ColourSampler() = default;

void X11ColourSampler::start(std::function<void(std::optional<QColor>)> done)
{
    // The old grab has to go first: held on another connection, it would make the server refuse
    // the new one.
    stop();
    auto grab = std::make_unique<Grab>();
    grab->done = std::move(done);
    if (!grab->begin()) {
        logLine(QStringLiteral("The screen could not be taken for a colour pick."));
        auto failed = std::move(grab->done);
        grab.reset();
        // Told from the event loop, so `done` is not called before start() has returned.
        QTimer::singleShot(0, qApp, [failed] { failed(std::nullopt); });
        return;
    }
    QObject::connect(grab->notifier.get(), &QSocketNotifier::activated, grab->notifier.get(), [this] {
        if (!m_grab)
            return;
        const auto outcome = m_grab->read();
        if (!outcome)
            return;
        // Taken out first, since resetting m_grab destroys the Grab that holds it.
        auto finished = std::move(m_grab->done);
        // The grab ends before the caller hears of it; the notifier (whose
        // signal this is) goes later, no longer watching the closed connection.
        QSocketNotifier *notifier = m_grab->notifier.release();
        notifier->setEnabled(false);
        notifier->deleteLater();
        m_grab.reset();
        // Called last, with m_grab already empty, so the callback can start another pick.
        finished(*outcome);
    });
    m_grab = std::move(grab);
}

void X11ColourSampler::stop()
{
    if (m_grab && m_grab->notifier) {
        QSocketNotifier *notifier = m_grab->notifier.release();
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_grab.reset();
}

bool X11ColourSampler::isRunning() const
{
    return m_grab != nullptr;
}

} // namespace tarnbolt::platform
