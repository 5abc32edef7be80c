#include "platform/speech/Speech.h"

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

namespace {

using Word = SpeechDecoder::Word;

bool isShortCommonWord(const Word &word)
{
    return word.expected && kShortCommonWords.contains(word.text);
}

// Words, none of them a filler, some of them a word of requests other than
// the short common ones, none twice in a row.
bool plausible(const QList<Word> &words)
{
    const bool someRequestWord = std::any_of(words.begin(), words.end(), [](const Word &word) {
        return word.expected && !isShortCommonWord(word);
    });
    const bool wordTwiceInARow =
        std::adjacent_find(words.begin(), words.end(), [](const Word &a, const Word &b) { return a.text == b.text; })
        != words.end();
    const bool filler = std::any_of(words.begin(), words.end(), [](const Word &word) { return word.filler; });
    return !words.isEmpty() && someRequestWord && !wordTwiceInARow && !filler;
}

} // namespace

bool isSure(const QList<Word> &words, double pathPosterior,
            const std::function<QList<QStringList>()> &otherHearings)
{
    if (isSure(words, pathPosterior))
        return true;
    if (!plausible(words))
        return false;
    const bool likelyEnough = std::all_of(words.begin(), words.end(), [](const Word &word) {
        return isShortCommonWord(word) || word.posterior >= (word.expected ? kSurePosterior : kAgreedOtherPosterior);
    });
    if (!likelyEnough)
        return false;
    QStringList heard;
    for (const Word &word : words)
        heard.append(word.text);
    const QList<QStringList> others = otherHearings();
    return !others.isEmpty()
           && std::all_of(others.begin(), others.end(), [&heard](const QStringList &other) { return other == heard; });
}

bool isSure(const QList<Word> &words, double pathPosterior)
{
    if (pathPosterior < kSurePathPosterior || !plausible(words))
        return false;
    const double shortBar = pathPosterior >= kStrongPathPosterior ? kSureShortWordPosteriorOnAStrongPath
                                                                  : kSureShortWordPosterior;
    double logSum = 0;
    for (const Word &word : words) {
        if (word.posterior < (isShortCommonWord(word) ? shortBar : kSurePosterior))
            return false;
        logSum += std::log(word.posterior);
    }
    return std::exp(logSum / double(words.size())) >= kSureMeanPosterior;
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
