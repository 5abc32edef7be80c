#include "platform/input/KeyWatch.h"

#include "platform/Shared.h"

namespace tarnbolt::platform {

KeyWatch &KeyWatch::shared()
{
    return Shared<KeyWatch>::get();
}

std::unique_ptr<KeyWatch> KeyWatch::makeDefault()
{
    return std::make_unique<X11KeyWatch>();
}

class FakeKeyWatch::FakeMonitor final : public KeyWatch::Monitor {
public:
    explicit FakeMonitor(std::shared_ptr<Watcher> watcher)
        : m_watcher(std::move(watcher))
    {
    }
    ~FakeMonitor() override { m_watcher->live = false; }

private:
    std::shared_ptr<Watcher> m_watcher;
};

std::unique_ptr<KeyWatch::Monitor> FakeKeyWatch::watchUserEscape(Scope scope, std::function<void()> onEscape)
{
    auto watcher = std::make_shared<Watcher>(Watcher{scope, std::move(onEscape)});
    m_watchers.append(watcher);
    return std::make_unique<FakeMonitor>(watcher);
}

void FakeKeyWatch::pressUserEscape(Scope scope)
{
    const QList<std::shared_ptr<Watcher>> watchers = m_watchers;
    for (const std::shared_ptr<Watcher> &watcher : watchers) {
        if (watcher->live && watcher->scope == scope)
            watcher->onEscape();
    }
}

int FakeKeyWatch::liveMonitors() const
{
    int live = 0;
    for (const std::shared_ptr<Watcher> &watcher : m_watchers)
        live += watcher->live ? 1 : 0;
    return live;
}

} // namespace tarnbolt::platform
