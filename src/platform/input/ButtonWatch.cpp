/*
 * Makes the X11 button watch the default and lets tests play presses: watchOutsidePresses adds a
 * handler to m_watchers, and pressOutside runs those still live.
 */
#include "platform/input/ButtonWatch.h"

#include "util/Shared.h"

namespace tarnbolt::platform {

ButtonWatch &ButtonWatch::shared()
{
    return Shared<ButtonWatch>::get();
}

std::unique_ptr<ButtonWatch> ButtonWatch::makeDefault()
{
    return std::make_unique<X11ButtonWatch>();
}

std::unique_ptr<ButtonWatch::Monitor> FakeButtonWatch::watchOutsidePresses(std::function<void()> onPress)
{
    // Only new watches are refused; handlers added earlier still get presses.
    if (unavailable)
        return nullptr;
    return m_watchers.add(std::move(onPress));
}

void FakeButtonWatch::pressOutside()
{
    m_watchers.forEachLive([](const std::function<void()> &onPress) { onPress(); });
}

int FakeButtonWatch::liveMonitors() const
{
    return m_watchers.live();
}

} // namespace tarnbolt::platform
