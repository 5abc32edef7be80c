#include "platform/clipboard/ClipboardRequests.h"

#include "util/Shared.h"
#include "platform/clipboard/XcbClipboardRequests.h"

namespace tarnbolt::platform {

ClipboardRequests &ClipboardRequests::shared()
{
    return Shared<ClipboardRequests>::get();
}

std::unique_ptr<ClipboardRequests> ClipboardRequests::makeDefault()
{
    return std::make_unique<XcbClipboardRequests>();
}

quint64 ClipboardRequests::taken(qint64 processId) const
{
    quint64 count = 0;
    for (auto it = m_taken.cbegin(); it != m_taken.cend(); ++it) {
        if (processId == 0 || it.key() == 0 || it.key() == processId)
            count += it.value();
    }
    return count;
}

void ClipboardRequests::refuse(qint64 processId, std::chrono::milliseconds duration)
{
    m_refused = processId;
    m_refusedUntil = QDeadlineTimer(duration);
}

void ClipboardRequests::allow()
{
    m_refused = -1;
}

bool ClipboardRequests::refusing(qint64 processId) const
{
    if (m_refused < 0 || m_refusedUntil.hasExpired())
        return false;
    return m_refused == 0 || processId == 0 || processId == m_refused;
}

bool ClipboardRequests::admit(qint64 processId)
{
    if (refusing(processId))
        return false;
    ++m_taken[processId];
    return true;
}

quint64 FakeClipboardRequests::taken(qint64 processId) const
{
    if (onLook)
        onLook();
    return ClipboardRequests::taken(processId);
}

} // namespace tarnbolt::platform
