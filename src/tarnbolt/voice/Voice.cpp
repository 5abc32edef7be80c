#include "tarnbolt/voice/Voice.h"

namespace tarnbolt {

VoiceInput &VoiceInput::shared()
{
    static VoiceInput voice;
    return voice;
}

// The key watcher and speech recognition come with the voice subsystem.

void VoiceInput::applySettings()
{
}

void VoiceInput::start()
{
}

void VoiceInput::finish()
{
}

} // namespace tarnbolt
