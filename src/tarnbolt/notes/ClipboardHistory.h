#pragma once

namespace tarnbolt {

// The short history of copied texts.
class ClipboardHistory {
public:
    static ClipboardHistory &shared();
    // Starts or stops polling the clipboard as the setting says.
    void applySetting();
};

} // namespace tarnbolt
