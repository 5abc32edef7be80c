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

std::unique_ptr<PointerWatch::Monitor> FakePointerWatch::watchMotion(std::function<void()> onMove)
{
    return m_watchers.add(std::move(onMove));
}

void FakePointerWatch::moveTo(QPoint position, bool buttonHeld)
{
    current = Pointer{position, buttonHeld};
    m_watchers.forEachLive([](const std::function<void()> &onMove) { onMove(); });
}

} // namespace tarnbolt::platform
