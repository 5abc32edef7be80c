/*
 * Keeps a queue of posted key presses, oldest first, which the raw and the local watch check off
 * separately. Posting adds at the back, claiming marks the oldest match, and both trim the front
 * first, under one mutex.
 */
#include "platform/input/OwnEvents.h"

namespace tarnbolt::platform {

namespace {
constexpr std::chrono::seconds kLapse(3);
constexpr std::size_t kMaximumEntries = 512;
} // namespace

OwnEvents &OwnEvents::shared()
{
    static OwnEvents instance;
    return instance;
}

void OwnEvents::dropLapsed(Clock::time_point now)
{
    // Trimming stops at the first entry worth keeping, so one claimed by both watches can wait
    // behind it. At 513 entries the oldest goes, leaving 512.
    while (!m_entries.empty()
           && (now - m_entries.front().posted > kLapse || m_entries.size() > kMaximumEntries
               || (m_entries.front().seenRaw && m_entries.front().seenLocal)))
        m_entries.pop_front();
}

void OwnEvents::notePosted(quint32 keycode)
{
    const std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    dropLapsed(now);
    m_entries.push_back({keycode, now});
}

bool OwnEvents::claim(quint32 keycode, Watch watch)
{
    const std::lock_guard lock(m_mutex);
    dropLapsed(Clock::now());
    for (Entry &entry : m_entries) {
        bool &seen = watch == Watch::raw ? entry.seenRaw : entry.seenLocal;
        if (entry.keycode == keycode && !seen) {
            seen = true;
            return true;
        }
    }
    return false;
}

void OwnEvents::clear()
{
    const std::lock_guard lock(m_mutex);
    m_entries.clear();
}

} // namespace tarnbolt::platform
