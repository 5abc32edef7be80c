#pragma once

#include <QString>

#include <functional>

namespace tarnbolt {

// Spoken requests: a tap of the chosen voice key starts listening.
class VoiceInput {
public:
    static VoiceInput &shared();

    std::function<void()> onTap;                          // the voice key was tapped
    std::function<void(const QString &)> onTranscript;    // the live transcript changed
    std::function<void(const QString &)> onRequest;       // the final text, to send
    std::function<void()> onCancel;                       // a session ended without sending

    // Arms the chosen voice key when voice input is on; cancels a session when it is off.
    void applySettings();
    void start();
    void finish();
};

} // namespace tarnbolt
