/*
 * Decides whether a heard transcript is certain enough to go out unread, and plays scripted
 * transcriptions for tests. isSure is a chain of early exits, from the whole utterance down to
 * single words. FakeSpeechRecognizer::make copies the test's final text and verdict into a new
 * FakeTranscription, whose finish reports them.
 */
#include "platform/speech/Speech.h"

#include "platform/speech/RequestShape.h"

#include "util/Shared.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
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

bool isSure(const QList<SpeechDecoder::Word> &words, double pathPosterior)
{
    using Word = SpeechDecoder::Word;
    if (words.isEmpty() || pathPosterior < kSurePathPosterior)
        return false;
    QStringList texts;
    for (const Word &word : words)
        texts.append(word.text);
    if (!isWordedAsRequest(texts))
        return false;
    const bool someRequestWord = std::any_of(words.begin(), words.end(), [](const Word &word) {
        return word.expected && !kShortCommonWords.contains(word.text);
    });
    const bool wordTwiceInARow =
        std::adjacent_find(words.begin(), words.end(), [](const Word &a, const Word &b) { return a.text == b.text; })
        != words.end();
    if (!someRequestWord || wordTwiceInARow)
        return false;
    // A path posterior of 0.12 lowers the bar for short expected words to 0.1; at 0.05 it stays
    // 0.4.
    const double shortBar = pathPosterior >= kStrongPathPosterior ? kSureShortWordPosteriorOnAStrongPath
                                                                  : kSureShortWordPosterior;
    double logSum = 0;
    for (const Word &word : words) {
        if (word.filler)
            return false;
        const bool shortWord = word.expected && kShortCommonWords.contains(word.text);
        if (word.posterior < (shortWord ? shortBar : kSurePosterior))
            return false;
        logSum += std::log(word.posterior);
    }
    // Geometric mean by way of logs; the bars above have already turned away zero, which has no
    // finite log. Posteriors 0.98, 0.98, 0.98 and 0.5 give about 0.83 and pass; 0.98 and 0.4 give
    // about 0.63 and fail, though 0.4 can clear a short word's bar.
    return std::exp(logSum / double(words.size())) >= kSureMeanPosterior;
}

QCoro::Task<> FakeTranscription::finish()
{
    finished = true;
    // Set before hear, so an onText handler that reads it gets the verdict on this text.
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
    // Read after the wait, so a test can change it while make is suspended.
    if (!available) {
        current = nullptr;
        co_return std::unique_ptr<Transcription>{};
    }
    auto transcription = std::make_unique<FakeTranscription>();
    transcription->finalText = finalText;
    transcription->finalSure = finalSure;
    // Taken before co_return hands ownership to the caller.
    current = transcription.get();
    co_return transcription;
}

} // namespace tarnbolt::platform
