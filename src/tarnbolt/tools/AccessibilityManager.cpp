#include "tarnbolt/tools/AccessibilityManager.h"

namespace tarnbolt {

LastActiveApp &LastActiveApp::shared()
{
    static LastActiveApp tracker;
    return tracker;
}

AccessibilityManager::AccessibilityManager()
{
    LastActiveApp::shared();
}

std::optional<AccessibilitySession> AccessibilityManager::captureFrontmostSession() const
{
    // Reading other applications comes with the accessibility layer.
    return std::nullopt;
}

} // namespace tarnbolt
