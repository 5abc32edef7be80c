/*
 * Provides the X11 pointer watch as the default and a test watch driven by moveTo. A simulated
 * move stores the pointer, fires the arrival handler if an armed area contains it, and then wakes
 * the motion watchers. Monitors and arrival watches share small flags with the callbacks, so
 * pausing or dropping one takes effect at the next move.
 */
#include "platform/input/PointerWatch.h"

#include "util/Shared.h"

#include <algorithm>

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
    // One flag with two owners: the monitor writes it and the registered callback reads it, so
    // pausing keeps the registration in place.
    auto paused = std::make_shared<bool>(false);
    auto entry = m_watchers.add([paused, onMove = std::move(onMove)] {
        if (!*paused)
            onMove();
    });
    return std::make_unique<FakePointerMonitor>(std::move(entry), std::move(paused));
}

namespace {

class FakeArrivalWatch final : public PointerWatch::ArrivalWatch {
public:
    // Refers back to the fake that made it, so that fake must outlive this watch.
    FakeArrivalWatch(FakePointerWatch &owner, std::shared_ptr<bool> alive)
        : m_owner(owner)
        , m_alive(std::move(alive))
    {
    }
    ~FakeArrivalWatch() override
    {
        *m_alive = false;
        m_owner.armedAreas.clear();
    }
    void arm(const QList<QRect> &areas) override
    {
        m_owner.armedAreas = areas;
        // Armed over the pointer: it has arrived.
        if (m_owner.current && std::any_of(areas.begin(), areas.end(), [this](const QRect &area) {
                // Replaying the current position makes moveTo fire the arrival; it also wakes the
                // motion watchers, although the pointer has not moved.
                return area.contains(m_owner.current->position);
            }))
            m_owner.moveTo(m_owner.current->position, m_owner.current->buttonHeld);
    }

private:
    FakePointerWatch &m_owner;
    std::shared_ptr<bool> m_alive;
};

} // namespace

std::unique_ptr<PointerWatch::ArrivalWatch> FakePointerWatch::watchArrival(std::function<void()> onArrive)
{
    if (!tellsArrival)
        return nullptr;
    m_onArrive = std::move(onArrive);
    m_arrivalAlive = std::make_shared<bool>(true);
    return std::make_unique<FakeArrivalWatch>(*this, m_arrivalAlive);
}

void FakePointerWatch::moveTo(QPoint position, bool buttonHeld)
{
    current = Pointer{position, buttonHeld};
    // The handler stays stored after its watch is dropped; the flag cleared by the destructor
    // keeps it from being called.
    const bool arrived = m_arrivalAlive && *m_arrivalAlive
                         && std::any_of(armedAreas.begin(), armedAreas.end(),
                                        [position](const QRect &area) { return area.contains(position); });
    if (arrived) {
        // Cleared before the call, so areas the handler arms again are not wiped afterwards.
        armedAreas.clear();
        m_onArrive();
    }
    m_watchers.forEachLive([](const std::function<void()> &onMove) { onMove(); });
}

} // namespace tarnbolt::platform
