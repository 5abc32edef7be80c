/*
 * Makes the XCB implementation the default and gives tests an in-memory one, where grab and ungrab
 * edit m_grabbed and press emits the signal only for a combination found there.
 */
#include "platform/input/GlobalHotKeys.h"

#include "util/Shared.h"
#include "platform/input/XcbGlobalHotKeys.h"

namespace tarnbolt::platform {

GlobalHotKeys &GlobalHotKeys::shared()
{
    return Shared<GlobalHotKeys>::get();
}

std::unique_ptr<GlobalHotKeys> GlobalHotKeys::makeDefault()
{
    return std::make_unique<XcbGlobalHotKeys>();
}

GlobalHotKeys::GrabResult FakeGlobalHotKeys::grab(const HotKeyCombination &combination)
{
    // Tested before heldElsewhere, so a combination already held stays granted even if it is
    // listed there later; returning here also keeps duplicates out of m_grabbed.
    if (m_grabbed.contains(combination))
        return GrabResult::Grabbed;
    if (heldElsewhere.contains(combination))
        return GrabResult::HeldByAnotherProgram;
    m_grabbed.append(combination);
    return GrabResult::Grabbed;
}

void FakeGlobalHotKeys::ungrab(const HotKeyCombination &combination)
{
    m_grabbed.removeAll(combination);
}

bool FakeGlobalHotKeys::press(const HotKeyCombination &combination)
{
    if (!m_grabbed.contains(combination))
        return false;
    emit pressed(combination);
    return true;
}

} // namespace tarnbolt::platform
