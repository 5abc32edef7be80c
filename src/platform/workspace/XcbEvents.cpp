/*
 * Collects the waiting events of an X connection and hands them to a callback in one batch. Two
 * triggers lead to the same `read`: activity on the socket, and a zero timer that several
 * `schedule` calls share.
 */
#include "platform/workspace/XcbEvents.h"

#include <QTimer>

namespace tarnbolt::platform::xcb {

EventReader::EventReader(xcb_connection_t *connection, std::function<void(const Batch &)> handle, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_handle(std::move(handle))
    , m_notifier(new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &EventReader::read);
}

void EventReader::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, &EventReader::read);
}

void EventReader::read()
{
    // Cleared before the callback runs, so that replies read in there can schedule another pass.
    m_scheduled = false;
    if (xcb_connection_has_error(m_connection)) {
        if (m_notifier)
            m_notifier->setEnabled(false);
        return;
    }
    Batch batch;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        batch.push_back(adopt(event));
    if (!batch.empty())
        m_handle(batch);
}

} // namespace tarnbolt::platform::xcb
