#include "platform/speech/Speech.h"

#include "util/Shared.h"

namespace tarnbolt::platform {

SpeechRecognizer &SpeechRecognizer::shared()
{
    return Shared<SpeechRecognizer>::get();
}

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::makeDefault()
{
    return std::make_unique<PocketSphinxRecognizer>();
}

QCoro::Task<> FakeTranscription::finish()
{
    finished = true;
    if (!finalText.isEmpty())
        hear(finalText);
    co_return;
}

void FakeTranscription::hear(const QString &text)
{
    if (onText)
        onText(text);
}

QCoro::Task<std::unique_ptr<Transcription>> FakeSpeechRecognizer::make(QStringList hints)
{
    lastHints = hints;
    if (!available) {
        current = nullptr;
        co_return std::unique_ptr<Transcription>{};
    }
    auto transcription = std::make_unique<FakeTranscription>();
    transcription->finalText = finalText;
    current = transcription.get();
    co_return transcription;
}

} // namespace tarnbolt::platform
