#pragma once

#include "platform/workspace/XcbProperties.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <functional>
#include <vector>

namespace tarnbolt::platform::xcb {

// The events of a connection of its own, read as they arrive, on the thread
// the reader was made on: each batch read goes to `handle` at once. A reply
// read in between may have pulled events into the connection's queue, where
// the socket does not show them: `schedule` has them read soon after. A
// broken connection is read no more.
class EventReader : public QObject {
public:
    using Batch = std::vector<Reply<xcb_generic_event_t>>;

    EventReader(xcb_connection_t *connection, std::function<void(const Batch &)> handle, QObject *parent = nullptr);

    void schedule();

private:
    void read();

    xcb_connection_t *m_connection;
    std::function<void(const Batch &)> m_handle;
    QPointer<QSocketNotifier> m_notifier;
    bool m_scheduled = false;
};

} // namespace tarnbolt::platform::xcb
