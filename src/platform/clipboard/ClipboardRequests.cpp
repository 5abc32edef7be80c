/*
 * Counts the clipboard requests that are let through, per client and process, and turns down those
 * of one program while a refusal runs. A subclass hands each request to admit, which asks refusing
 * first and counts only what it lets through; taken sums those counts later. One refusal is held
 * at a time, so a new one replaces the last.
 */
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

bool ClipboardRequests::isOf(const ClipboardProgram &requester, const ClipboardProgram &program) const
{
    if (program.window == 0 && program.processId == 0)
        return true;
    // Either match is enough, by client or by process. A zero never matches a zero here, so two
    // unknown windows are not taken for one program.
    if (program.window != 0 && requester.window != 0 && clientOf(requester.window) == clientOf(program.window))
        return true;
    return program.processId != 0 && requester.processId == program.processId;
}

quint64 ClipboardRequests::taken(const ClipboardProgram &program) const
{
    quint64 count = 0;
    // The key holds a client where isOf expects a window, so clientOf must return its own results
    // unchanged.
    for (auto it = m_taken.cbegin(); it != m_taken.cend(); ++it) {
        if (isOf({it.key().first, it.key().second}, program))
            count += it.value();
    }
    return count;
}

void ClipboardRequests::refuse(const ClipboardProgram &program, std::chrono::milliseconds duration)
{
    m_refused = program;
    m_refusedUntil = QDeadlineTimer(duration);
}

void ClipboardRequests::allow()
{
    m_refused.reset();
}

bool ClipboardRequests::refusing(const ClipboardProgram &requester) const
{
    return m_refused && !m_refusedUntil.hasExpired() && isOf(requester, *m_refused);
}

bool ClipboardRequests::admit(const ClipboardProgram &requester)
{
    if (refusing(requester))
        return false;
    ++m_taken[{clientOf(requester.window), requester.processId}];
    return true;
}

quint64 FakeClipboardRequests::taken(const ClipboardProgram &program) const
{
    if (onLook)
        onLook();
    return ClipboardRequests::taken(program);
}

} // namespace tarnbolt::platform
