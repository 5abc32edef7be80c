#include "platform/speech/Speech.h"

#include "util/Shared.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace tarnbolt::platform {

SpeechRecognizer &SpeechRecognizer::shared()
{
    return Shared<SpeechRecognizer>::get();
}

std::unique_ptr<SpeechRecognizer> SpeechRecognizer::makeDefault()
{
    return std::make_unique<PocketSphinxRecognizer>();
}

const QStringList kShortCommonWords{"the", "a",    "an",   "to",  "in",   "on",   "of",   "for",  "at",
                                    "by",  "my",   "me",   "i",   "and",  "this", "that", "all",  "one",
                                    "is",  "it",   "into", "from", "with", "you",  "do",   "have", "what",
                                    "how", "much", "out",  "up",  "down", "off",  "am"};

bool isSure(const QList<SpeechDecoder::Word> &words)
{
    const bool someWordNotShort = std::any_of(words.begin(), words.end(), [](const SpeechDecoder::Word &word) {
        return !word.filler && !kShortCommonWords.contains(word.text);
    });
    const bool wordTwiceInARow =
        std::adjacent_find(words.begin(), words.end(), [](const SpeechDecoder::Word &a, const SpeechDecoder::Word &b) {
            return a.text == b.text;
        }) != words.end();
    return someWordNotShort && !wordTwiceInARow && std::all_of(words.begin(), words.end(), [](const SpeechDecoder::Word &word) {
               if (word.filler)
                   return false;
               if (!word.expected)
                   return word.posterior >= kSureOtherPosterior;
               const double bar = kShortCommonWords.contains(word.text) ? kSureShortWordPosterior : kSurePosterior;
               return word.posterior >= bar;
           });
}

QCoro::Task<> FakeTranscription::finish()
{
    finished = true;
    sure = finalSure;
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
    if (makingTakesMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(makingTakesMs));
    if (!available) {
        current = nullptr;
        co_return std::unique_ptr<Transcription>{};
    }
    auto transcription = std::make_unique<FakeTranscription>();
    transcription->finalText = finalText;
    transcription->finalSure = finalSure;
    current = transcription.get();
    co_return transcription;
}

} // namespace tarnbolt::platform
