/*
 * Makes the X11 watch the default, and implements a fake watch whose presses come from
 * pressOutside(). Monitor and watch share each Watcher: destroying the monitor clears its live
 * flag, and the next pressOutside() drops the entry.
 */
#include "platform/pointer/ButtonWatch.h"

#include "platform/Shared.h"

namespace tarnbolt::platform {

ButtonWatch &ButtonWatch::shared()
{
    return Shared<ButtonWatch>::get();
}

std::unique_ptr<ButtonWatch> ButtonWatch::makeDefault()
{
    return std::make_unique<X11ButtonWatch>();
}

class FakeButtonWatch::FakeMonitor final : public ButtonWatch::Monitor {
public:
    explicit FakeMonitor(std::shared_ptr<Watcher> watcher)
        : m_watcher(std::move(watcher))
    {
    }
    ~FakeMonitor() override { m_watcher->live = false; }

private:
    std::shared_ptr<Watcher> m_watcher;
};

std::unique_ptr<ButtonWatch::Monitor> FakeButtonWatch::watchOutsidePresses(std::function<void()> onPress)
{
    if (unavailable)
        return nullptr;
    auto watcher = std::make_shared<Watcher>();
    watcher->onPress = std::move(onPress);
    m_watchers.append(watcher);
    return std::make_unique<FakeMonitor>(watcher);
}

void FakeButtonWatch::pressOutside()
{
    m_watchers.removeIf([](const std::shared_ptr<Watcher> &watcher) { return !watcher->live; });
    // Walks a copy, since a handler may start another watch and so change m_watchers.
    const auto watchers = m_watchers;
    for (const auto &watcher : watchers) {
        // Asked again here, because an earlier handler in this round may have destroyed this
        // monitor.
        if (watcher->live)
            watcher->onPress();
    }
}

int FakeButtonWatch::liveMonitors() const
{
    int count = 0;
    for (const auto &watcher : m_watchers)
        count += watcher->live ? 1 : 0;
    return count;
}

} // namespace tarnbolt::platform
