#include "tarnbolt/notes/ClipboardHistory.h"

namespace tarnbolt {

ClipboardHistory &ClipboardHistory::shared()
{
    static ClipboardHistory history;
    return history;
}

void ClipboardHistory::applySetting()
{
    // Polling and the stored history come with the clipboard-history store.
}

} // namespace tarnbolt
