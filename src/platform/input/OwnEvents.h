#pragma once

#include <QtGlobal>

#include <chrono>
#include <deque>
#include <mutex>

namespace tarnbolt::platform {

// The key presses this program posted itself and that its key watches have
// not yet seen come back. X events carry no room for a marker of their own,
// so a posted press is written down here just before it goes out, and a
// watch that sees a press of the same key come back claims the entry: that
// press was the program's, every other one the user's. An entry not claimed
// within a few seconds lapses, so a press that never came back cannot hide
// a later press of the user.
class OwnEvents {
public:
    enum class Watch { raw, local };

    static OwnEvents &shared();

    void notePosted(quint32 keycode);
    // True (and the entry is spent for that watch) when `keycode` was posted
    // by this program and not yet claimed by `watch`.
    bool claim(quint32 keycode, Watch watch);

    void clear();

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        quint32 keycode;
        Clock::time_point posted;
        bool seenRaw = false;
        bool seenLocal = false;
    };
    void dropLapsed(Clock::time_point now);

    std::mutex m_mutex;
    std::deque<Entry> m_entries;
};

} // namespace tarnbolt::platform
