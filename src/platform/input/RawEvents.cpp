/*
 * Receives XInput2 raw events over a private X connection and passes the selected types to one
 * handler. connect must succeed before select, which registers the event mask on the root window
 * and ties the socket to the Qt event loop. From then on, readable data leads through readEvents
 * and handle to the callback. The stored type mask both restores the server's selection after a
 * pause and filters what arrives.
 */
#include "platform/input/RawEvents.h"

#include <QSocketNotifier>

#include <xcb/xinput.h>

#include <cstdlib>

namespace tarnbolt::platform::xinput {

namespace {

// An XInput2 event mask for every master device, one word long.
struct DeviceMask {
    // The mask word must directly follow the header: xcb is given a pointer to the header and
    // reads the mask from the memory behind it. mask_len counts four-byte words.
    explicit DeviceMask(uint32_t bits)
        : mask(bits)
    {
        head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        head.mask_len = 1;
    }
    xcb_input_event_mask_t head{};
    uint32_t mask;
};

} // namespace

RawEvents::~RawEvents()
{
    // The notifier goes first because it watches the socket that disconnecting closes.
    delete m_notifier;
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool RawEvents::connect()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even on failure, so the error has to be asked for;
    // the destructor releases that object too.
    if (xcb_connection_has_error(m_connection))
        return false;
    const xcb_query_extension_reply_t *input = xcb_get_extension_data(m_connection, &xcb_input_id);
    if (!input || !input->present)
        return false;
    m_opcode = input->major_opcode;
    xcb_input_xi_query_version_reply_t *version = xcb_input_xi_query_version_reply(
        m_connection, xcb_input_xi_query_version(m_connection, 2, 2), nullptr);
    // Accepts 2.1, 2.2 or 3.0, but not 2.0.
    const bool recent = version && (version->major_version > 2
                                    || (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!recent)
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // Steps to the screen the display name selected; running out of screens counts as failure.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return false;
    m_root = screens.data->root;
    return true;
}

bool RawEvents::select(std::uint16_t eventType, std::function<void(const xcb_generic_event_t *)> onEvent)
{
    return select({eventType}, std::move(onEvent));
}

bool RawEvents::select(std::initializer_list<std::uint16_t> eventTypes,
                       std::function<void(const xcb_generic_event_t *)> onEvent)
{
    // The bit of an event type in an XInput2 event mask is 1 << its type.
    uint32_t bits = 0;
    // Types must be below 32 to fit the single word. Types 13 and 15, for example, give 0x2000 |
    // 0x8000 = 0xA000.
    for (const std::uint16_t eventType : eventTypes)
        bits |= uint32_t(1) << eventType;
    DeviceMask mask(bits);
    // The checked request waits for the server's verdict, so a refusal is known before any state
    // is stored.
    xcb_generic_error_t *error = xcb_request_check(
        m_connection, xcb_input_xi_select_events_checked(m_connection, m_root, 1, &mask.head));
    if (error) {
        std::free(error);
        return false;
    }
    m_eventTypes = bits;
    m_onEvent = std::move(onEvent);
    // Created last: setPaused and setSelected take a notifier as the sign that a selection was
    // made.
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { readEvents(); });
    return true;
}

void RawEvents::setPaused(bool paused)
{
    if (!m_connection || !m_notifier)
        return;
    m_paused = paused;
    // A new selection replaces the old one for these devices, so an empty mask silences them.
    // m_eventTypes stays untouched for resuming.
    DeviceMask mask(paused ? 0 : m_eventTypes);
    xcb_input_xi_select_events(m_connection, m_root, 1, &mask.head);
    // Nothing here waits for a reply, so without the flush the request could sit in xcb's output
    // buffer.
    xcb_flush(m_connection);
}

void RawEvents::setSelected(std::uint16_t eventType, bool selected)
{
    if (!m_connection || !m_notifier || eventType >= 32)
        return;
    const uint32_t bit = uint32_t(1) << eventType;
    const uint32_t types = selected ? (m_eventTypes | bit) : (m_eventTypes & ~bit);
    if (types == m_eventTypes)
        return;
    // Stored even while paused; the change then reaches the server when setPaused(false) sends the
    // mask.
    m_eventTypes = types;
    if (m_paused)
        return;
    DeviceMask mask(m_eventTypes);
    xcb_input_xi_select_events(m_connection, m_root, 1, &mask.head);
    xcb_flush(m_connection);
}

std::uint32_t RawEvents::selectedOnServer() const
{
    if (!m_connection || xcb_connection_has_error(m_connection))
        return 0;
    xcb_input_xi_get_selected_events_reply_t *reply = xcb_input_xi_get_selected_events_reply(
        m_connection, xcb_input_xi_get_selected_events(m_connection, m_root), nullptr);
    if (!reply)
        return 0;
    uint32_t bits = 0;
    for (auto masks = xcb_input_xi_get_selected_events_masks_iterator(reply); masks.rem;
         xcb_input_event_mask_next(&masks)) {
        if (masks.data->deviceid == XCB_INPUT_DEVICE_ALL_MASTER && masks.data->mask_len > 0)
            bits |= xcb_input_event_mask_mask(masks.data)[0];
    }
    std::free(reply);
    return bits;
}

void RawEvents::post(const std::function<void()> &work) const
{
    // The notifier goes with this watch, and with it the queued call.
    QMetaObject::invokeMethod(m_notifier, work, Qt::QueuedConnection);
}

void RawEvents::readEvents()
{
    // Drains the queue completely, since one socket read may bring in several events and those
    // left over would not make the socket readable again.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        handle(event);
        std::free(event);
    }
    // A broken connection can keep its socket readable, which would wake the notifier over and
    // over.
    if (xcb_connection_has_error(m_connection))
        m_notifier->setEnabled(false);
}

void RawEvents::handle(const xcb_generic_event_t *event) const
{
    // The top bit marks events sent by another client and is masked off before comparing.
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return;
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    // Also drops late events of a type that setSelected has just removed; pausing leaves the mask
    // alone, so late events still pass then.
    if (generic->extension != m_opcode || generic->event_type >= 32
        || !(m_eventTypes & (uint32_t(1) << generic->event_type)))
        return;
    // Runs inside the readEvents loop, which uses this object afterwards, so a handler that ends
    // its watch must do so through post.
    m_onEvent(event);
}

} // namespace tarnbolt::platform::xinput
