#include "platform/input/PointerWatch.h"

#include "util/Shared.h"

namespace tarnbolt::platform {

PointerWatch &PointerWatch::shared()
{
    return Shared<PointerWatch>::get();
}

std::unique_ptr<PointerWatch> PointerWatch::makeDefault()
{
    return std::make_unique<X11PointerWatch>();
}

namespace {

class FakePointerMonitor final : public PointerWatch::Monitor {
public:
    FakePointerMonitor(std::unique_ptr<PointerWatch::Monitor> entry, std::shared_ptr<bool> paused)
        : m_entry(std::move(entry))
        , m_paused(std::move(paused))
    {
    }
    void setPaused(bool paused) override { *m_paused = paused; }

private:
    std::unique_ptr<PointerWatch::Monitor> m_entry;
    std::shared_ptr<bool> m_paused;
};

} // namespace

std::unique_ptr<PointerWatch::Monitor> FakePointerWatch::watchMotion(std::function<void()> onMove)
{
    auto paused = std::make_shared<bool>(false);
    auto entry = m_watchers.add([paused, onMove = std::move(onMove)] {
        if (!*paused)
            onMove();
    });
    return std::make_unique<FakePointerMonitor>(std::move(entry), std::move(paused));
}

void FakePointerWatch::moveTo(QPoint position, bool buttonHeld)
{
    current = Pointer{position, buttonHeld};
    m_watchers.forEachLive([](const std::function<void()> &onMove) { onMove(); });
}

} // namespace tarnbolt::platform
