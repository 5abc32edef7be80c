/*
 * Hands out the shared key watch and the X11 default, and implements the test watch, where a
 * simulated Esc calls the live handlers registered for exactly that scope.
 */
#include "platform/input/KeyWatch.h"

#include "util/Shared.h"

namespace tarnbolt::platform {

KeyWatch &KeyWatch::shared()
{
    return Shared<KeyWatch>::get();
}

std::unique_ptr<KeyWatch> KeyWatch::makeDefault()
{
    return std::make_unique<X11KeyWatch>();
}

std::unique_ptr<KeyWatch::Monitor> FakeKeyWatch::watchUserEscape(Scope scope, std::function<void()> onEscape)
{
    return m_watchers.add(Watcher{scope, std::move(onEscape)});
}

void FakeKeyWatch::pressUserEscape(Scope scope)
{
    // Scopes match strictly: a local press does not reach a global watcher.
    m_watchers.forEachLive([scope](const Watcher &watcher) {
        if (watcher.scope == scope)
            watcher.onEscape();
    });
}

int FakeKeyWatch::liveMonitors() const
{
    return m_watchers.live();
}

} // namespace tarnbolt::platform
